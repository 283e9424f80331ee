// The inflater's Huffman lookup tables: a deflate code description turned
// into entries that give, for the next bits of the stream, what they mean
// (literal, length or distance with its extra bits, end of block) and how
// many bits that takes; the fixed codes' tables, built once.
#ifndef VELMORA_INFLATE_TABLES_H
#define VELMORA_INFLATE_TABLES_H

#include <cstddef>
#include <cstdint>

namespace inflating {

// Table entries: bits 0-5 all the bits the entry takes (the code and, for a
// length or distance, its extra bits; for a subtable link, the primary
// bits), 8-11 the kind, 12-15 the code's own bits (for a link, the
// subtable's index bits), 16-31 the value (literal byte, base length or
// distance, subtable start). A shift by the whole entry takes its bits: the
// processor uses only the count's low six bits.
enum : uint32_t { kLiteral = 0, kValue = 1, kEnd = 2, kLink = 3, kBad = 4, kUndefinedDistance = 5, kNoLength = 6 };

constexpr uint32_t make_entry(uint32_t kind, uint32_t bits, uint32_t extra, uint32_t value) {
    return value << 16 | bits << 12 | kind << 8 | (bits + extra);
}
inline uint32_t entry_total(uint32_t e) { return e & 63; }
inline uint32_t entry_code_bits(uint32_t e) { return (e >> 12) & 15; }
inline uint32_t entry_kind(uint32_t e) { return (e >> 8) & 15; }
inline uint32_t entry_value(uint32_t e) { return e >> 16; }

// The extra bits' value of a length or distance entry, from the buffer as it
// was before the entry was taken.
inline uint32_t entry_extra_value(uint32_t e, uint64_t buffer) {
    return static_cast<uint32_t>((buffer & ((1ull << entry_total(e)) - 1)) >> entry_code_bits(e));
}

constexpr uint32_t kBadEntry = make_entry(kBad, 0, 0, 0);

// The most bits a primary table looks up; a code no longer than that gets a
// table only as long as its longest code, so that building one costs what
// the block's own code description does.
constexpr unsigned kLitBits = 11, kDistBits = 8, kCodeLengthBits = 7;
// Primary table plus a subtable of 2^(15 - primary bits) entries for each
// code longer than the primary bits (a bound on the distinct prefixes).
constexpr size_t kLitEntries = (1u << kLitBits) + 288 * (1u << (15 - kLitBits));
constexpr size_t kDistEntries = (1u << kDistBits) + 32 * (1u << (15 - kDistBits));

enum class alphabet { literal_length, distance, code_length };

// Fills a lookup table for the canonical code of `lengths` (n symbols, 0 =
// unused), whose primary part looks up the longest code's bits or
// `most_bits`, whichever is fewer. Returns the primary bits, or 0 where stb's
// table builder fails: more codes of a length than it has room for, or an
// over-subscribed code. An incomplete code is taken; its unused bit patterns
// read as kBad.
unsigned build_table(const uint8_t *lengths, unsigned n, alphabet a, unsigned most_bits, uint32_t *table);

// A table ready for lookups: its entries and the mask of its primary bits.
struct code_table {
    const uint32_t *entries;
    uint32_t mask;
    unsigned primary_bits;
};

// The fixed codes' tables, built once.
struct fixed_tables {
    uint32_t lit[1u << 9], dist[1u << 5];
    code_table lit_table, dist_table;
};
const fixed_tables &fixed_codes();

// The entry for the bits at the bottom of `buffer`: from the primary table,
// or from the subtable a link there points to.
inline uint32_t lookup(const code_table &t, uint64_t buffer) {
    const uint32_t e = t.entries[buffer & t.mask];
    if (entry_kind(e) != kLink) return e;
    return t.entries[entry_value(e) + ((buffer >> t.primary_bits) & ((1u << entry_code_bits(e)) - 1))];
}

}  // namespace inflating

#endif
