// The PNG decoder against stb_image on the same bytes: wherever the decoder
// takes a file (on any kernel path this machine runs), stb must decode it
// too and give the very same pixels; anything else aborts. Files the
// decoder leaves to stb need no check here.
//
// An input that does not start with the PNG signature's first byte is a
// recipe for a valid PNG rather than a file: most mutated files are corrupt,
// so the decoder would rarely get past inflate. A recipe gives the colour
// type, depth, size, interlacing, a colour key or palette alpha, how the
// zlib stream is made (stored blocks, the library's stb-equivalent
// compressor, or fixed-code blocks of literals split at chosen places with
// empty blocks between), how the data is split into IDAT chunks, and the
// bytes that fill the filtered rows. The decoder must take every such file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu_features.h"
#include "crafted_files.h"
#include "png_decoder.h"
#include "png_files.h"
#include "stb_image.h"

namespace {

// Fixed-code blocks of literals, a new block every `split` bytes, an empty
// fixed or stored block after every few.
bytes fixed_literal_stream(const bytes &raw, size_t split, unsigned empties) {
    deflate_bits w;
    size_t at = 0, blocks = 0;
    do {
        const size_t n = raw.size() - at < split ? raw.size() - at : split;
        const bool last = at + n == raw.size();
        if (empties && ++blocks % empties == 0) {
            if (blocks & 1)
                w.empty_fixed_block();
            else
                w.stored({}, false);
        }
        w.block(last, 1);
        for (size_t i = 0; i < n; ++i) w.literal(raw[at + i]);
        w.literal(256);
        at += n;
    } while (at < raw.size());
    return w.finish(raw);
}

// The recipe: 8 bytes of choices, then the bytes that fill the rows.
bytes png_from_recipe(const uint8_t *data, size_t size) {
    if (size < 9) return {};
    static const int colours[5] = {0, 2, 3, 4, 6};
    static const int depths[5][5] = {{1, 2, 4, 8, 16}, {8, 16, 8, 16, 8}, {1, 2, 4, 8, 8}, {8, 16, 8, 16, 8}, {8, 16, 8, 16, 8}};
    const int kind = data[0] % 5, colour = colours[kind], depth = depths[kind][data[1] % 5];
    const uint32_t w = 1 + data[2] % 70, h = 1 + data[3] % 70;
    const bool interlaced = data[4] & 1, keyed = data[4] & 2;
    const int compression = (data[4] >> 2) % 3;
    const size_t split = 1 + data[5] * 3u, idat_piece = 1 + data[6] * 7u;
    const unsigned palette_size = 1 + data[7] % 256, empties = data[4] >> 4;
    const uint8_t *fill = data + 8;
    const size_t fill_size = size - 8;
    const int channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;

    // Rows of every pass, each a filter byte and samples from the fill bytes;
    // palette indices kept within the palette.
    static const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    bytes raw;
    size_t k = 0;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const uint32_t pw = interlaced ? (w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0) : w;
        const uint32_t ph = interlaced ? (h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0) : h;
        if (pw == 0 || ph == 0) continue;
        const size_t row = (static_cast<size_t>(pw) * channels * depth + 7) / 8;
        for (uint32_t y = 0; y < ph; ++y) {
            raw.push_back(fill[k++ % fill_size] % 5);
            for (size_t i = 0; i < row; ++i) raw.push_back(fill[k++ % fill_size]);
            if (colour != 3) continue;
            // Each index below the palette size: the filtered bytes are
            // replaced by "none" rows of indices.
            raw[raw.size() - row - 1] = 0;
            for (uint32_t x = 0; x < pw; ++x) {
                const unsigned index = fill[(k + x) % fill_size] % palette_size % (1u << depth);
                const size_t bit = static_cast<size_t>(x) * depth;
                unsigned char &b = raw[raw.size() - row + bit / 8];
                if (x * depth % 8 == 0) b = 0;
                b |= static_cast<unsigned char>(index << (8 - depth - bit % 8));
            }
        }
    }
    const bytes z = compression == 0   ? zlib_stored(raw, split)
                    : compression == 1 ? zlib_stb(raw)
                                       : fixed_literal_stream(raw, split, empties);

    bytes ihdr(13, 0);
    put_be32(ihdr, 0, w);
    put_be32(ihdr, 4, h);
    ihdr[8] = static_cast<unsigned char>(depth);
    ihdr[9] = static_cast<unsigned char>(colour);
    ihdr[12] = interlaced ? 1 : 0;
    bytes png = concat({{137, 80, 78, 71, 13, 10, 26, 10}, make_png_chunk("IHDR", ihdr)});
    auto add = [&png](const char *type, const bytes &body) {
        const bytes chunk = make_png_chunk(type, body);
        png.insert(png.end(), chunk.begin(), chunk.end());
    };
    if (colour == 3) {
        bytes plte;
        for (unsigned i = 0; i < palette_size * 3; ++i) plte.push_back(fill[(i * 7) % fill_size]);
        add("PLTE", plte);
        if (keyed) add("tRNS", bytes(fill, fill + (fill_size < palette_size ? fill_size : palette_size)));
    } else if (keyed && (colour == 0 || colour == 2)) {
        bytes key;
        for (int c = 0; c < channels; ++c) {
            key.push_back(depth == 16 ? fill[c % fill_size] : 0);
            key.push_back(static_cast<unsigned char>(fill[(c + 1) % fill_size] & ((1u << (depth < 8 ? depth : 8)) - 1)));
        }
        add("tRNS", key);
    }
    for (size_t at = 0; at < z.size(); at += idat_piece)
        add("IDAT", bytes(z.begin() + static_cast<long>(at),
                          z.begin() + static_cast<long>(at + idat_piece < z.size() ? at + idat_piece : z.size())));
    add("IEND", {});
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > INT32_MAX) return 0;
    const bool recipe = size > 0 && data[0] != 0x89;
    bytes made;
    if (recipe) {
        made = png_from_recipe(data + 1, size - 1);
        if (made.empty()) return 0;
        data = made.data();
        size = made.size();
    }
    unsigned char *reference = nullptr;
    bool stb_tried = false;
    int w = 0, h = 0;
    for (const simd_path path : simd_paths_here()) {
        rgba_image img{0, 0, nullptr};
        if (!decode_png(data, size, &img, path)) {
            if (recipe) {
                std::fprintf(stderr, "%s path refused a valid PNG made from the recipe\n", simd_path_name(path));
                std::abort();
            }
            continue;
        }
        if (!stb_tried) {
            int n = 0;
            reference = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
            stb_tried = true;
        }
        if (!reference || img.w != w || img.h != h ||
            std::memcmp(img.pixels, reference, static_cast<size_t>(w) * static_cast<size_t>(h) * 4) != 0) {
            std::fprintf(stderr, "%s path differs from stb\n", simd_path_name(path));
            std::abort();
        }
        std::free(img.pixels);
    }
    stbi_image_free(reference);
    return 0;
}
