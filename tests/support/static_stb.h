// The system's stb_image compiled into this test program as static
// functions, so that its kernels and failure reason are reachable and the
// library's own build of it is untouched. Include it in one translation unit
// of a program only.
#ifndef VELMORA_STATIC_STB_H
#define VELMORA_STATIC_STB_H

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The bytes to match are those of stb's x86 (SSE2) kernels. Its NEON IDCT
// (ARM64) gives them too, except where coefficients beyond any real file's
// range (a damaged quantization table) overflow its 16-bit sums, which it
// wraps otherwise: a test on such blocks has no reference there and runs on
// x86 only.
#if defined(STBI_NEON)
#define SKIP_WITH_STB_NEON() GTEST_SKIP() << "stb's NEON IDCT wraps overflowing sums otherwise than its SSE2 one"
#else
#define SKIP_WITH_STB_NEON() (void)0
#endif

#endif
