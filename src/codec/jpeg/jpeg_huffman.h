// The JPEG decoder's Huffman tables: a DHT definition's codes in the
// reference's canonical assignment, looked up kFastBits bits at a time
// through tables that give a symbol, a symbol with its extra bits (DC: the
// difference; AC: run and value) or, for AC, two coefficients at once.
#ifndef VELMORA_JPEG_HUFFMAN_H
#define VELMORA_JPEG_HUFFMAN_H

#include <cstdint>

#include "jpeg_bits.h"

namespace jpeg_decoding {

constexpr int kFastBits = 10;

// A lookahead entry of kFastBits bits: the bits it uses (low byte), its
// kind, and for a coefficient its zero run and value.
enum : uint32_t { kCoefficient = 0, kEndOfBlock = 1, kSymbolOnly = 2, kLongCode = 3 };
inline uint32_t entry_length(uint32_t e) { return e & 0xFF; }
inline uint32_t entry_kind(uint32_t e) { return (e >> 8) & 3; }
inline int entry_run(uint32_t e) { return static_cast<int>((e >> 10) & 15); }
inline int entry_value(uint32_t e) { return static_cast<int16_t>(static_cast<uint16_t>(e >> 16)); }

// An AC lookahead entry that holds up to two coefficients (or one followed by
// the end of the block) when their codes and extra bits all fit in the
// lookahead: the bits used, whether it pairs at all, whether the block ends,
// the first one's run, the second one's position (both from the current
// position), the advance, and the two values. An entry of one coefficient
// repeats it as the second, so that both writes can always be done.
inline int pair_length(uint64_t e) { return static_cast<int>(e & 0xFF); }
inline bool pair_usable(uint64_t e) { return (e & 0x100) != 0; }
inline bool pair_ends_block(uint64_t e) { return (e & 0x200) != 0; }
inline int pair_first(uint64_t e) { return static_cast<int>((e >> 16) & 15); }
inline int pair_second(uint64_t e) { return static_cast<int>((e >> 20) & 31); }
inline int pair_advance(uint64_t e) { return static_cast<int>((e >> 25) & 63); }
inline int pair_value1(uint64_t e) { return static_cast<int16_t>(static_cast<uint16_t>(e >> 32)); }
inline int pair_value2(uint64_t e) { return static_cast<int16_t>(static_cast<uint16_t>(e >> 48)); }

// A Huffman table in the reference's canonical code assignment.
struct huffman_table {
    uint64_t pairs[1 << kFastBits];   // AC only: two coefficients at once
    uint32_t fast[1 << kFastBits];    // symbol and extra bits at once (DC: the difference; AC: run and value)
    uint16_t symbol[1 << kFastBits];  // symbol << 8 | code length; 0 for longer codes
    uint32_t limit[18];               // codes of length l are below limit[l]
    int delta[17];                    // code of length l + delta[l] = index into values
    uint8_t values[256];
};

// The check of a definition's code counts (n codes in all): false where the
// reference's table builder fails ("bad code lengths"), and for a table of
// 256 codes whose last one fits the reference's lookahead, which marks "no
// code here" with entry 255 and so cannot find it.
bool huffman_counts_usable(const uint8_t counts[16], int n);

// Builds the table of a definition huffman_counts_usable accepted: `counts`
// codes per length 1..16, `values` their n symbols; `ac` for an AC table.
void build_huffman(const uint8_t counts[16], const uint8_t *values, int n, bool ac, huffman_table *t);

// The next kFastBits bits, the index into the lookahead tables.
inline uint32_t peek_fast(const bit_cursor &cursor) {
    return static_cast<uint32_t>(cursor.buffer >> (64 - kFastBits));
}

// Decodes a code longer than the lookahead; -1 where no code matches.
inline int decode_long(bit_cursor &cursor, const huffman_table &t) {
    const uint32_t top = static_cast<uint32_t>(cursor.buffer >> 48);
    for (int l = kFastBits + 1; l <= 16; ++l) {
        const uint32_t code = top >> (16 - l);
        if (code < t.limit[l]) {
            consume(cursor, l);
            return t.values[static_cast<int>(code) + t.delta[l]];
        }
    }
    return -1;
}

// One symbol; at least 16 bits available.
inline int decode_symbol(bit_cursor &cursor, const huffman_table &t) {
    const uint32_t e = t.symbol[peek_fast(cursor)];
    if (e) {
        consume(cursor, static_cast<int>(e & 0xFF));
        return static_cast<int>(e >> 8);
    }
    return decode_long(cursor, t);
}

}  // namespace jpeg_decoding

#endif
