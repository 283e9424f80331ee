// The facts of the deflate format that the compressor and the inflater
// share: the window, the match lengths, what the length and distance
// symbols stand for, the fixed code, the order of a dynamic block's
// code-length code, and the bit order of Huffman codes.
#ifndef VELMORA_DEFLATE_CONSTANTS_H
#define VELMORA_DEFLATE_CONSTANTS_H

#include <cstddef>
#include <cstdint>

// How far back a match may reach.
inline constexpr size_t kDeflateWindow = 32768;

// The shortest and the longest match.
inline constexpr unsigned kDeflateMinMatch = 3;
inline constexpr unsigned kDeflateMaxMatch = 258;

// Length symbols 257 to 285: the shortest length each stands for and the
// extra bits that add to it (285 is 258 alone).
inline constexpr unsigned kDeflateLengthSymbols = 29;
inline constexpr uint16_t kDeflateLengthBase[kDeflateLengthSymbols] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kDeflateLengthExtra[kDeflateLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance symbols 0 to 29, likewise.
inline constexpr unsigned kDeflateDistanceSymbols = 30;
inline constexpr uint16_t kDeflateDistanceBase[kDeflateDistanceSymbols] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDeflateDistanceExtra[kDeflateDistanceSymbols] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed code: the length of literal/length symbol 0 to 287's code, and
// of every distance code.
constexpr unsigned deflate_fixed_length(unsigned symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr unsigned kDeflateFixedDistanceLength = 5;

// The order in which a dynamic block gives the lengths of its code-length
// code.
inline constexpr uint8_t kDeflateCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A Huffman code of `bits` bits as the stream holds it: the stream is read
// from each byte's low bit, a code from its most significant bit, so the
// code's bits come reversed.
constexpr unsigned deflate_reverse_bits(unsigned code, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
    return r;
}

#endif
