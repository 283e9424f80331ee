/*
 * Builds the two-level lookup tables the inflater decodes with. build_table counts code lengths to
 * assign canonical codes and reject over-subscribed ones. It then writes each symbol's entry, made
 * by symbol_entry, at every primary index whose low bits match the symbol's bit-reversed code. A
 * code longer than the primary bits goes instead into a subtable reached through a link made by
 * make_link. fixed_codes runs build_table once for the fixed literal/length and distance lengths
 * and keeps the result in a function-local static.
 */
#include "inflate_tables.h"

#include <cstring>

#include "deflate_constants.h"

namespace inflating {

namespace {

// Gives a symbol an entry of its alphabet's kind; bits is the code length, and a length or
// distance entry's total also counts its extra bits.
uint32_t symbol_entry(alphabet a, unsigned symbol, unsigned bits) {
    switch (a) {
    case alphabet::literal_length:
        if (symbol < 256) return make_entry(kLiteral, bits, 0, symbol);
        if (symbol == 256) return make_entry(kEnd, bits, 0, 0);
        if (symbol < 257 + kDeflateLengthSymbols)
            return make_entry(kValue, bits, kDeflateLengthExtra[symbol - 257], kDeflateLengthBase[symbol - 257]);
        return make_entry(kNoLength, bits, 0, 0);  // 286 and 287: stb reads them as empty matches; left to it
    case alphabet::distance:
        if (symbol < kDeflateDistanceSymbols)
            return make_entry(kValue, bits, kDeflateDistanceExtra[symbol], kDeflateDistanceBase[symbol]);
        return make_entry(kUndefinedDistance, bits, 0, 0);  // 30 and 31: left to stb
    case alphabet::code_length:
        return make_entry(kLiteral, bits, 0, symbol);
    }
    return kBadEntry;
}

uint32_t make_link(unsigned primary_bits, unsigned sub_bits, unsigned start) {
    // The link's total is the primary bits, and its code-bits field holds the subtable's index
    // bits, which lookup uses to index the subtable.
    return start << 16 | sub_bits << 12 | kLink << 8 | primary_bits;
}

}  // namespace

unsigned build_table(const uint8_t *lengths, unsigned n, alphabet a, unsigned most_bits, uint32_t *table) {
    unsigned count[16] = {0};
    for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
    // Length 0 marks an unused symbol, so it must not use up code space.
    count[0] = 0;
    unsigned next[16] = {0}, code = 0, longest = 0;
    for (unsigned len = 1; len < 16; ++len) {
        if (count[len] > (1u << len)) return 0;
        next[len] = code;
        code += count[len];
        // For lengths {2,1,3,3} the first codes are 0 at length 1, 2 at length 2 and 6 at length
        // 3; a last code at or past 2^len means the lengths are over-subscribed.
        if (count[len] && code - 1 >= (1u << len)) return 0;
        code <<= 1;
        if (count[len]) longest = len;
    }
    // With no codes at all, one primary bit gives a two-entry table of bad entries.
    const unsigned primary_bits = longest == 0 ? 1 : longest < most_bits ? longest : most_bits;
    const unsigned primary_size = 1u << primary_bits;
    for (unsigned j = 0; j < primary_size; ++j) table[j] = kBadEntry;
    const unsigned sub_bits = longest > primary_bits ? longest - primary_bits : 0;
    const unsigned sub_size = 1u << sub_bits;
    unsigned next_sub = primary_size;
    for (unsigned symbol = 0; symbol < n; ++symbol) {
        const unsigned len = lengths[symbol];
        if (!len) continue;
        // Deflate sends codes high bit first, but the buffer is read low bit first, so the table
        // is indexed by the reversed code: code 2 of length 2 becomes 1, filling indices 1 and 5
        // of an 8-entry table.
        const unsigned reversed = deflate_reverse_bits(next[len]++, len);
        const uint32_t e = symbol_entry(a, symbol, len);
        if (len <= primary_bits) {
            for (unsigned j = reversed; j < primary_size; j += 1u << len) table[j] = e;
            continue;
        }
        const unsigned prefix = reversed & (primary_size - 1);
        if (entry_kind(table[prefix]) != kLink) {
            // Every subtable is sized for the longest code, and long codes that share a primary
            // prefix share one subtable.
            table[prefix] = make_link(primary_bits, sub_bits, next_sub);
            for (unsigned j = 0; j < sub_size; ++j) table[next_sub + j] = kBadEntry;
            next_sub += sub_size;
        }
        const unsigned start = entry_value(table[prefix]);
        // Entries repeat every 2^(len - primary bits), so the subtable bits beyond this code's
        // length do not matter.
        for (unsigned j = reversed >> primary_bits; j < sub_size; j += 1u << (len - primary_bits))
            table[start + j] = e;
    }
    return primary_bits;
}

const fixed_tables &fixed_codes() {
    // Built on the first call; a function-local static is initialized only once, even with
    // concurrent callers.
    static const fixed_tables tables = [] {
        fixed_tables t;
        uint8_t lengths[288];
        for (unsigned symbol = 0; symbol < 288; ++symbol)
            lengths[symbol] = static_cast<uint8_t>(deflate_fixed_length(symbol));
        uint8_t distances[32];
        std::memset(distances, kDeflateFixedDistanceLength, 32);
        const unsigned lit_bits = build_table(lengths, 288, alphabet::literal_length, kLitBits, t.lit);
        const unsigned dist_bits = build_table(distances, 32, alphabet::distance, kDistBits, t.dist);
        t.lit_table = {t.lit, (1u << lit_bits) - 1, lit_bits};
        t.dist_table = {t.dist, (1u << dist_bits) - 1, dist_bits};
        return t;
    }();
    return tables;
}

}  // namespace inflating
