#include "jpeg_huffman.h"

#include <cstring>

namespace jpeg_decoding {

namespace {

constexpr int kReferenceFastBits = 9;  // the reference's lookahead

inline uint32_t make_entry(uint32_t length, uint32_t kind, int run, int value) {
    return length | kind << 8 | static_cast<uint32_t>(run) << 10 | static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
}

// The code lengths' check of the reference's table builder: false where it
// fails ("bad code lengths"). Fills the canonical codes when `codes` is set.
bool assign_codes(const uint8_t counts[16], uint8_t sizes[257], uint16_t *codes, uint32_t limit[18], int delta[17]) {
    int k = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < counts[i]; ++j) sizes[k++] = static_cast<uint8_t>(i + 1);
    sizes[k] = 0;
    unsigned code = 0;
    k = 0;
    for (int j = 1; j <= 16; ++j) {
        delta[j] = k - static_cast<int>(code);
        if (sizes[k] == j) {
            while (sizes[k] == j) {
                if (codes) codes[k] = static_cast<uint16_t>(code);
                ++k;
                ++code;
            }
            if (code - 1 >= (1u << j)) return false;
        }
        limit[j] = code;
        code <<= 1;
    }
    limit[17] = 0xFFFFFFFFu;
    return true;
}

// The lookahead entries of the codes no longer than kFastBits: the symbol
// and, where the value's extra bits fit too, the whole coefficient.
void fill_lookahead(const uint8_t *sizes, const uint16_t *codes, const uint8_t *values, int n, bool ac,
                    huffman_table *t) {
    for (uint32_t &e : t->fast) e = make_entry(0, kLongCode, 0, 0);
    std::memset(t->symbol, 0, sizeof t->symbol);
    for (int i = 0; i < n; ++i) {
        const int len = sizes[i];
        if (len > kFastBits) continue;
        const int spare = kFastBits - len;
        const int first = codes[i] << spare;
        const int v = values[i];
        for (int j = 0; j < (1 << spare); ++j) {
            const int index = first + j;
            t->symbol[index] = static_cast<uint16_t>(v << 8 | len);
            const int magnitude = ac ? (v & 15) : v;
            uint32_t e;
            if (ac && magnitude == 0)
                e = make_entry(static_cast<uint32_t>(len), v == 0xF0 ? kSymbolOnly : kEndOfBlock, 0, 0);
            else if (!ac && magnitude == 0)
                e = make_entry(static_cast<uint32_t>(len), kCoefficient, 0, 0);
            else if (magnitude <= 15 && len + magnitude <= kFastBits) {
                const int extra = (j >> (spare - magnitude)) & ((1 << magnitude) - 1);
                e = make_entry(static_cast<uint32_t>(len + magnitude), kCoefficient, ac ? v >> 4 : 0,
                               extend(extra, magnitude));
            } else
                e = make_entry(static_cast<uint32_t>(len), kSymbolOnly, 0, 0);
            t->fast[index] = e;
        }
    }
}

// The AC pair entries, from the lookahead entries: a coefficient and what
// the bits after it hold, where both fit.
void fill_pairs(huffman_table *t) {
    for (int index = 0; index < (1 << kFastBits); ++index) {
        const uint32_t first = t->fast[index];
        t->pairs[index] = 0;
        if (entry_kind(first) != kCoefficient) continue;
        const int len1 = static_cast<int>(entry_length(first)), run1 = entry_run(first);
        const uint32_t second = t->fast[(index << len1) & ((1 << kFastBits) - 1)];
        const int len2 = static_cast<int>(entry_length(second));
        const bool fits = len2 >= 1 && len1 + len2 <= kFastBits;
        uint64_t length = static_cast<uint64_t>(len1), flags = 0x100, second_at = static_cast<uint64_t>(run1);
        uint64_t advance = static_cast<uint64_t>(run1 + 1), value2 = static_cast<uint16_t>(entry_value(first));
        if (fits && entry_kind(second) == kCoefficient) {
            length += static_cast<uint64_t>(len2);
            second_at = static_cast<uint64_t>(run1 + 1 + entry_run(second));
            advance = second_at + 1;
            value2 = static_cast<uint16_t>(entry_value(second));
        } else if (fits && entry_kind(second) == kEndOfBlock) {
            // Counts the end of block as a position, so that a first
            // coefficient landing on the last one leaves the code unread.
            length += static_cast<uint64_t>(len2);
            flags |= 0x200;
            advance = static_cast<uint64_t>(run1 + 2);
        }
        t->pairs[index] = length | flags | static_cast<uint64_t>(run1) << 16 | second_at << 20 | advance << 25 |
                          static_cast<uint64_t>(static_cast<uint16_t>(entry_value(first))) << 32 | value2 << 48;
    }
}

}  // namespace

bool huffman_counts_usable(const uint8_t counts[16], int n) {
    uint8_t sizes[257];
    uint32_t limit[18];
    int delta[17];
    if (!assign_codes(counts, sizes, nullptr, limit, delta)) return false;
    return !(n == 256 && sizes[255] <= kReferenceFastBits);
}

void build_huffman(const uint8_t counts[16], const uint8_t *values, int n, bool ac, huffman_table *t) {
    uint8_t sizes[257];
    uint16_t codes[256];
    assign_codes(counts, sizes, codes, t->limit, t->delta);  // checked when the table was read
    std::memcpy(t->values, values, static_cast<size_t>(n));
    fill_lookahead(sizes, codes, values, n, ac, t);
    if (ac) fill_pairs(t);
}

}  // namespace jpeg_decoding
