// The JPEG decoder's bit reader: a scan's entropy-coded bytes as bits, first
// bit at the top, stuffed zero bytes removed. Past the marker that ends the
// data (or an interval) it gives zero bits, as stb_image does, but counts
// them, so that a decode that reads any of them can be refused after.
#ifndef VELMORA_JPEG_BITS_H
#define VELMORA_JPEG_BITS_H

#include <cstdint>
#include <cstring>

namespace jpeg_decoding {

// Where a scan's bytes are read from.
struct bit_source {
    const uint8_t *pos = nullptr;  // next byte
    const uint8_t *end = nullptr;  // the marker that closes the scan
    int padded = 0;                // zero bits given after a marker
    bool at_marker = false;
};

// The unread bits, first at the top; below `count` come the next bytes or
// zeros. Kept apart from the source so that the hot loops hold it in
// registers.
struct bit_cursor {
    uint64_t buffer = 0;
    int count = 0;
};

inline uint64_t load_be64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

// refill's byte-by-byte path: 0xFF bytes, markers, the end of the data.
bit_cursor refill_slow(bit_source &source, bit_cursor cursor);

// Makes at least 57 bits available: eight bytes at once where none is 0xFF.
inline void refill(bit_source &source, bit_cursor &cursor) {
    if (!source.at_marker && source.end - source.pos >= 8) {
        uint64_t raw;
        std::memcpy(&raw, source.pos, 8);
        const uint64_t inverted = ~raw;  // a 0xFF byte becomes a zero byte
        if (((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0) {
            cursor.buffer |= load_be64(source.pos) >> cursor.count;
            source.pos += (63 - cursor.count) >> 3;
            cursor.count |= 56;
            return;
        }
    }
    cursor = refill_slow(source, cursor);
}

inline void ensure(bit_source &source, bit_cursor &cursor, int n) {
    if (cursor.count < n) refill(source, cursor);
}

inline void consume(bit_cursor &cursor, int n) {
    cursor.buffer <<= n;
    cursor.count -= n;
}

// The value of the s received bits v: JPEG's sign extension.
inline int extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

// s in 1..15; s bits available.
inline int receive_extend(bit_cursor &cursor, int s) {
    const int v = static_cast<int>(cursor.buffer >> (64 - s));
    consume(cursor, s);
    return extend(v, s);
}

inline int get_bits(bit_cursor &cursor, int n) {
    const int v = static_cast<int>(cursor.buffer >> (64 - n));
    consume(cursor, n);
    return v;
}

inline bool get_bit(bit_source &source, bit_cursor &cursor) {
    ensure(source, cursor, 1);
    const bool set = (cursor.buffer >> 63) != 0;
    consume(cursor, 1);
    return set;
}

// No padding read so far.
inline bool no_padding_read(const bit_source &source, const bit_cursor &cursor) {
    return cursor.count >= source.padded;
}

// No padding read, and fewer than eight bits left before the next marker.
inline bool interval_done(const bit_source &source, const bit_cursor &cursor) {
    return cursor.count >= source.padded && cursor.count - source.padded < 8;
}

// Steps over the restart marker that must end an interval here; false when
// there is none, or the interval has not ended. (Inline, as everything that
// takes the cursor by reference: the hot loops keep it in registers only
// while its address stays in the decoding function.)
inline bool take_restart(bit_source &source, bit_cursor &cursor) {
    if (!interval_done(source, cursor) || source.pos >= source.end || source.pos[0] != 0xFF || source.pos[1] < 0xD0 ||
        source.pos[1] > 0xD7)
        return false;
    source.pos += 2;
    source.padded = 0;
    source.at_marker = false;
    cursor = bit_cursor();
    return true;
}

// The interval has ended at the scan's closing marker.
inline bool scan_done(const bit_source &source, const bit_cursor &cursor) {
    return interval_done(source, cursor) && source.pos == source.end;
}

}  // namespace jpeg_decoding

#endif
