// The zigzag order in which a JPEG file stores a block's 64 coefficients,
// written once for the writer and the decoder.
#ifndef VELMORA_JPEG_ZIGZAG_H
#define VELMORA_JPEG_ZIGZAG_H

#include <cstdint>

// Zigzag position -> natural (row-major) position, padded with 63s as
// stb_image pads it for runs past the end of a block (only progressive
// scans rely on the padding).
inline constexpr uint8_t kJpegDezigzag[64 + 15] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

#endif
