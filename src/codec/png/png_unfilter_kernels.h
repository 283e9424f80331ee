// Row kernels of the PNG decoder: undoing the five row filters, and spreading
// RGB pixels to RGBA. One set per instruction set; all give the same bytes.
#ifndef VELMORA_PNG_UNFILTER_KERNELS_H
#define VELMORA_PNG_UNFILTER_KERNELS_H

#include <cstddef>

#include "cpu_features.h"
#include "png_format.h"

// Undoes filter `filter` (0 none, 1 sub, 2 up, 3 average, 4 Paeth; the caller
// has refused others) on the n filtered bytes `raw`, writing the row to
// `out`. `prev` is the row above, already unfiltered (all zeros for a pass's
// first row, which makes the filters what stb uses there); `bpp` is the
// filter's byte step (1 to 8). `out` may be neither `raw` nor `prev`.
typedef void png_unfilter_fn(int filter, const unsigned char *raw, const unsigned char *prev, unsigned char *out,
                             size_t n, unsigned bpp);

// Writes `pixels` RGB pixels as RGBA with alpha 255.
typedef void png_rgb_to_rgba_fn(const unsigned char *rgb, size_t pixels, unsigned char *rgba);

struct png_unfilter_kernels {
    png_unfilter_fn *unfilter;
    png_rgb_to_rgba_fn *rgb_to_rgba;
};

// The kernels of usable_simd_path(path).
const png_unfilter_kernels &png_unfilter_kernels_for(simd_path path);

void png_unfilter_portable(int filter, const unsigned char *raw, const unsigned char *prev, unsigned char *out,
                           size_t n, unsigned bpp);
void png_rgb_to_rgba_portable(const unsigned char *rgb, size_t pixels, unsigned char *rgba);

#if VELMORA_X86_SIMD
void png_unfilter_sse2(int filter, const unsigned char *raw, const unsigned char *prev, unsigned char *out,
                       size_t n, unsigned bpp);
void png_rgb_to_rgba_sse2(const unsigned char *rgb, size_t pixels, unsigned char *rgba);
// Only on CPUs with AVX2.
void png_rgb_to_rgba_avx2(const unsigned char *rgb, size_t pixels, unsigned char *rgba);
#endif

// Undoes filter `filter` on bytes [from, n) one at a time; bytes before
// `from` of `out` are already done. Shared by every kernel set.
inline void png_unfilter_span(int filter, const unsigned char *raw, const unsigned char *prev, unsigned char *out,
                              size_t from, size_t n, unsigned bpp) {
    for (size_t k = from; k < n; ++k) {
        const unsigned char a = k >= bpp ? out[k - bpp] : 0, b = prev[k], c = k >= bpp ? prev[k - bpp] : 0;
        unsigned char pred;
        switch (filter) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = static_cast<unsigned char>((a + b) >> 1); break;
        case 4: pred = png_paeth(a, b, c); break;
        default: pred = 0; break;
        }
        out[k] = static_cast<unsigned char>(raw[k] + pred);
    }
}

#endif
