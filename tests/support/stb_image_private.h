// A private copy of stb_image for the one test file that includes this: its
// kernels and failure reason become reachable (static, so the library's own
// copy is untouched). Include it in one translation unit of a program only.
#ifndef VELMORA_STB_IMAGE_PRIVATE_H
#define VELMORA_STB_IMAGE_PRIVATE_H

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
