// The JPEG decoder's AVX2 kernels: two blocks' inverse DCT at once (one per
// 128-bit half), sixteen pixels' colour conversion, sixteen samples of
// upsampling. Same bytes as the portable kernels. Built with -mavx2.
#include "jpeg_decode_kernels.h"

#if VELMORA_X86_SIMD

#include <immintrin.h>

#include <cstring>

// Parameters read by the inverse DCT header included next: the namespace it lands in, the 256-bit
// lane type, the _mm256_ intrinsic prefix, and the splat and zero helpers.
#define JPEG_IDCT_NAMESPACE idct_avx2
#define JPEG_IDCT_VEC __m256i
#define JPEG_OP(name) _mm256_##name
#define JPEG_SET1_EPI32 _mm256_set1_epi32
#define JPEG_SETZERO _mm256_setzero_si256
#include "jpeg_idct_simd.h"

namespace {

// load reads eight coefficients, one block row of 16 bytes; load8 fills only the low eight bytes
// and zeroes the rest; load16 reads sixteen bytes.
inline __m128i load(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }

// Masks out coefficient 0 and ORs in the other three groups of sixteen, so testz is true exactly
// when all 63 AC coefficients are zero.
inline bool dc_only(const int16_t *block) {
    __m256i any = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(block)),
                                   _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    for (int i = 1; i < 4; ++i) any = _mm256_or_si256(any, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 16 * i)));
    return _mm256_testz_si256(any, any) != 0;
}

inline void fill(uint8_t *out, size_t stride, uint8_t v) {
    for (int i = 0; i < 8; ++i) std::memset(out + i * stride, v, 8);
}

// Blocks a and b into the 8 x 8 pixels at out_a and out_b.
inline void idct_pair(const int16_t *a, const int16_t *b, uint8_t *out_a, uint8_t *out_b, size_t stride) {
    __m256i r[8];
    // Row i of block a goes in the low 128-bit half and row i of block b in the high half, so one
    // pass transforms both blocks.
    for (int i = 0; i < 8; ++i) r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(load(a + i * 8)), load(b + i * 8), 1);
    __m256i p[4];
    idct_avx2::idct(r, p);
    // The stores below send order[i] to pixel rows 2i and 2i + 1, which makes p[0] rows 0–1, p[2]
    // rows 2–3, p[1] rows 4–5 and p[3] rows 6–7; each half holds two rows of eight bytes.
    const __m256i *order[4] = {&p[0], &p[2], &p[1], &p[3]};
    for (int i = 0; i < 4; ++i) {
        const __m128i lo = _mm256_castsi256_si128(*order[i]), hi = _mm256_extracti128_si256(*order[i], 1);
        store8(out_a + (2 * i) * stride, lo);
        store8(out_a + (2 * i + 1) * stride, _mm_unpackhi_epi64(lo, lo));
        // out_b is null when idct_one passes one block as both inputs and only the low half is
        // wanted.
        if (out_b) {
            store8(out_b + (2 * i) * stride, hi);
            store8(out_b + (2 * i + 1) * stride, _mm_unpackhi_epi64(hi, hi));
        }
    }
}

inline void idct_one(const int16_t *block, uint8_t *out, size_t stride) {
    if (dc_only(block))
        fill(out, stride, jpeg_idct::dc_only_pixel(block[0]));
    else
        idct_pair(block, block, out, nullptr, stride);
}

}  // namespace

// Works in pairs, advancing 128 coefficients and 16 output bytes each time. When both blocks are
// flat, both are filled with dc_only_pixel. When only one is flat, each block goes through
// idct_one, so the flat one is still filled. An odd count leaves one block for the final idct_one.
void jpeg_idct_row_avx2(const int16_t *blocks, int count, uint8_t *out, size_t stride) {
    int b = 0;
    for (; b + 1 < count; b += 2, blocks += 128, out += 16) {
        const bool first_flat = dc_only(blocks), second_flat = dc_only(blocks + 64);
        if (first_flat && second_flat) {
            fill(out, stride, jpeg_idct::dc_only_pixel(blocks[0]));
            fill(out + 8, stride, jpeg_idct::dc_only_pixel(blocks[64]));
        } else if (first_flat || second_flat) {
            idct_one(blocks, out, stride);
            idct_one(blocks + 64, out + 8, stride);
        } else {
            idct_pair(blocks, blocks + 64, out, out + 8, stride);
        }
    }
    if (b < count) idct_one(blocks, out, stride);
}

void jpeg_ycbcr_row_avx2(uint8_t *out, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int count) {
    using namespace jpeg_ycbcr;
    const __m256i cr_r = _mm256_set1_epi16(static_cast<short>(kCrToR)), cr_g = _mm256_set1_epi16(static_cast<short>(kCrToG));
    const __m256i cb_g = _mm256_set1_epi16(static_cast<short>(kCbToG)), cb_b = _mm256_set1_epi16(static_cast<short>(kCbToB));
    const __m256i chroma_bias = _mm256_set1_epi16(128), luma_bias = _mm256_set1_epi16(8);
    const __m256i alpha = _mm256_set1_epi16(255);
    int i = 0;
    // Sixteen pixels at a time; the tail of eight uses the same lanes.
    auto convert = [&](const __m256i yv, const __m256i cbv, const __m256i crv, __m256i &lo, __m256i &hi) {
        // Matches vector_pixel lane for lane. For example, y = 100 and cr = 228 give ys = 1608 and
        // crw = 25600. mulhi(5743, 25600) is 2243, so r = (1608 + 2243) >> 4 = 240.
        const __m256i ys = _mm256_add_epi16(_mm256_slli_epi16(yv, 4), luma_bias);
        const __m256i crw = _mm256_slli_epi16(_mm256_sub_epi16(crv, chroma_bias), 8);
        const __m256i cbw = _mm256_slli_epi16(_mm256_sub_epi16(cbv, chroma_bias), 8);
        const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cr_r, crw), ys), 4);
        const __m256i g = _mm256_srai_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cb_g, cbw), ys), _mm256_mulhi_epi16(crw, cr_g)), 4);
        const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(ys, _mm256_mulhi_epi16(cbw, cb_b)), 4);
        // packus saturates to 0..255 as clamp_byte does, within each 128-bit half. The unpacks
        // then build r g b a quads, and the permutes put pixels 0–7 in lo and 8–15 in hi.
        const __m256i rb = _mm256_packus_epi16(r, b), ga = _mm256_packus_epi16(g, alpha);
        const __m256i t0 = _mm256_unpacklo_epi8(rb, ga), t1 = _mm256_unpackhi_epi8(rb, ga);
        const __m256i o0 = _mm256_unpacklo_epi16(t0, t1), o1 = _mm256_unpackhi_epi16(t0, t1);
        lo = _mm256_permute2x128_si256(o0, o1, 0x20);
        hi = _mm256_permute2x128_si256(o0, o1, 0x31);
    };
    for (; i + 15 < count; i += 16) {
        __m256i lo, hi;
        convert(_mm256_cvtepu8_epi16(load16(y + i)), _mm256_cvtepu8_epi16(load16(cb + i)),
                _mm256_cvtepu8_epi16(load16(cr + i)), lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i * 4), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i * 4 + 32), hi);
    }
    // Eight leftover pixels are zero-extended into the low half only, so lo alone holds their 32
    // bytes. This matches the portable kernel, which uses the vector formula for count & ~7
    // pixels.
    if (i + 7 < count) {
        __m256i lo, hi;
        convert(_mm256_cvtepu8_epi16(load8(y + i)), _mm256_cvtepu8_epi16(load8(cb + i)),
                _mm256_cvtepu8_epi16(load8(cr + i)), lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i * 4), lo);
        i += 8;
    }
    // The last count % 8 pixels use the 32-bit scalar formula.
    for (; i < count; ++i) scalar_pixel(out + i * 4, y[i], cb[i], cr[i]);
}

namespace {

inline __m256i widen16(const uint8_t *p) { return _mm256_cvtepu8_epi16(load16(p)); }

// Gives 3 * near + far, at most 1020, which fits a 16-bit lane.
inline __m256i vertical(const uint8_t *near, const uint8_t *far) {
    const __m256i n = widen16(near), f = widen16(far);
    return _mm256_add_epi16(_mm256_add_epi16(n, n), _mm256_add_epi16(n, f));
}

// Sixteen even and sixteen odd outputs interleaved into 32 bytes.
inline void store_pairs(uint8_t *out, __m256i even, __m256i odd) {
    const __m256i e = _mm256_packus_epi16(even, even), o = _mm256_packus_epi16(odd, odd);
    // Lane halves: e = (e0..7 e0..7 | e8..15 e8..15); interleave within each half.
    const __m256i pairs = _mm256_unpacklo_epi8(e, o);  // (e0 o0 .. e7 o7 | e8 o8 .. e15 o15)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pairs);
}

}  // namespace

void jpeg_upsample_hv2_avx2(uint8_t *out, const uint8_t *near, const uint8_t *far, int w) {
    // The loop needs columns 1..16 plus a right neighbour, that is i + 16 <= w - 1 with i = 1. So
    // widths below 18 go entirely to the portable kernel.
    if (w < 18) {
        jpeg_upsample_hv2_portable(out, near, far, w);
        return;
    }
    const __m256i bias = _mm256_set1_epi16(8);
    // Column 0 has no left neighbour, so vector groups start at 1. jpeg_upsample_hv2_rest finishes
    // from i to w - 2 and writes both edges.
    int i = 1;
    for (; i + 16 <= w - 1; i += 16) {
        const __m256i c = vertical(near + i, far + i);
        const __m256i p = vertical(near + i - 1, far + i - 1);
        const __m256i n = vertical(near + i + 1, far + i + 1);
        // c3 = 3c + 8, so the even output is (3c + p + 8) >> 4, the rest's formula. Its largest
        // value is 4088, so the logical shift is exact.
        const __m256i c3 = _mm256_add_epi16(_mm256_add_epi16(c, c), _mm256_add_epi16(c, bias));
        store_pairs(out + 2 * i, _mm256_srli_epi16(_mm256_add_epi16(c3, p), 4),
                    _mm256_srli_epi16(_mm256_add_epi16(c3, n), 4));
    }
    jpeg_upsample_hv2_rest(out, near, far, i, w);
}

void jpeg_upsample_h2_avx2(uint8_t *out, const uint8_t *in, int w) {
    if (w < 18) {
        jpeg_upsample_h2_portable(out, in, w);
        return;
    }
    // Same layout as hv2 with one row: c3 = 3c + 2, and the outputs are (c3 + left) >> 2 and (c3 +
    // right) >> 2.
    const __m256i bias = _mm256_set1_epi16(2);
    int i = 1;
    for (; i + 16 <= w - 1; i += 16) {
        const __m256i c = widen16(in + i), p = widen16(in + i - 1), n = widen16(in + i + 1);
        const __m256i c3 = _mm256_add_epi16(_mm256_add_epi16(c, c), _mm256_add_epi16(c, bias));
        store_pairs(out + 2 * i, _mm256_srli_epi16(_mm256_add_epi16(c3, p), 2),
                    _mm256_srli_epi16(_mm256_add_epi16(c3, n), 2));
    }
    // Finishes the columns the vector loop left and the two edge pairs.
    jpeg_upsample_h2_rest(out, in, i, w);
}

#endif
