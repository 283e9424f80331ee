/*
 * Builds camera-style metadata byte by byte: a small TIFF body with an orientation tag, wrapped in
 * an APP1 Exif segment; ICC profiles split across numbered APP2 segments; PNG iCCP chunk bodies;
 * and a synthetic RGB profile. with_jpeg_segments splices any of these into an existing JPEG after
 * its SOI and any APP0 that directly follows it. displayed_position and as_displayed compute the
 * picture expected after an EXIF orientation is applied, so a decoded result can be compared with
 * it.
 */
#include "metadata_fixtures.h"

#include <cstring>

#include "png_files.h"

namespace {

void append(bytes *to, const bytes &more) { to->insert(to->end(), more.begin(), more.end()); }

void append_be16(bytes *to, uint32_t v) {
    to->push_back(static_cast<unsigned char>(v >> 8));
    to->push_back(static_cast<unsigned char>(v));
}

}  // namespace

// Layout: an 8-byte header (byte order, 42, first IFD at offset 8), a 2-byte entry count, three
// 12-byte entries in ascending tag order, then a 4-byte zero next-IFD offset, 50 bytes in all.
bytes exif_tiff(unsigned orientation, bool big_endian) {
    const unsigned short tags[3][2] = {{0x010F, 0}, {0x0112, 0}, {0x0131, 0}};  // make, orientation, software
    bytes t(8 + 2 + 3 * 12 + 4, 0);
    auto u16 = [&](size_t at, uint32_t v) { big_endian ? put_be16(t, at, v) : put_le16(t, at, v); };
    auto u32 = [&](size_t at, uint32_t v) { big_endian ? put_be32(t, at, v) : put_le32(t, at, v); };
    t[0] = t[1] = big_endian ? 'M' : 'I';
    u16(2, 42);
    u32(4, 8);
    u16(8, 3);
    for (int k = 0; k < 3; ++k) {
        const size_t e = 10 + 12 * static_cast<size_t>(k);
        u16(e, tags[k][0]);
        if (tags[k][0] == 0x0112) {
            u16(e + 2, 3);  // SHORT
            u32(e + 4, 1);
            // A single SHORT sits in the first two bytes of the 4-byte value field, in the chosen
            // byte order.
            u16(e + 8, orientation);
        } else {
            u16(e + 2, 2);  // ASCII, four bytes held in place
            u32(e + 4, 4);
            // "Cam" with its terminating zero is exactly four bytes, so the value fits in the
            // entry and no offset to outside data is needed.
            std::memcpy(&t[e + 8], "Cam", 4);
        }
    }
    return t;  // no next IFD
}

bytes exif_segment(const bytes &tiff) {
    bytes s = {0xFF, 0xE1};
    // The length counts its own two bytes, the 6-byte identifier and the TIFF, but not the marker.
    append_be16(&s, static_cast<uint32_t>(2 + 6 + tiff.size()));
    const char id[6] = {'E', 'x', 'i', 'f', 0, 0};
    s.insert(s.end(), id, id + 6);
    append(&s, tiff);
    return s;
}

bytes icc_segment(unsigned sequence, unsigned count, const bytes &part) {
    bytes s = {0xFF, 0xE2};
    // 16 covers the length field, the 12-byte identifier and the sequence and count bytes. The
    // default part size of 65,519 is the largest for which 16 + part still fits the 16-bit length.
    append_be16(&s, static_cast<uint32_t>(2 + 14 + part.size()));
    const char id[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    s.insert(s.end(), id, id + 12);
    s.push_back(static_cast<unsigned char>(sequence));
    s.push_back(static_cast<unsigned char>(count));
    append(&s, part);
    return s;
}

bytes icc_segments(const bytes &profile, size_t part_size) {
    // Ceiling division: a 100,000-byte profile in parts of 65,519 gives two segments of 65,519 and
    // 34,481 bytes. An empty profile gives no segments.
    const size_t count = (profile.size() + part_size - 1) / part_size;
    bytes all;
    for (size_t k = 0; k < count; ++k) {
        const size_t from = k * part_size, to = std::min(profile.size(), from + part_size);
        append(&all, icc_segment(static_cast<unsigned>(k + 1), static_cast<unsigned>(count),
                                 bytes(profile.begin() + static_cast<long>(from), profile.begin() + static_cast<long>(to))));
    }
    return all;
}

bytes with_jpeg_segments(const bytes &jpeg, const bytes &segments) {
    size_t at = 2;
    // Offset 2 is just past SOI. If an APP0 follows, its length at bytes 4-5 counts itself but not
    // its marker, so that segment ends at 4 + length.
    if (jpeg.size() > 4 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (static_cast<size_t>(jpeg[4]) << 8 | jpeg[5]);
    bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
    append(&out, segments);
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

bytes iccp_body(const bytes &profile, const char *name) {
    bytes b(name, name + std::strlen(name));
    b.push_back(0);
    b.push_back(0);
    // The profile goes into stored zlib blocks, so the compressed data needs no deflate encoder.
    append(&b, zlib_stored(profile));
    return b;
}

bytes rgb_profile(size_t size, uint32_t seed) {
    bytes p(size, 0);
    // Bytes 0-131 are the header and the tag count. The filler after them depends on the seed: at
    // i = 132 with seed 7, (17,292 + 119) >> 3 = 2,176, whose low byte is 128.
    for (size_t i = 132; i < size; ++i) p[i] = static_cast<unsigned char>((i * 131 + seed * 17) >> 3);
    put_be32(p, 0, static_cast<uint32_t>(size));
    std::memcpy(&p[4], "lcms", 4);
    put_be32(p, 8, 0x04300000);  // version 4.3
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], "RGB ", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    put_be32(p, 128, 0);  // no tags
    return p;
}

// Example: orientation 6 on a 4 x 3 picture sends stored (0, 0) to (2, 0), the top-right corner of
// the 3-wide shown picture. Orientation 1 and any value outside 2-8 leave the position unchanged.
position displayed_position(int orientation, int x, int y, int w, int h) {
    // Where the stored first row and first column are shown.
    switch (orientation) {
    case 2: return {w - 1 - x, y};          // row 0 at the top, column 0 on the right
    case 3: return {w - 1 - x, h - 1 - y};  // row 0 at the bottom, column 0 on the right
    case 4: return {x, h - 1 - y};          // row 0 at the bottom, column 0 on the left
    case 5: return {y, x};                  // row 0 on the left, column 0 at the top
    case 6: return {h - 1 - y, x};          // row 0 on the right, column 0 at the top
    case 7: return {h - 1 - y, w - 1 - x};  // row 0 on the right, column 0 at the bottom
    case 8: return {y, w - 1 - x};          // row 0 on the left, column 0 at the bottom
    default: return {x, y};
    }
}

picture as_displayed(const picture &stored, int orientation) {
    // Orientations 5-8 transpose the picture, so a 4 x 3 stored picture is shown as 3 x 4.
    const bool swaps = orientation >= 5 && orientation <= 8;
    picture shown(swaps ? stored.h : stored.w, swaps ? stored.w : stored.h);
    for (int y = 0; y < stored.h; ++y)
        for (int x = 0; x < stored.w; ++x) {
            const position p = displayed_position(orientation, x, y, stored.w, stored.h);
            // Each case maps the stored grid one-to-one onto the shown grid, so every shown pixel
            // is written exactly once.
            shown.set(p.x, p.y, stored.get(x, y));
        }
    return shown;
}
