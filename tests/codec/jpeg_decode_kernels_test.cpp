// The JPEG decoder's kernels one by one, on every path this machine runs,
// against stb_image's own vector kernels, SSE2 on x86 and NEON on ARM64 (the
// SSE2 ones' pixels are the reference's; the NEON ones give the same):
// the inverse DCT on any coefficients (extremes, sparse blocks, the DC with
// one other coefficient at every position), the colour conversion and both
// upsamplers on rows of every length up to past two vector steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder_fixtures.h"
#include "jpeg_decode_kernels.h"
#include "simd_paths.h"
#include "static_stb.h"  // stb's kernels and failure reason


namespace {

// stb uses its vector kernels on x86 (SSE2) and ARM64 (NEON); elsewhere
// there is nothing to compare with.
#if defined(STBI_SSE2) || defined(STBI_NEON)

uint32_t kernel_seed = 2463534242u;

TEST(jpeg_decode_kernels, idct_gives_stb_sse2_bytes_on_any_coefficients) {
    SKIP_WITH_STB_NEON();
    alignas(16) short block[64];
    for (int trial = 0; trial < 20000; ++trial) {
        const int kind = trial % 4;
        for (short &c : block) {
            const uint32_t r = next_random(&kernel_seed);
            // Extremes, small values, DC only, sparse.
            c = kind == 0 ? static_cast<short>(r) : kind == 1 ? static_cast<short>(static_cast<int>(r % 61) - 30) : 0;
            if (kind == 3 && r % 7 == 0) c = static_cast<short>(r >> 16);
        }
        if (kind == 2) block[0] = static_cast<short>(next_random(&kernel_seed));
        alignas(16) unsigned char want[64];
        stbi__idct_simd(want, 8, block);
        int16_t copy[64 * 3];
        for (int b = 0; b < 3; ++b) std::memcpy(copy + 64 * b, block, sizeof block);
        on_every_simd_path([&](simd_path path) {
            unsigned char got[8 * 24];
            jpeg_decode_kernels_for(path).idct_row(copy, 3, got, 24);
            for (int b = 0; b < 3; ++b)
                for (int y = 0; y < 8; ++y)
                    ASSERT_EQ(std::memcmp(got + y * 24 + b * 8, want + y * 8, 8), 0)
                        << simd_path_name(path) << " trial " << trial << " block " << b << " row " << y;
        });
    }
}

// Blocks with only the first coefficient and one other set, at every
// position, the last included: a "DC alone" shortcut that stops short of any
// coefficient shows here (random sparse blocks hit such a block about once
// in 100,000).
TEST(jpeg_decode_kernels, idct_gives_stb_sse2_bytes_with_one_coefficient_beside_dc) {
    for (int k = 1; k < 64; ++k)
        for (const short dc : {0, 120, -700})
            for (const short v : {1, -1, 37, -512, 2047}) {
                alignas(16) short block[64] = {};
                block[0] = dc;
                block[k] = v;
                alignas(16) unsigned char want[64];
                stbi__idct_simd(want, 8, block);
                int16_t copy[64];
                std::memcpy(copy, block, sizeof block);
                on_every_simd_path([&](simd_path path) {
                    unsigned char got[64];
                    jpeg_decode_kernels_for(path).idct_row(copy, 1, got, 8);
                    ASSERT_EQ(std::memcmp(got, want, 64), 0) << simd_path_name(path) << " coefficient " << k << " = " << v;
                });
            }
}

TEST(jpeg_decode_kernels, colour_conversion_gives_stb_sse2_bytes) {
    for (int count = 1; count <= 70; ++count) {
        std::vector<unsigned char> y(static_cast<size_t>(count)), cb(y.size()), cr(y.size());
        for (int trial = 0; trial < 40; ++trial) {
            for (int i = 0; i < count; ++i) {
                y[i] = static_cast<unsigned char>(next_random(&kernel_seed));
                cb[i] = static_cast<unsigned char>(next_random(&kernel_seed));
                cr[i] = static_cast<unsigned char>(trial < 2 ? trial * 255 : static_cast<int>(next_random(&kernel_seed)));
            }
            std::vector<unsigned char> want(static_cast<size_t>(count) * 4);
            stbi__YCbCr_to_RGB_simd(want.data(), y.data(), cb.data(), cr.data(), count, 4);
            on_every_simd_path([&](simd_path path) {
                std::vector<unsigned char> got(want.size());
                jpeg_decode_kernels_for(path).ycbcr_row(got.data(), y.data(), cb.data(), cr.data(), count);
                ASSERT_TRUE(got == want) << simd_path_name(path) << " count " << count << " trial " << trial;
            });
        }
    }
}

TEST(jpeg_decode_kernels, upsamplers_give_stb_bytes) {
    for (int w = 1; w <= 80; ++w) {
        std::vector<unsigned char> near(static_cast<size_t>(w)), far(near.size());
        for (int trial = 0; trial < 20; ++trial) {
            for (int i = 0; i < w; ++i) {
                near[i] = static_cast<unsigned char>(trial == 0 ? 255 : next_random(&kernel_seed));
                far[i] = static_cast<unsigned char>(trial == 0 ? 255 : next_random(&kernel_seed));
            }
            std::vector<unsigned char> want_hv(static_cast<size_t>(w) * 2 + 8), want_h(want_hv.size());
            stbi__resample_row_hv_2_simd(want_hv.data(), near.data(), far.data(), w, 2);
            stbi__resample_row_h_2(want_h.data(), near.data(), far.data(), w, 2);
            on_every_simd_path([&](simd_path path) {
                std::vector<unsigned char> hv(want_hv.size()), h(want_h.size());
                jpeg_decode_kernels_for(path).upsample_hv2(hv.data(), near.data(), far.data(), w);
                jpeg_decode_kernels_for(path).upsample_h2(h.data(), near.data(), w);
                ASSERT_TRUE(std::equal(hv.begin(), hv.begin() + 2 * w, want_hv.begin())) << simd_path_name(path) << " w " << w;
                ASSERT_TRUE(std::equal(h.begin(), h.begin() + 2 * w, want_h.begin())) << simd_path_name(path) << " w " << w;
            });
        }
    }
}

#endif

}  // namespace
