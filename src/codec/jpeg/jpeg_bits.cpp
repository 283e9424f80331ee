/*
 * The JPEG bit reader's slow refill, taken when the eight-byte fast path meets a 0xFF byte, a
 * marker or the end of the data.
 */
#include "jpeg_bits.h"

namespace jpeg_decoding {

bit_cursor refill_slow(bit_source &source, bit_cursor cursor) {
    // Bits below count are cleared, since the fast refill can leave parts of unconsumed bytes
    // there that would be ORed in twice.
    cursor.buffer &= cursor.count ? ~0ULL << (64 - cursor.count) : 0;
    while (cursor.count <= 56) {
        if (!source.at_marker && source.pos < source.end) {
            const uint8_t b = source.pos[0];
            if (b != 0xFF) {
                ++source.pos;
            } else if (source.pos[1] == 0x00) {
                source.pos += 2;
            } else {
                // The marker is not stepped over here; take_restart reads its bytes later.
                source.at_marker = true;  // a restart marker
                continue;
            }
            cursor.buffer |= static_cast<uint64_t>(b) << (56 - cursor.count);
            cursor.count += 8;
            continue;
        }
        // At a marker or the end, zero bytes are fed and counted in padded.
        source.at_marker = true;
        cursor.count += 8;
        source.padded += 8;
    }
    return cursor;
}

}  // namespace jpeg_decoding
