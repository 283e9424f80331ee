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

#endif
