// The portable row kernels of the PNG decoder, and the choice of kernels.
#include "png_unfilter_kernels.h"

#include <cstring>

void png_unfilter_portable(int filter, const unsigned char *raw, const unsigned char *prev, unsigned char *out,
                           size_t n, unsigned bpp) {
    switch (filter) {
    case 0:
        std::memcpy(out, raw, n);
        return;
    case 2:
        for (size_t k = 0; k < n; ++k) out[k] = static_cast<unsigned char>(raw[k] + prev[k]);
        return;
    default:
        png_unfilter_span(filter, raw, prev, out, 0, n, bpp);
        return;
    }
}

void png_rgb_to_rgba_portable(const unsigned char *rgb, size_t pixels, unsigned char *rgba) {
    for (size_t i = 0; i < pixels; ++i, rgb += 3, rgba += 4) {
        rgba[0] = rgb[0];
        rgba[1] = rgb[1];
        rgba[2] = rgb[2];
        rgba[3] = 255;
    }
}

namespace {

const png_unfilter_kernels kPortable = {png_unfilter_portable, png_rgb_to_rgba_portable};
#if VELMORA_X86_SIMD
const png_unfilter_kernels kSse2 = {png_unfilter_sse2, png_rgb_to_rgba_sse2};
// AVX2 adds only the spread: the filters' chains are as long as SSE2's.
const png_unfilter_kernels kAvx2 = {png_unfilter_sse2, png_rgb_to_rgba_avx2};
#endif

}  // namespace

const png_unfilter_kernels &png_unfilter_kernels_for(simd_path path) {
    switch (usable_simd_path(path)) {
#if VELMORA_X86_SIMD
    case simd_path::avx2: return kAvx2;
    case simd_path::sse2: return kSse2;
#endif
    default: return kPortable;
    }
}
