// Files built by hand, bit by bit, for the decoders' tests: hostile ones that
// ask for far more decoding work than an ordinary file of their size (a
// progressive JPEG of a thousand refinement scans, a PNG of millions of empty
// deflate blocks, a GIF whose LZW codes stand for ever longer strings), and
// small ones that take a decoder down one particular path. Everything is made
// here, so no binary fixture is committed.
#ifndef VELMORA_CRAFTED_FILES_H
#define VELMORA_CRAFTED_FILES_H

#include <cstdint>
#include <utility>
#include <vector>

#include "test_support.h"

// ---------------------------------------------------------------------------
// JPEG pieces

// A Huffman table: its class (0 DC, 1 AC), its slot (0-3) and the code length
// of each symbol. Codes are assigned canonically: shorter first, and in the
// order given among codes of one length.
struct jpeg_huffman {
    int table_class = 0, slot = 0;
    std::vector<std::pair<int, int>> symbol_lengths;  // (symbol, length 1-16)

    // The symbols in code order, and how many codes each length has.
    std::vector<int> symbols_in_order() const;
    std::vector<int> counts() const;
    // The symbol's code; its length in *length.
    uint32_t code(int symbol, int *length) const;
};

// Marker segments, marker included.
bytes jpeg_soi();
bytes jpeg_eoi();
bytes jpeg_dqt(int slot, int step);  // every step the same
bytes jpeg_dht(const jpeg_huffman &t);
struct jpeg_frame_component {
    int id, h, v, tq;
};
// marker 0xC0: baseline; 0xC2: progressive.
bytes jpeg_sof(int marker, int w, int h, const std::vector<jpeg_frame_component> &components);
struct jpeg_scan_component {
    int id, dc_slot, ac_slot;
};
bytes jpeg_sos(const std::vector<jpeg_scan_component> &components, int ss, int se, int ah, int al);

// Entropy-coded data: first bit at the top, a zero byte stuffed after each
// 0xFF, the last byte padded with one bits.
struct jpeg_bits {
    bytes out;
    uint32_t acc = 0;
    int count = 0;
    void put(uint32_t value, int length);
    void symbol(const jpeg_huffman &t, int symbol);
    // A DC difference: its size category as the symbol, then its bits.
    void dc(const jpeg_huffman &t, int diff);
    // An AC coefficient after `run` zeros: (run, size) as the symbol, then its bits.
    void ac(const jpeg_huffman &t, int run, int value);
    // A progressive end-of-band run over `blocks` blocks (1 to 32,767).
    void eob_run(const jpeg_huffman &t, int blocks);
    bytes finish();
};

// The DC table of one code, "0" for a difference of zero; the AC table of the
// fifteen end-of-band runs EOB0 to EOB14, four bits each.
jpeg_huffman jpeg_zero_dc_table();
jpeg_huffman jpeg_eob_run_table();

// ---------------------------------------------------------------------------
// Deflate pieces

// A bit writer for hand-made zlib streams: the zlib header first, then blocks
// bit by bit, low bit first.
struct deflate_bits {
    bytes out;
    uint64_t acc = 0;
    int n = 0;
    deflate_bits();
    void bits(uint32_t v, int count);
    // A block's header: the final-block bit and the type (0 stored, 1 fixed
    // codes, 2 dynamic codes).
    void block(bool last, unsigned type);
    // An empty block of fixed codes: its header and the end-of-block code.
    void empty_fixed_block();
    // A Huffman code, most significant bit first.
    void code(uint32_t c, int len);
    // Symbols of the fixed code.
    void literal(unsigned v);
    void match(unsigned length, unsigned distance);
    // A stored block: the header bits, then from the next byte boundary
    // LEN, NLEN and the bytes.
    void stored(const bytes &data, bool last);
    // The final padding and the Adler-32 of the stream's output.
    bytes finish(const bytes &expected_output);
};

// ---------------------------------------------------------------------------
// Hostile files

// A grey progressive JPEG of w x h: one DC scan of one bit a block, then
// `refinements` AC refinement scans (band 1-63, Ah 1, Al 0), each covering
// every block with a few end-of-band runs (about 20 bytes a scan). Each one
// makes a decoder walk all 63 coefficients of every block again.
bytes jpeg_refinement_bomb(int w, int h, int refinements);

// The same DC scan, then `scans` first AC scans of one coefficient each (band
// k-k, k going round 1 to 63), each again a few end-of-band runs: the scans
// that ask least of each block, so that the most of them fit the budget.
bytes jpeg_one_coefficient_scans(int w, int h, int scans);

// A 1 x 1 RGBA PNG whose zlib stream holds `empty_blocks` empty blocks before
// the one that holds the pixel (R 0x20, G 0x40, B 0x60, A 0xFF): blocks of
// fixed codes (10 bits each), of dynamic codes (each with its own code
// description, 60 bits) or stored blocks. `surplus` zero bytes after the
// pixel make the stream hold more than the picture needs.
enum class empty_block { fixed, dynamic, stored };
bytes png_of_empty_blocks(size_t empty_blocks, empty_block kind = empty_block::fixed, size_t surplus = 0);

// A w x h RGBA PNG whose zlib stream goes on after the picture's rows with
// `extra` more bytes (matches of 258 bytes, a few bits each) that the picture
// does not need.
bytes png_with_surplus_data(int w, int h, size_t extra);

// A GIF with a w x h screen and frame whose LZW data defines codes for strings
// of 2, 3, ... 4,094 pixels, then repeats the longest until the table is full,
// `cycles` times over (a clear code between; about 12 KB a cycle).
bytes gif_of_long_lzw_strings(int w, int h, int cycles);

#endif
