#include "inflate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "deflate_constants.h"
#include "inflate_tables.h"

using namespace inflating;

namespace {

constexpr size_t kHistory = kDeflateWindow;
constexpr size_t kChunk = 64 * 1024;             // output collected between hand-outs
constexpr size_t kWindow = kHistory + kChunk + kDeflateMaxMatch + 64;  // room for a match and its overshoot

inline uint64_t load64le(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Reads the stream's bits, low bit first, across the pieces, which it asks
// for one at a time and never goes back to. Past the last piece it reads
// zeros and counts them, so a stream that needs them fails.
struct bit_reader {
    inflate_source_fn *source;
    void *context;
    bool exhausted = false;   // the source has no more pieces
    size_t piece_start = 0;   // stream offset of the current piece's first byte
    const unsigned char *piece_data = nullptr, *in = nullptr, *in_end = nullptr;
    size_t overrun = 0;       // zero bytes read past the end
    uint64_t buffer = 0;      // bits not yet taken, low bit next; holds `bits` valid bits
    unsigned bits = 0;
    unsigned char pending[8];  // whole bytes taken back from the buffer at a stored block
    unsigned pending_count = 0, pending_next = 0;

    bit_reader(inflate_source_fn *s, void *c) : source(s), context(c) {}

    // Moves to the next non-empty piece; false when there is none.
    bool next_piece() {
        if (exhausted) return false;
        piece_start += static_cast<size_t>(in_end - piece_data);
        byte_span next{nullptr, 0};
        do {
            if (!source(context, &next)) {
                exhausted = true;
                piece_data = in = in_end = nullptr;
                return false;
            }
        } while (next.size == 0);
        piece_data = in = next.data;
        in_end = next.data + next.size;
        return true;
    }

    // Stream offset of the next byte to load (zeros past the end included).
    size_t offset() const { return piece_start + static_cast<size_t>(in - piece_data) + overrun; }

    // Bits of the stream taken so far, and whether any of them lay past its end.
    size_t position_bits() const { return offset() * 8 - bits; }
    bool read_past_end() const { return position_bits() > (offset() - overrun) * 8; }

    int next_byte() {
        if (in == in_end && !next_piece()) {
            ++overrun;
            return 0;
        }
        return *in++;
    }

    // Makes at least 56 bits available; false once far past the end.
    bool refill() {
        if (in_end - in >= 8) {
            buffer |= load64le(in) << bits;
            in += (63 - bits) >> 3;
            bits |= 56;
            return true;
        }
        while (bits <= 56) {
            buffer |= static_cast<uint64_t>(next_byte()) << bits;
            bits += 8;
        }
        return overrun <= 16;
    }

    void take(unsigned n) {
        buffer >>= n;
        bits -= n;
    }

    // n <= 32 bits; needs a refill beforehand when fewer may be buffered.
    unsigned read(unsigned n) {
        const unsigned v = static_cast<unsigned>(buffer & ((1ull << n) - 1));
        take(n);
        return v;
    }

    // Drops the bits up to the next byte boundary and takes the whole bytes
    // left in the buffer back as pending bytes (the zeros past the end are
    // not among them), so that whole bytes can be read from there on.
    bool align_to_byte() {
        take(bits & 7);
        const unsigned whole = bits / 8;
        if (overrun > whole) return false;
        pending_count = whole - static_cast<unsigned>(overrun);
        pending_next = 0;
        for (unsigned i = 0; i < pending_count; ++i) pending[i] = static_cast<unsigned char>(buffer >> (8 * i));
        buffer = 0;
        bits = 0;
        overrun = 0;
        return true;
    }

    // Puts the pending bytes a stored block has not used back into the
    // buffer, where the next block's bits begin.
    void resume_bits() {
        buffer = 0;
        bits = 0;
        for (; pending_next < pending_count; ++pending_next, bits += 8)
            buffer |= static_cast<uint64_t>(pending[pending_next]) << bits;
        pending_count = pending_next = 0;
    }

    // Copies n whole bytes to `to` (after align_to_byte), or skips them
    // where `to` is null; false when the stream runs out first.
    bool copy_bytes(unsigned char *to, size_t n) {
        for (; n && pending_next < pending_count; --n, ++pending_next)
            if (to) *to++ = pending[pending_next];
        while (n) {
            if (in == in_end && !next_piece()) return false;
            const size_t step = static_cast<size_t>(in_end - in) < n ? static_cast<size_t>(in_end - in) : n;
            if (to) {
                std::memcpy(to, in, step);
                to += step;
            }
            in += step;
            n -= step;
        }
        return true;
    }
};

struct inflater {
    bit_reader r;
    // Inflating: where the output goes.
    inflate_sink_fn *sink = nullptr;
    void *context = nullptr;
    size_t max_output = 0;
    unsigned char *window = nullptr;  // kWindow bytes: the last 32 KiB of output, then new output
    unsigned char *out = nullptr;     // next output byte
    unsigned char *unsent = nullptr;  // first byte not yet handed to the sink
    size_t window_start = 0;          // output offset of window[0]
    bool undefined_distance = false;
    // Counting what stb's inflate would do instead: nothing is written.
    bool counting = false;
    inflate_census census;
    unsigned long long budget = 0;
    // The current block's tables: the fixed ones, or those built here.
    code_table lit_table{}, dist_table{};
    uint32_t lit[kLitEntries];
    uint32_t dist[kDistEntries];

    inflater(inflate_source_fn *source, void *context) : r(source, context) {}

    size_t produced() const { return window_start + static_cast<size_t>(out - window); }

    bool hand_out() {
        if (produced() > max_output) return false;
        if (out > unsent && !sink(context, unsent, static_cast<size_t>(out - unsent))) return false;
        unsent = out;
        return true;
    }

    // Hands out the new output and keeps the last 32 KiB as history.
    bool make_room() {
        if (!hand_out()) return false;
        const size_t keep = static_cast<size_t>(out - window) < kHistory ? static_cast<size_t>(out - window) : kHistory;
        const size_t drop = static_cast<size_t>(out - window) - keep;
        std::memmove(window, out - keep, keep);
        window_start += drop;
        out -= drop;
        unsent = out;
        return true;
    }

    // A stored block's header; its length in *len.
    bool stored_header(size_t *len) {
        if (!r.align_to_byte()) return false;
        unsigned char header[4];
        if (!r.copy_bytes(header, 4)) return false;
        const unsigned n = header[0] | header[1] << 8, complement = header[2] | header[3] << 8;
        *len = n;
        return complement == (n ^ 0xFFFFu);
    }

    bool stored_block() {
        size_t left;
        if (!stored_header(&left)) return false;
        while (left) {
            if (out >= window + kHistory + kChunk && !make_room()) return false;
            size_t room = static_cast<size_t>(window + kHistory + kChunk - out);
            const size_t step = left < room ? left : room;
            if (!r.copy_bytes(out, step)) return false;
            out += step;
            left -= step;
        }
        r.resume_bits();
        return true;
    }

    void use_fixed_tables() {
        lit_table = fixed_codes().lit_table;
        dist_table = fixed_codes().dist_table;
    }

    bool dynamic_tables() {
        if (!r.refill()) return false;
        const unsigned hlit = r.read(5) + 257, hdist = r.read(5) + 1, hclen = r.read(4) + 4;
        // stb also takes 287 and 288 literal/length and 31 and 32 distance
        // codes; no encoder writes them, so they are left to it (and counted
        // as it reads them).
        if (!counting && (hlit > 286 || hdist > 30)) return false;
        uint8_t code_length_lengths[19] = {0};
        for (unsigned i = 0; i < hclen; ++i) {
            if (!r.refill()) return false;
            code_length_lengths[kDeflateCodeLengthOrder[i]] = static_cast<uint8_t>(r.read(3));
        }
        uint32_t table[1u << kCodeLengthBits];
        const unsigned table_bits = build_table(code_length_lengths, 19, alphabet::code_length, kCodeLengthBits, table);
        if (!table_bits) return false;
        uint8_t lengths[288 + 32];
        const unsigned total = hlit + hdist;
        unsigned n = 0;
        while (n < total) {
            if (!r.refill()) return false;
            const uint32_t e = table[r.buffer & ((1u << table_bits) - 1)];
            if (entry_kind(e) != kLiteral) return false;
            r.take(entry_total(e));
            const unsigned symbol = entry_value(e);
            if (symbol < 16) {
                lengths[n++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t fill = 0;
            unsigned repeat;
            if (symbol == 16) {
                if (n == 0) return false;
                fill = lengths[n - 1];
                repeat = r.read(2) + 3;
            } else if (symbol == 17) {
                repeat = r.read(3) + 3;
            } else {
                repeat = r.read(7) + 11;
            }
            if (total - n < repeat) return false;
            std::memset(lengths + n, fill, repeat);
            n += repeat;
        }
        const unsigned lit_bits = build_table(lengths, hlit, alphabet::literal_length, kLitBits, lit);
        const unsigned dist_bits = build_table(lengths + hlit, hdist, alphabet::distance, kDistBits, dist);
        if (!lit_bits || !dist_bits) return false;
        lit_table = {lit, (1u << lit_bits) - 1, lit_bits};
        dist_table = {dist, (1u << dist_bits) - 1, dist_bits};
        return true;
    }

    // Copies a match of `length` bytes from `distance` back; may write up to
    // 15 bytes past it, into room the window keeps free.
    static void copy_match(unsigned char *to, size_t distance, size_t length) {
        const unsigned char *from = to - distance;
        unsigned char *const end = to + length;
        if (distance >= 16) {
            // Both halves loaded before either is stored.
            do {
                uint64_t a, b;
                std::memcpy(&a, from, 8);
                std::memcpy(&b, from + 8, 8);
                std::memcpy(to, &a, 8);
                std::memcpy(to + 8, &b, 8);
                from += 16;
                to += 16;
            } while (to < end);
            return;
        }
        if (distance >= 8) {
            do {
                uint64_t v;
                std::memcpy(&v, from, 8);
                std::memcpy(to, &v, 8);
                from += 8;
                to += 8;
            } while (to < end);
            return;
        }
        // A short period: eight bytes of the repeating pattern, written at
        // steps of the largest multiple of the period that fits in eight.
        unsigned char pattern[8];
        for (unsigned i = 0; i < 8; ++i) pattern[i] = from[i % distance];
        const size_t step = 8 - 8 % distance;
        do {
            std::memcpy(to, pattern, 8);
            to += step;
        } while (to < end);
    }

    // Decodes one Huffman-coded block with the current tables. The bit
    // buffer and output pointer live in locals here (byte stores could
    // otherwise alias them) and go back to the members around the slow steps.
    // A subtable link exists only where the primary part has its most bits.
    bool huffman_block() {
        const unsigned char *const room_end = window + kHistory + kChunk;
        const uint32_t *const lit_entries = lit_table.entries, *const dist_entries = dist_table.entries;
        const uint32_t lit_mask = lit_table.mask, dist_mask = dist_table.mask;
        uint64_t buffer = r.buffer;
        unsigned bits = r.bits;
        const unsigned char *in = r.in, *in_end = r.in_end;
        unsigned char *o = out;
        size_t start = window_start;
        auto save = [&] {
            r.buffer = buffer;
            r.bits = bits;
            r.in = in;
            out = o;
        };
        auto load = [&] {
            buffer = r.buffer;
            bits = r.bits;
            in = r.in;
            in_end = r.in_end;
            o = out;
            start = window_start;
        };
        for (;;) {
            if (o >= room_end) {
                save();
                if (!make_room()) return false;
                load();
            }
            if (in_end - in >= 8) {
                buffer |= load64le(in) << bits;
                in += (63 - bits) >> 3;
                bits |= 56;
            } else {
                save();
                if (!r.refill()) return false;
                load();
            }
            uint32_t e = lit_entries[buffer & lit_mask];
            if (entry_kind(e) == kLink)
                e = lit_entries[entry_value(e) + ((buffer >> kLitBits) & ((1u << entry_code_bits(e)) - 1))];
            if (entry_kind(e) == kLiteral) {
                *o++ = static_cast<unsigned char>(entry_value(e));
                buffer >>= entry_total(e);
                bits -= entry_total(e);
                // At least 41 bits are left: room for a second literal.
                e = lit_entries[buffer & lit_mask];
                if (entry_kind(e) == kLiteral) {
                    *o++ = static_cast<unsigned char>(entry_value(e));
                    buffer >>= entry_total(e);
                    bits -= entry_total(e);
                }
                continue;
            }
            if (entry_kind(e) == kValue) {
                const size_t length = entry_value(e) + entry_extra_value(e, buffer);
                buffer >>= entry_total(e);
                bits -= entry_total(e);
                // At most 20 bits taken: 36 remain for the distance code and its extra bits.
                uint32_t d = dist_entries[buffer & dist_mask];
                if (entry_kind(d) == kLink)
                    d = dist_entries[entry_value(d) + ((buffer >> kDistBits) & ((1u << entry_code_bits(d)) - 1))];
                if (entry_kind(d) != kValue) {
                    undefined_distance = entry_kind(d) == kUndefinedDistance;
                    return false;
                }
                const size_t distance = entry_value(d) + entry_extra_value(d, buffer);
                buffer >>= entry_total(d);
                bits -= entry_total(d);
                if (distance > start + static_cast<size_t>(o - window)) return false;
                copy_match(o, distance, length);
                o += length;
                continue;
            }
            if (entry_kind(e) == kEnd) {
                buffer >>= entry_total(e);
                bits -= entry_total(e);
                save();
                return true;
            }
            return false;
        }
    }

    // ---- Counting: what stb's inflate does, without doing it

    bool over_budget() {
        census.over_budget = census.output + kHuffmanBlockWork * census.huffman_blocks > budget;
        return census.over_budget;
    }

    bool count_stored_block() {
        size_t len;
        if (!stored_header(&len) || !r.copy_bytes(nullptr, len)) return false;
        r.resume_bits();
        census.output += len;
        return !over_budget();
    }

    // A Huffman block's symbols, read as stb reads them: it takes length
    // symbols 286 and 287 as empty matches and distance symbols 30 and 31
    // as distance 0, and refuses a distance beyond its output.
    bool count_huffman_block() {
        for (;;) {
            if (!r.refill()) return false;
            const uint32_t e = lookup(lit_table, r.buffer);
            const uint32_t kind = entry_kind(e);
            if (kind == kLiteral) {
                r.take(entry_total(e));
                ++census.output;
                continue;
            }
            if (kind == kEnd) {
                r.take(entry_total(e));
                return true;
            }
            if (kind != kValue && kind != kNoLength) return false;
            const size_t length = kind == kValue ? entry_value(e) + entry_extra_value(e, r.buffer) : 0;
            r.take(entry_total(e));
            const uint32_t d = lookup(dist_table, r.buffer);
            if (entry_kind(d) != kValue && entry_kind(d) != kUndefinedDistance) return false;
            const size_t distance = entry_kind(d) == kValue ? entry_value(d) + entry_extra_value(d, r.buffer) : 0;
            r.take(entry_total(d));
            if (distance > census.output) return false;
            census.output += length;
            if (over_budget()) return false;
        }
    }

    bool huffman_block_of_type(unsigned type) {
        if (counting) {
            ++census.huffman_blocks;  // stb builds its tables even where they then fail
            if (over_budget()) return false;
        }
        if (type == 1) use_fixed_tables();
        else if (!dynamic_tables()) return false;
        return counting ? count_huffman_block() : huffman_block();
    }

    bool run(bool zlib_header) {
        if (zlib_header) {
            if (!r.refill()) return false;
            const unsigned cmf = r.read(8), flg = r.read(8);
            if ((cmf * 256 + flg) % 31 != 0 || (flg & 32) || (cmf & 15) != 8) return false;
        }
        for (;;) {
            if (!r.refill()) return false;
            const unsigned final_block = r.read(1), type = r.read(2);
            bool ok;
            if (type == 0) ok = counting ? count_stored_block() : stored_block();
            else if (type == 3) ok = false;
            else ok = huffman_block_of_type(type);
            if (!ok) return false;
            if (final_block) break;
        }
        return counting || hand_out();
    }
};

}  // namespace

inflate_result inflate_zlib(inflate_source_fn *source, void *source_context, size_t max_output, inflate_sink_fn *sink,
                            void *sink_context) {
    inflate_result result;
    auto *state = static_cast<inflater *>(std::malloc(sizeof(inflater)));
    auto *window = static_cast<unsigned char *>(std::malloc(kWindow));
    if (state && window) {
        new (state) inflater(source, source_context);
        state->sink = sink;
        state->context = sink_context;
        state->max_output = max_output;
        state->window = state->out = state->unsent = window;
        const bool ok = state->r.next_piece() && state->run(true);
        result.stream_end = (state->r.position_bits() + 7) / 8;
        result.output_size = state->produced();
        result.ok = ok && !state->r.read_past_end();
        result.undefined_distance = state->undefined_distance;
        state->~inflater();
    }
    std::free(window);
    std::free(state);
    return result;
}

inflate_census census_zlib(inflate_source_fn *source, void *source_context, bool zlib_header,
                           unsigned long long budget) {
    inflate_census census;
    auto *state = static_cast<inflater *>(std::malloc(sizeof(inflater)));
    if (!state) {
        census.over_budget = true;  // not counted: taken as too much
        return census;
    }
    new (state) inflater(source, source_context);
    state->counting = true;
    state->budget = budget;
    if (state->r.next_piece()) state->run(zlib_header);
    census = state->census;
    state->~inflater();
    std::free(state);
    return census;
}

bool inflate_array_source(void *context, byte_span *out) {
    auto *pieces = static_cast<inflate_pieces *>(context);
    if (pieces->next >= pieces->count) return false;
    *out = pieces->spans[pieces->next++];
    return true;
}
