/*
 * Builds test image files byte by byte: JPEG segments and their MSB-first entropy-coded bits, zlib
 * deflate streams packed LSB-first, and LZW-coded GIFs. jpeg_huffman turns (symbol, length) pairs
 * into canonical codes, which jpeg_bits and the dht writer both rely on. deflate_bits starts with
 * a zlib header and ends with finish(), which must come last and needs the exact bytes the stream
 * inflates to, for the Adler-32. The builders at the end combine these into files whose decoding
 * work is far out of proportion to their size: repeated progressive scans, runs of empty deflate
 * blocks, surplus inflated data, and GIF codes naming the longest strings.
 */
#include "crafted_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "checksums.h"
#include "png_files.h"

// ---------------------------------------------------------------------------
// JPEG pieces

std::vector<int> jpeg_huffman::symbols_in_order() const {
    // Symbols come out shortest length first and in symbol_lengths order within a length, the same
    // order code() numbers them.
    std::vector<int> symbols;
    for (int length = 1; length <= 16; ++length)
        for (const auto &sl : symbol_lengths)
            if (sl.second == length) symbols.push_back(sl.first);
    return symbols;
}

std::vector<int> jpeg_huffman::counts() const {
    std::vector<int> counts(16, 0);
    // Each length must lie in 1 to 16; each symbol adds one to its length's count.
    for (const auto &sl : symbol_lengths) ++counts[static_cast<size_t>(sl.second - 1)];
    return counts;
}

// Canonical assignment: codes of one length are consecutive, and the next length continues from
// there shifted left. For jpeg_eob_run_table's fifteen four-bit symbols, 0x00 gets 0000, 0x10 gets
// 0001, and 0xE0 gets 1110.
uint32_t jpeg_huffman::code(int symbol, int *length) const {
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        for (const auto &sl : symbol_lengths) {
            if (sl.second != l) continue;
            if (sl.first == symbol) {
                *length = l;
                return code;
            }
            ++code;
        }
        code <<= 1;
    }
    // Reached only for a symbol the table gives no length.
    throw std::logic_error("symbol not in the table");
}

namespace {

// The big-endian length counts its own two bytes and the body, not the marker.
bytes segment(unsigned marker, const bytes &body) {
    bytes s = {0xFF, static_cast<unsigned char>(marker), 0, 0};
    put_be16(s, 2, static_cast<uint32_t>(body.size() + 2));
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The number of bits in |v|: 5 gives 3, -1 gives 1, 0 gives 0.
int size_category(int v) {
    int a = v < 0 ? -v : v, s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

// The extra bits of a value of size s: the value, or for a negative one its
// complement's low bits.
uint32_t value_bits(int v, int s) { return static_cast<uint32_t>(v < 0 ? v + (1 << s) - 1 : v); }

}  // namespace

bytes jpeg_soi() { return {0xFF, 0xD8}; }
bytes jpeg_eoi() { return {0xFF, 0xD9}; }

// First byte holds 8-bit precision (high nibble 0) and the slot; all 64 steps are equal.
bytes jpeg_dqt(int slot, int step) {
    bytes body(65, static_cast<unsigned char>(step));
    body[0] = static_cast<unsigned char>(slot);
    return segment(0xDB, body);
}

// Class in the high nibble, slot in the low, then sixteen counts and the symbols in code order.
bytes jpeg_dht(const jpeg_huffman &t) {
    bytes body = {static_cast<unsigned char>(t.table_class << 4 | t.slot)};
    for (int c : t.counts()) {
        if (c > 255) throw std::logic_error("more codes of one length than a DHT segment can count");
        body.push_back(static_cast<unsigned char>(c));
    }
    for (int s : t.symbols_in_order()) body.push_back(static_cast<unsigned char>(s));
    return segment(0xC4, body);
}

// Height comes before width; each component is id, sampling as h<<4|v, then quantisation slot. The
// caller picks the marker, such as 0xC2 for progressive.
bytes jpeg_sof(int marker, int w, int h, const std::vector<jpeg_frame_component> &components) {
    bytes body = {8, 0, 0, 0, 0, static_cast<unsigned char>(components.size())};
    put_be16(body, 1, static_cast<uint32_t>(h));
    put_be16(body, 3, static_cast<uint32_t>(w));
    for (const auto &c : components)
        body.insert(body.end(), {static_cast<unsigned char>(c.id), static_cast<unsigned char>(c.h << 4 | c.v),
                                 static_cast<unsigned char>(c.tq)});
    return segment(static_cast<unsigned>(marker), body);
}

// The band ss..se and the successive-approximation bits ah, al follow the component list.
bytes jpeg_sos(const std::vector<jpeg_scan_component> &components, int ss, int se, int ah, int al) {
    bytes body = {static_cast<unsigned char>(components.size())};
    for (const auto &c : components)
        body.insert(body.end(), {static_cast<unsigned char>(c.id), static_cast<unsigned char>(c.dc_slot << 4 | c.ac_slot)});
    body.insert(body.end(), {static_cast<unsigned char>(ss), static_cast<unsigned char>(se),
                             static_cast<unsigned char>(ah << 4 | al)});
    return segment(0xDA, body);
}

// A byte equal to 0xFF gets a zero byte after it so a decoder does not read it as a marker.
void jpeg_bits::put(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
        acc = acc << 1 | ((value >> i) & 1);
        if (++count == 8) {
            out.push_back(static_cast<unsigned char>(acc));
            if (acc == 0xFF) out.push_back(0);
            acc = 0;
            count = 0;
        }
    }
}

void jpeg_bits::symbol(const jpeg_huffman &t, int s) {
    int length = 0;
    const uint32_t c = t.code(s, &length);
    put(c, length);
}

// The symbol is the size category, then that many extra bits; a zero difference is the symbol
// alone.
void jpeg_bits::dc(const jpeg_huffman &t, int diff) {
    const int s = size_category(diff);
    symbol(t, s);
    put(value_bits(diff, s), s);
}

void jpeg_bits::ac(const jpeg_huffman &t, int run, int value) {
    const int s = size_category(value);
    symbol(t, run << 4 | s);
    put(value_bits(value, s), s);
}

// r is the largest with 2^r <= blocks, so 100 blocks give symbol 0x60 and 36 in six bits; 32767
// gives r = 14, the table's highest.
void jpeg_bits::eob_run(const jpeg_huffman &t, int blocks) {
    int r = 0;
    while ((2 << r) <= blocks) ++r;
    symbol(t, r << 4);
    put(static_cast<uint32_t>(blocks - (1 << r)), r);
}

// Pads with one bits; a pad that completes 0xFF is stuffed by put as well.
bytes jpeg_bits::finish() {
    if (count) put((1u << (8 - count)) - 1, 8 - count);
    return out;
}

// Symbol 0 (category 0) with a one-bit code, so each zero DC difference costs one bit.
jpeg_huffman jpeg_zero_dc_table() { return {0, 0, {{0, 1}}}; }

// EOB-run symbols 0x00 to 0xE0, all four bits long.
jpeg_huffman jpeg_eob_run_table() {
    jpeg_huffman t{1, 0, {}};
    for (int r = 0; r <= 14; ++r) t.symbol_lengths.push_back({r << 4, 4});
    return t;
}

// ---------------------------------------------------------------------------
// Deflate pieces

deflate_bits::deflate_bits() {
    // 0x7801 is a multiple of 31, as the zlib header check requires.
    out.push_back(0x78);  // the zlib header
    out.push_back(0x01);
}

// Up to seven pending bits plus at most 32 new ones fit the 64-bit accumulator.
void deflate_bits::bits(uint32_t v, int count) {
    acc |= static_cast<uint64_t>(v) << n;
    n += count;
    while (n >= 8) {
        out.push_back(static_cast<unsigned char>(acc));
        acc >>= 8;
        n -= 8;
    }
}

// Type 0 is stored, 1 fixed, 2 dynamic.
void deflate_bits::block(bool last, unsigned type) {
    bits(last ? 1 : 0, 1);
    bits(type, 2);
}

// Ten bits in all: three of header and the seven-bit end-of-block code 0000000.
void deflate_bits::empty_fixed_block() {
    block(false, 1);
    literal(256);
}

// Huffman codes go most significant bit first, the reverse of bits()' order.
void deflate_bits::code(uint32_t c, int len) {
    for (int i = len - 1; i >= 0; --i) bits((c >> i) & 1, 1);
}

// The fixed code: 0-143 eight bits from 0x30, 144-255 nine from 0x190, 256-279 seven from 0, the
// rest eight from 0xC0.
void deflate_bits::literal(unsigned v) {
    if (v < 144) code(0x30 + v, 8);
    else if (v < 256) code(0x190 + v - 144, 9);
    else if (v < 280) code(v - 256, 7);
    else code(0xC0 + v - 280, 8);
}

// Length must be 3 to 258 and distance at least 1.
void deflate_bits::match(unsigned length, unsigned distance) {
    static const unsigned lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned dextra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Takes the largest base not above the value: length 12 gives base 11, code 265, one extra bit
    // of 1; length 258 gives code 285 with no extra bits.
    int l = 28;
    while (lbase[l] > length) --l;
    literal(257 + static_cast<unsigned>(l));
    bits(length - lbase[l], static_cast<int>(lextra[l]));
    int d = 29;
    while (dbase[d] > distance) --d;
    code(static_cast<uint32_t>(d), 5);
    bits(distance - dbase[d], static_cast<int>(dextra[d]));
}

// After the header, pads to a byte, then LEN and its complement NLEN; an empty block costs its
// header, padding and four bytes.
void deflate_bits::stored(const bytes &data, bool last) {
    block(last, 0);
    if (n) bits(0, 8 - n);
    const unsigned len = static_cast<unsigned>(data.size());
    bits(len & 0xFFFF, 16);
    bits(~len & 0xFFFF, 16);
    for (unsigned char b : data) bits(b, 8);
}

// Must be the last call; a wrong expected_output yields a checksum the decoder rejects.
bytes deflate_bits::finish(const bytes &expected_output) {
    if (n) bits(0, 8 - n);
    const uint32_t adler = adler32(expected_output.data(), expected_output.size());
    out.resize(out.size() + 4);
    put_be32(out, out.size() - 4, adler);
    return out;
}

// ---------------------------------------------------------------------------
// Hostile files

namespace {

// One component in 8x8 blocks, rounded up: 64x64 gives 64, 4096x4096 gives 65536.
int blocks_of(int w, int h) { return ((w + 7) / 8) * ((h + 7) / 8); }

// Header, tables and frame of a grey progressive picture, and its DC scan of
// one zero bit a block.
bytes progressive_grey_start(int w, int h) {
    const jpeg_huffman dc = jpeg_zero_dc_table(), ac = jpeg_eob_run_table();
    jpeg_bits zeros;
    // Each block costs one bit, so the DC scan is about blocks/8 bytes.
    for (int b = 0; b < blocks_of(w, h); ++b) zeros.symbol(dc, 0);
    return concat({jpeg_soi(), jpeg_dqt(0, 1), jpeg_dht(dc), jpeg_dht(ac), jpeg_sof(0xC2, w, h, {{1, 1, 1, 0}}),
                   jpeg_sos({{1, 0, 0}}, 0, 0, 0, 0), zeros.finish()});
}

// A scan's data: end-of-band runs over every block.
bytes eob_runs_over(int blocks) {
    const jpeg_huffman ac = jpeg_eob_run_table();
    jpeg_bits data;
    // Runs of at most 32767 blocks, the most 14 extra bits cover: 65536 blocks become 32767, 32767
    // and 2.
    for (int left = blocks; left > 0; left -= std::min(left, 32767)) data.eob_run(ac, std::min(left, 32767));
    return data.finish();
}

}  // namespace

bytes jpeg_refinement_bomb(int w, int h, int refinements) {
    // A refinement scan (ah 1, al 0) of band 1-63 whose data is only end-of-band runs, built once
    // and repeated; each copy revisits every block for a few bytes of file.
    const bytes scan = concat({jpeg_sos({{1, 0, 0}}, 1, 63, 1, 0), eob_runs_over(blocks_of(w, h))});
    bytes file = progressive_grey_start(w, h);
    for (int i = 0; i < refinements; ++i) file.insert(file.end(), scan.begin(), scan.end());
    return concat({file, jpeg_eoi()});
}

bytes jpeg_one_coefficient_scans(int w, int h, int scans) {
    const bytes data = eob_runs_over(blocks_of(w, h));
    bytes file = progressive_grey_start(w, h);
    for (int i = 0; i < scans; ++i) {
        // k cycles through 1 to 63, each a first pass over one coefficient, all sharing the same
        // end-of-band data.
        const int k = 1 + i % 63;
        file = concat({file, jpeg_sos({{1, 0, 0}}, k, k, 0, 0), data});
    }
    return concat({file, jpeg_eoi()});
}

// The final fixed block holds one row, filter 0 and a single pixel, followed by surplus zero
// bytes; the checksum covers the row with its surplus.
bytes png_of_empty_blocks(size_t empty_blocks, empty_block kind, size_t surplus) {
    deflate_bits z;
    for (size_t i = 0; i < empty_blocks; ++i) {
        switch (kind) {
        case empty_block::fixed:
            z.empty_fixed_block();
            break;
        case empty_block::stored:
            z.stored({}, false);
            break;
        case empty_block::dynamic:
            // 257 literal/length codes and one distance code, described
            // with five code-length codes: 18 as "0", 0 as "10", 8 as "11".
            z.block(false, 2);
            // HLIT 0 gives 257 literal/length codes, HDIST 0 one distance code, HCLEN 1 five
            // code-length codes.
            z.bits(0, 5);
            z.bits(0, 5);
            z.bits(1, 4);
            for (int length : {0, 0, 1, 2, 2}) z.bits(static_cast<uint32_t>(length), 3);  // order 16, 17, 18, 0, 8
            z.code(0, 1);
            z.bits(138 - 11, 7);  // 138 zeros
            z.code(0, 1);
            z.bits(118 - 11, 7);  // 118 more: up to 255
            // Canonical codes for lengths 18:1, 0:2, 8:2 are 18 as 0, 0 as 10, 8 as 11.
            z.code(3, 2);         // 256 (end of block): 8 bits, the code 00000000
            z.code(2, 2);         // the distance code: unused
            z.code(0, 8);         // end of block
            break;
        }
    }
    bytes row = {0, 0x20, 0x40, 0x60, 0xFF};  // filter 0, one RGBA pixel
    row.resize(row.size() + surplus, 0);
    // The last block, carrying all the picture's data.
    z.block(true, 1);
    for (unsigned char b : row) z.literal(b);
    z.literal(256);
    return png_rgba_around(1, 1, z.finish(row));
}

// A literal 0, then distance-1 matches copying zeros, until total bytes are out: for 16x16 and no
// extra, 1040 bytes are one literal, four 258-byte matches and one of 7.
bytes png_with_surplus_data(int w, int h, size_t extra) {
    const size_t total = static_cast<size_t>(w * 4 + 1) * static_cast<size_t>(h) + extra;
    deflate_bits z;
    z.block(true, 1);
    z.literal(0);
    size_t written = 1;
    while (written < total) {
        const size_t left = total - written;
        if (left < 3) {
            z.literal(0);
            ++written;
            continue;
        }
        // At most 258 a match; a remainder under 3 goes out as literals.
        const unsigned length = static_cast<unsigned>(std::min<size_t>(left > 260 ? 258 : left, 258));
        z.match(length, 1);
        written += length;
    }
    z.literal(256);
    return png_rgba_around(w, h, z.finish(bytes(total, 0)));
}

bytes gif_of_long_lzw_strings(int w, int h, int cycles) {
    // LZW codes, low bit first, in sub-blocks of up to 255 bytes. The code
    // size follows the decoder's: it grows when the next free code reaches a
    // power of two, up to 12 bits.
    bytes codes;
    uint32_t acc = 0;
    int have = 0;
    // Codes are packed low bit first.
    auto put = [&](unsigned code, int size) {
        acc |= code << have;
        have += size;
        while (have >= 8) {
            codes.push_back(static_cast<unsigned char>(acc));
            acc >>= 8;
            have -= 8;
        }
    };
    // Minimum code size 2 (the byte written after the descriptor), so clear is 4, end 5, and codes
    // start at 3 bits.
    const unsigned clear = 4, end = 5;
    int size = 3;
    for (int c = 0; c < cycles; ++c) {
        put(clear, size);
        size = 3;
        unsigned avail = clear + 2;
        auto next = [&](unsigned code, bool defines) {
            put(code, size);
            if (defines) ++avail;
            // The size grows when the next free code reaches a power of two, stopping at 12 bits
            // once 4096 is reached.
            if ((avail & ((1u << size) - 1)) == 0 && avail <= 0xFFF) ++size;
        };
        // A one-pixel literal; then each code names the free code itself, one pixel longer than
        // the last, up to 4091 pixels at code 4095. Past 4096, avail only counts 4096 more uses of
        // 4095.
        next(0, false);
        while (avail < 4096) next(avail, true);      // each one string longer than the last
        while (avail < 8192) next(4095, true);        // the longest, over and over
    }
    // The end code, at the size in use after the last cycle.
    put(end, size);
    if (have) put(0, 8 - have);
    // Screen size at 6 and 8, 0x80 a global table of two colours, then the image descriptor with
    // frame size at 24 and 26 and LZW minimum size 2.
    bytes file = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                  0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    put_le16(file, 6, static_cast<uint32_t>(w));
    put_le16(file, 8, static_cast<uint32_t>(h));
    put_le16(file, 24, static_cast<uint32_t>(w));
    put_le16(file, 26, static_cast<uint32_t>(h));
    // Each sub-block is preceded by its length.
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        file.push_back(static_cast<unsigned char>(n));
        file.insert(file.end(), codes.begin() + static_cast<long>(at), codes.begin() + static_cast<long>(at + n));
    }
    // A zero-length sub-block ends the image data; 0x3B ends the file.
    file.push_back(0);
    file.push_back(0x3B);
    return file;
}
