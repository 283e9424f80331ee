// PNG files built by the tests, chunk by chunk: every colour type and bit
// depth, palettes and colour keys, Adam7, rows filtered with all five
// filters, the zlib stream stored, made by the library's stb-equivalent
// compressor or by zlib at any level and strategy, split into IDAT chunks of
// any size; and the pieces (chunks, stored zlib streams) other fixtures use.
#ifndef VELMORA_PNG_FILES_H
#define VELMORA_PNG_FILES_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "test_support.h"

// A PNG chunk: length, type, data and CRC.
bytes make_png_chunk(const char type[4], const bytes &data);

// `png` with `chunks` inserted right after its IHDR chunk.
bytes with_png_chunks(const bytes &png, const bytes &chunks);

// A zlib stream of stored (uncompressed) deflate blocks of up to `block`
// bytes (at most 65,535), with the Adler-32 computed here.
bytes zlib_stored(const bytes &data, size_t block = 65535);

// A zlib stream from the library's stb-equivalent compressor (fixed codes).
// Throws std::runtime_error where it fails, as does zlib_deflated.
bytes zlib_stb(const bytes &data);

#if defined(IMGWATERMARK_TEST_ZLIB)
// A zlib stream from zlib itself (where the build has zlib).
bytes zlib_deflated(const bytes &data, int level, int strategy);
#endif

// A PNG of w x h 8-bit RGBA (colour type 6) around the zlib stream, in one IDAT.
bytes png_rgba_around(int w, int h, const bytes &zlib);

// A picture's format and size.
struct png_layout {
    int w, h, depth, colour;
    bool interlaced;
    int channels() const { return colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4; }
    size_t row_bytes(int width) const { return (static_cast<size_t>(width) * channels() * depth + 7) / 8; }
};

// Adam7's passes as (width, height), empty ones left out; the whole picture
// when it is not interlaced.
std::vector<std::pair<int, int>> png_passes(const png_layout &l);

// Filters one row with filter f (the encoder's side); its first byte is f.
bytes png_filter_row(int f, const bytes &row, const bytes &prev, size_t bpp);

enum class png_content { smooth, noise };

// The filtered scanlines of every pass: samples below `limit` (palette
// indices; 0 for no limit), smooth ramps or noise, the filter cycling
// through all five.
bytes png_scanlines(const png_layout &l, png_content c, unsigned limit, uint32_t seed);

// Transparency: none, palette alpha (tRNS after PLTE), or a colour key
// matching the smooth content's first pixel, also with the high byte of a
// key of depth 8 or less set (which stb ignores).
enum class png_key { none, palette_alpha, colour_key, colour_key_high_byte };

struct png_case {
    const char *name;
    png_layout l;
    png_content c;
    png_key k;
    int compression;  // -1 stored, -2 the library's stb compressor, 0..9 zlib level
    int strategy;     // zlib strategy
    size_t piece;     // IDAT chunk size (0: one chunk)
    unsigned palette_size;
};

// The file of a case: signature, IHDR, gAMA, PLTE and tRNS where the case
// has them, the IDAT chunks and IEND.
bytes make_png(const png_case &c, uint32_t seed = 7);

#endif
