// The PNG decoder's row kernels one by one, on every path this machine runs:
// undoing each of the five filters gives back the row the encoder's side
// filtered, for every pixel size and row lengths up to past several vector
// steps, without writing past the row; spreading RGB to RGBA gives the
// pixels with alpha 255, reading nothing past the row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder_fixtures.h"
#include "png_files.h"
#include "png_unfilter_kernels.h"
#include "simd_paths.h"

namespace {

// Bytes of noise, or of values near 0 and 255 where sums and averages wrap.
bytes row_of(size_t n, uint32_t seed, bool extremes) {
    bytes row(n);
    for (unsigned char &v : row) {
        const uint32_t r = next_random(&seed);
        v = static_cast<unsigned char>(extremes ? (r & 1 ? 0xFF - (r >> 8) % 3 : (r >> 8) % 3) : r);
    }
    return row;
}

TEST(png_unfilter_kernels, each_vector_path_has_its_own_kernels) {
    for (simd_path path : vector_paths_here()) {
        EXPECT_NE(png_unfilter_kernels_for(path).unfilter, &png_unfilter_portable) << simd_path_name(path);
        EXPECT_NE(png_unfilter_kernels_for(path).rgb_to_rgba, &png_rgb_to_rgba_portable) << simd_path_name(path);
    }
    if (simd_path_available(simd_path::avx2)) {
        EXPECT_NE(png_unfilter_kernels_for(simd_path::sse2).rgb_to_rgba,
                  png_unfilter_kernels_for(simd_path::avx2).rgb_to_rgba);
    }
}

TEST(png_unfilter_kernels, undo_every_filter_for_every_pixel_size) {
    uint32_t seed = 3;
    on_every_simd_path([&](simd_path path) {
        const png_unfilter_kernels &k = png_unfilter_kernels_for(path);
        for (unsigned bpp = 1; bpp <= 8; ++bpp)
            for (size_t pixels : {1u, 2u, 3u, 5u, 7u, 16u, 17u, 33u, 101u})
                for (bool extremes : {false, true})
                    for (int filter = 0; filter <= 4; ++filter) {
                        const size_t n = pixels * bpp;
                        const bytes row = row_of(n, ++seed, extremes), prev = row_of(n, ++seed, !extremes);
                        const bytes zero(n, 0);
                        for (const bytes *above : {&prev, &zero}) {
                            const bytes filtered = png_filter_row(filter, row, *above, bpp);
                            bytes out(n + 16, 0xA5);
                            k.unfilter(filter, filtered.data() + 1, above->data(), out.data(), n, bpp);
                            const std::string what = "filter " + std::to_string(filter) + ", " +
                                                     std::to_string(bpp) + " bytes a pixel, " + std::to_string(n) +
                                                     " bytes" + (above == &zero ? ", first row" : "");
                            ASSERT_TRUE(std::equal(row.begin(), row.end(), out.begin())) << what;
                            for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << what << ": wrote past the row";
                        }
                    }
    });
}

TEST(png_unfilter_kernels, spread_rgb_to_rgba) {
    uint32_t seed = 9;
    on_every_simd_path([&](simd_path path) {
        for (size_t pixels = 1; pixels <= 70; ++pixels) {
            const bytes rgb = row_of(pixels * 3, ++seed, false);  // exactly the row: no byte past it to read
            bytes rgba(pixels * 4 + 16, 0xA5);
            png_unfilter_kernels_for(path).rgb_to_rgba(rgb.data(), pixels, rgba.data());
            for (size_t i = 0; i < pixels; ++i) {
                ASSERT_EQ(0, std::memcmp(&rgba[i * 4], &rgb[i * 3], 3)) << pixels << " pixels, pixel " << i;
                ASSERT_EQ(rgba[i * 4 + 3], 255) << pixels << " pixels, pixel " << i;
            }
            for (size_t i = pixels * 4; i < rgba.size(); ++i) ASSERT_EQ(rgba[i], 0xA5) << pixels << " pixels";
        }
    });
}

}  // namespace
