// The JPEG decoder's SSE2 kernels: one block's inverse DCT at a time (eight
// columns in the lanes), eight pixels' colour conversion, eight samples of
// upsampling. Same bytes as the portable kernels.
#include "jpeg_decode_kernels.h"

#if VELMORA_X86_SIMD

#include <emmintrin.h>

#include <cstring>

// These macros make jpeg_idct_simd.h build its inverse DCT for 128-bit integer vectors in
// namespace idct_sse2, with JPEG_OP(name) naming the matching _mm_ intrinsic.
#define JPEG_IDCT_NAMESPACE idct_sse2
#define JPEG_IDCT_VEC __m128i
#define JPEG_OP(name) _mm_##name
#define JPEG_SET1_EPI32 _mm_set1_epi32
#define JPEG_SETZERO _mm_setzero_si128
#include "jpeg_idct_simd.h"

namespace {

inline __m128i load(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline void store8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }

// True when every coefficient but the DC is zero.
inline bool dc_only(const __m128i r[8]) {
    // Lane 0 of row 0, the DC, is masked off. Comparing bytes is enough because any nonzero 16-bit
    // lane has a nonzero byte, so a movemask of 0xFFFF means every byte is zero.
    __m128i any = _mm_and_si128(r[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    for (int i = 1; i < 8; ++i) any = _mm_or_si128(any, r[i]);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

// Each block is 64 row-major coefficients that fill an 8 x 8 pixel patch, and each next block
// lands 8 pixels to the right in out.
void jpeg_idct_row_sse2(const int16_t *blocks, int count, uint8_t *out, size_t stride) {
    for (int b = 0; b < count; ++b, blocks += 64, out += 8) {
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = load(blocks + i * 8);
        if (dc_only(r)) {
            const uint8_t v = jpeg_idct::dc_only_pixel(blocks[0]);
            for (int i = 0; i < 8; ++i) std::memset(out + i * stride, v, 8);
            continue;
        }
        __m128i p[4];
        idct_sse2::idct(r, p);
        // Each result register holds two 8-pixel rows. By this order, p[0] gives rows 0-1, p[2]
        // rows 2-3, p[1] rows 4-5 and p[3] rows 6-7.
        const __m128i *order[4] = {&p[0], &p[2], &p[1], &p[3]};
        for (int i = 0; i < 4; ++i) {
            store8(out + (2 * i) * stride, *order[i]);
            store8(out + (2 * i + 1) * stride, _mm_unpackhi_epi64(*order[i], *order[i]));
        }
    }
}

void jpeg_ycbcr_row_sse2(uint8_t *out, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int count) {
    using namespace jpeg_ycbcr;
    // XOR with 0x80 makes chroma signed, and unpacking it above a zero byte makes each 16-bit lane
    // (c - 128) * 256.
    const __m128i signflip = _mm_set1_epi8(-0x80);
    const __m128i cr_r = _mm_set1_epi16(static_cast<short>(kCrToR)), cr_g = _mm_set1_epi16(static_cast<short>(kCrToG));
    const __m128i cb_g = _mm_set1_epi16(static_cast<short>(kCbToG)), cb_b = _mm_set1_epi16(static_cast<short>(kCbToB));
    const __m128i y_bias = _mm_set1_epi8(static_cast<char>(128));
    const __m128i alpha = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 7 < count; i += 8) {
        // With 128 as the low byte, each lane is y * 256 + 128. The logical shift by 4 gives y *
        // 16 + 8, where the 8 rounds the final shift by 4; for example, y = 100 gives 1608.
        const __m128i yw = _mm_unpacklo_epi8(y_bias, load8(y + i));
        const __m128i crw = _mm_unpacklo_epi8(zero, _mm_xor_si128(load8(cr + i), signflip));
        const __m128i cbw = _mm_unpacklo_epi8(zero, _mm_xor_si128(load8(cb + i), signflip));
        const __m128i ys = _mm_srli_epi16(yw, 4);
        // mulhi keeps the product's top 16 bits, so each chroma term is constant * (c - 128) >> 8.
        // For cr = 128 the term is zero, and r = (y * 16 + 8) >> 4 = y.
        const __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cr_r, crw), ys), 4);
        const __m128i g = _mm_srai_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(cb_g, cbw), ys), _mm_mulhi_epi16(crw, cr_g)), 4);
        const __m128i b = _mm_srai_epi16(_mm_add_epi16(ys, _mm_mulhi_epi16(cbw, cb_b)), 4);
        const __m128i rb = _mm_packus_epi16(r, b), ga = _mm_packus_epi16(g, alpha);
        // packus has clamped to 0..255. rb is eight r then eight b bytes and ga is eight g then
        // eight 255s, so these interleaves give r g b a per pixel, pixels 0-3 then 4-7.
        const __m128i t0 = _mm_unpacklo_epi8(rb, ga), t1 = _mm_unpackhi_epi8(rb, ga);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 4), _mm_unpacklo_epi16(t0, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 4 + 16), _mm_unpackhi_epi16(t0, t1));
    }
    for (; i < count; ++i) scalar_pixel(out + i * 4, y[i], cb[i], cr[i]);
}

namespace {

// 3 * near + far for eight samples, as 16-bit lanes.
inline __m128i vertical(const uint8_t *near, const uint8_t *far) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i n = _mm_unpacklo_epi8(load8(near), zero), f = _mm_unpacklo_epi8(load8(far), zero);
    // Each sum is at most 4 * 255 = 1020, so the weighted sums below peak at 4088 and stay within
    // 16 bits.
    return _mm_add_epi16(_mm_add_epi16(n, n), _mm_add_epi16(n, f));
}

// Even and odd outputs (16-bit lanes, already scaled) interleaved into 16 bytes.
inline void store_pairs(uint8_t *out, __m128i even, __m128i odd) {
    const __m128i e = _mm_packus_epi16(even, even), o = _mm_packus_epi16(odd, odd);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(e, o));
}

}  // namespace

void jpeg_upsample_hv2_sse2(uint8_t *out, const uint8_t *near, const uint8_t *far, int w) {
    // The loop needs 1 + 8 <= w - 1, that is w >= 10; narrower rows go wholly to the portable
    // kernel.
    if (w < 10) {
        jpeg_upsample_hv2_portable(out, near, far, w);
        return;
    }
    const __m128i bias = _mm_set1_epi16(8);
    // Each pass finishes input samples i .. i + 7 (outputs 2i .. 2i + 15), reading up to column i
    // + 8. For example, w = 20 runs i = 1 and 9 and stops at 17.
    int i = 1;
    // Samples 1 .. w - 2 have both neighbours.
    for (; i + 8 <= w - 1; i += 8) {
        const __m128i c = vertical(near + i, far + i);
        const __m128i p = vertical(near + i - 1, far + i - 1);
        const __m128i n = vertical(near + i + 1, far + i + 1);
        // c3 + p weights near, far, left near and left far as 9, 3, 3 and 1, which sum to 16, so
        // bias 8 rounds the shift by 4.
        const __m128i c3 = _mm_add_epi16(_mm_add_epi16(c, c), _mm_add_epi16(c, bias));
        store_pairs(out + 2 * i, _mm_srli_epi16(_mm_add_epi16(c3, p), 4), _mm_srli_epi16(_mm_add_epi16(c3, n), 4));
    }
    // The loop does not write sample 0 or any sample from i on; those are left to this call.
    jpeg_upsample_hv2_rest(out, near, far, i, w);
}

void jpeg_upsample_h2_sse2(uint8_t *out, const uint8_t *in, int w) {
    if (w < 10) {
        jpeg_upsample_h2_portable(out, in, w);
        return;
    }
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(2);
    int i = 1;
    for (; i + 8 <= w - 1; i += 8) {
        const __m128i c = _mm_unpacklo_epi8(load8(in + i), zero);
        const __m128i p = _mm_unpacklo_epi8(load8(in + i - 1), zero);
        const __m128i n = _mm_unpacklo_epi8(load8(in + i + 1), zero);
        // Weights 3 and 1 sum to 4, and bias 2 rounds the shift by 2. For example, c = 10 and p =
        // 14 give (30 + 14 + 2) >> 2 = 11.
        const __m128i c3 = _mm_add_epi16(_mm_add_epi16(c, c), _mm_add_epi16(c, bias));
        store_pairs(out + 2 * i, _mm_srli_epi16(_mm_add_epi16(c3, p), 2), _mm_srli_epi16(_mm_add_epi16(c3, n), 2));
    }
    jpeg_upsample_h2_rest(out, in, i, w);
}

#endif
