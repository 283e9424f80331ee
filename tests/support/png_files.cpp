/*
 * Builds PNG files and their parts: chunks with their CRC, zlib streams (stored blocks, stb's
 * compressor, or zlib when IMGWATERMARK_TEST_ZLIB is defined), and filtered scanlines for any
 * layout, interlaced or not. make_png ties these together. It generates the scanlines, compresses
 * them according to the case's setting, and writes IHDR, gAMA and an optional PLTE and tRNS. It
 * then splits the stream over IDAT chunks and ends with IEND. png_rgba_around wraps a ready zlib
 * stream in a minimal RGBA file, and with_png_chunks inserts chunks into an existing one.
 */
#include "png_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(IMGWATERMARK_TEST_ZLIB)
#include <zlib.h>
#endif

#include "encoder_fixtures.h"
#include "png_deflate.h"
#include "png_format.h"

namespace {

void append(bytes *to, const bytes &more) { to->insert(to->end(), more.begin(), more.end()); }

void append_be32(bytes *to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to->push_back(static_cast<unsigned char>(v >> shift));
}

}  // namespace

bytes make_png_chunk(const char type[4], const bytes &data) {
    bytes c;
    append_be32(&c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    append(&c, data);
    // The CRC covers the type and the data but not the length, so it starts at byte 4.
    append_be32(&c, crc32_of(&c[4], data.size() + 4));
    return c;
}

bytes with_png_chunks(const bytes &png, const bytes &chunks) {
    // 8 signature bytes, then the IHDR chunk: 4 length, 4 type, 13 data and 4 CRC, 33 bytes in
    // all. This offset holds only when IHDR comes first and is the standard size.
    const size_t after_ihdr = 8 + 25;
    bytes out(png.begin(), png.begin() + after_ihdr);
    append(&out, chunks);
    out.insert(out.end(), png.begin() + after_ihdr, png.end());
    return out;
}

bytes zlib_stored(const bytes &data, size_t block) {
    // CM 8 with a 32 KB window; 0x7801 is 30,721 = 31 × 991, which meets zlib's header check.
    bytes z = {0x78, 0x01};
    size_t at = 0;
    // do-while, so empty input still yields one final stored block of length 0. Every stored block
    // is a whole number of bytes, so each header byte (BFINAL, type 00) starts on a byte boundary.
    do {
        const size_t n = std::min<size_t>(block, data.size() - at);
        z.push_back(at + n == data.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        // NLEN is the one's complement of LEN, low byte first like LEN.
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < data.size());
    // The Adler-32 of the uncompressed data, written big-endian with the b sum in the high half.
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    append_be32(&z, b << 16 | a);
    return z;
}

bytes zlib_stb(const bytes &data) {
    byte_buffer_out out;
    if (!stb_zlib_compress(data.data(), data.size(), &out)) throw std::runtime_error("stb_zlib_compress failed");
    return bytes(out.data(), out.data() + out.size());
}

#if defined(IMGWATERMARK_TEST_ZLIB)
bytes zlib_deflated(const bytes &data, int level, int strategy) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2 failed");
    // deflateBound sizes the buffer so that one Z_FINISH call can finish. The buffer is then
    // trimmed to total_out.
    bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
    s.next_in = const_cast<unsigned char *>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&s, Z_FINISH) == Z_STREAM_END;
    out.resize(s.total_out);
    deflateEnd(&s);
    if (!done) throw std::runtime_error("deflate did not finish");
    return out;
}
#endif

bytes png_rgba_around(int w, int h, const bytes &zlib) {
    bytes ihdr(13, 0);
    put_be32(ihdr, 0, static_cast<uint32_t>(w));
    put_be32(ihdr, 4, static_cast<uint32_t>(h));
    // Depth 8 and colour type 6 (RGBA). Compression, filter and interlace stay 0.
    ihdr[8] = 8;
    ihdr[9] = 6;
    return concat({{137, 80, 78, 71, 13, 10, 26, 10}, make_png_chunk("IHDR", ihdr), make_png_chunk("IDAT", zlib), make_png_chunk("IEND", {})});
}

std::vector<std::pair<int, int>> png_passes(const png_layout &l) {
    if (!l.interlaced) return {{l.w, l.h}};
    // Adam7 origins and steps. For a 10 x 10 image, pass 0 is (10 + 7) / 8 = 2 by 2, and pass 1 (x
    // from 4) is (6 + 7) / 8 = 1 wide by 2 high. Empty passes are dropped because PNG stores
    // nothing for them.
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<std::pair<int, int>> out;
    for (int p = 0; p < 7; ++p) {
        const int w = l.w > x0[p] ? (l.w - x0[p] + dx[p] - 1) / dx[p] : 0;
        const int h = l.h > y0[p] ? (l.h - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (w && h) out.push_back({w, h});
    }
    return out;
}

// Filter types 0-4: a is the byte bpp to the left, b the byte above, c the byte above-left, each
// zero outside the row. prev must be at least as long as row, and all zeros for a pass's first
// row.
bytes png_filter_row(int f, const bytes &row, const bytes &prev, size_t bpp) {
    bytes out(row.size() + 1);
    out[0] = static_cast<unsigned char>(f);
    for (size_t k = 0; k < row.size(); ++k) {
        const unsigned char a = k >= bpp ? row[k - bpp] : 0, b = prev[k], c = k >= bpp ? prev[k - bpp] : 0;
        const int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? png_paeth(a, b, c) : 0;
        // The subtraction wraps mod 256, which is what the decoder's addition undoes.
        out[k + 1] = static_cast<unsigned char>(row[k] - pred);
    }
    return out;
}

bytes png_scanlines(const png_layout &l, png_content c, unsigned limit, uint32_t seed) {
    bytes out;
    // Filtering works on whole bytes, so depths below 8 use a bpp of 1. RGBA at 16 bits uses 8.
    const size_t bpp = l.depth < 8 ? 1 : static_cast<size_t>(l.channels()) * l.depth / 8;
    const unsigned max_sample = (l.depth == 16 ? 65536u : 1u << l.depth);
    // A nonzero limit below the depth's range caps the samples. make_png passes the palette size
    // so that indices stay inside PLTE.
    const unsigned top = limit && limit < max_sample ? limit : max_sample;
    int row_number = 0;
    for (const auto &pass : png_passes(l)) {
        bytes prev(l.row_bytes(pass.first), 0);
        for (int y = 0; y < pass.second; ++y, ++row_number) {
            bytes row(prev.size(), 0);
            for (int x = 0; x < pass.first; ++x) {
                for (int ch = 0; ch < l.channels(); ++ch) {
                    unsigned v = c == png_content::noise
                                     ? next_random(&seed)
                                     : static_cast<unsigned>(x * 37 + y * 11 + ch * 4000 + (x / 7) * 900);
                    if (c == png_content::smooth && l.depth == 8) v = (x + y * 2 + ch * 60) & 255;
                    // Example: at depth 4 the pattern value 4,037 gives 4,037 % 16 = 5.
                    v %= top;
                    const size_t sample = static_cast<size_t>(x) * l.channels() + ch;
                    if (l.depth == 16) {
                        row[sample * 2] = static_cast<unsigned char>(v >> 8);
                        row[sample * 2 + 1] = static_cast<unsigned char>(v);
                    } else if (l.depth == 8) {
                        row[sample] = static_cast<unsigned char>(v);
                    } else {
                        const size_t bit = sample * l.depth;
                        // Samples below 8 bits are packed leftmost first. At depth 2, sample 5
                        // starts at bit 10: byte 1, shifted left by 8 − 2 − 2 = 4.
                        row[bit / 8] |= static_cast<unsigned char>(v << (8 - l.depth - bit % 8));
                    }
                }
            }
            // The filter type changes from row to row and is shifted by the seed, so all five
            // filters are used. row_number keeps counting across passes while prev restarts at
            // zeros.
            const bytes filtered = png_filter_row((row_number + static_cast<int>(seed % 5)) % 5, row, prev, bpp);
            out.insert(out.end(), filtered.begin(), filtered.end());
            prev = row;
        }
    }
    return out;
}

bytes make_png(const png_case &c, uint32_t seed) {
    const png_layout &l = c.l;
    const bytes raw = png_scanlines(l, c.c, c.l.colour == 3 ? c.palette_size : 0, seed);
    bytes z;
    // -1 selects stored blocks and -2 selects stb. Any other value is taken as a zlib level and
    // strategy when the zlib build option is set.
    if (c.compression == -1) z = zlib_stored(raw);
    else if (c.compression == -2) z = zlib_stb(raw);
#if defined(IMGWATERMARK_TEST_ZLIB)
    else z = zlib_deflated(raw, c.compression, c.strategy);
#endif
    bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    bytes ihdr(13, 0);
    put_be32(ihdr, 0, static_cast<uint32_t>(l.w));
    put_be32(ihdr, 4, static_cast<uint32_t>(l.h));
    ihdr[8] = static_cast<unsigned char>(l.depth);
    ihdr[9] = static_cast<unsigned char>(l.colour);
    ihdr[12] = l.interlaced ? 1 : 0;
    append(&png, make_png_chunk("IHDR", ihdr));
    append(&png, make_png_chunk("gAMA", {0, 0, 0xB1, 0x8F}));
    if (l.colour == 3) {
        bytes plte(c.palette_size * 3);
        for (size_t i = 0; i < plte.size(); ++i) plte[i] = static_cast<unsigned char>(i * 29 + 3);
        append(&png, make_png_chunk("PLTE", plte));
        if (c.k == png_key::palette_alpha) {
            // With more than three palette entries, tRNS is three entries shorter, so the last
            // three stay opaque.
            bytes alpha(c.palette_size > 3 ? c.palette_size - 3 : c.palette_size);
            for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<unsigned char>(i * 53);
            append(&png, make_png_chunk("tRNS", alpha));
        }
    } else if (c.k == png_key::colour_key || c.k == png_key::colour_key_high_byte) {
        // The colour of the smooth content's first pixel. stb compares only
        // the low byte of a key for depths up to 8, so a high byte set there
        // must change nothing.
        bytes trns(static_cast<size_t>(l.channels()) * 2, 0);
        for (int ch = 0; ch < l.channels(); ++ch) {
            // These are the smooth content's values at x = 0, y = 0 (ch × 60 at depth 8, ch ×
            // 4,000 at 16). At depths below 8, ch × 4,000 is a multiple of 16, so every sample of
            // that pixel is 0.
            const unsigned v = l.depth == 8 ? ch * 60u : l.depth == 16 ? ch * 4000u : 0u;
            put_be16(trns, static_cast<size_t>(ch) * 2, v | (c.k == png_key::colour_key_high_byte ? 0x100u : 0u));
        }
        append(&png, make_png_chunk("tRNS", trns));
    }
    // A piece of 0 means a single IDAT. Otherwise a 1,000-byte stream with pieces of 300 gives
    // four chunks of 300, 300, 300 and 100 bytes.
    const size_t piece = c.piece ? c.piece : z.size();
    for (size_t at = 0; at < z.size(); at += piece)
        append(&png, make_png_chunk("IDAT", bytes(z.begin() + static_cast<long>(at),
                                             z.begin() + static_cast<long>(std::min(z.size(), at + piece)))));
    append(&png, make_png_chunk("IEND", {}));
    return png;
}
