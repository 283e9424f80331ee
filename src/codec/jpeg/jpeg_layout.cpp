/*
 * Turns a JPEG byte stream into a checked jpeg_layout without decoding any pixel. read_layout
 * walks the segments in file order and hands each body to a reader: quantisation tables, Huffman
 * definitions, the frame, and scan headers, whose data end is found by scanning for the next
 * marker. The `current` array carries which Huffman definition each table slot holds at that point
 * in the file, so each scan keeps the tables defined before it. The frame starts a
 * jpeg_work_counter that every scan header is charged to. After EOI, each scan's data size and the
 * scan set as a whole are checked against the sequential or progressive rules. Huffman definitions
 * and scan data point into the input buffer, which must outlive the layout.
 */
#include "jpeg_layout.h"

#include <climits>
#include <cstring>

#include "jpeg_huffman.h"
#include "jpeg_scan_work.h"
#include "jpeg_zigzag.h"

namespace jpeg_decoding {

namespace {

// Each DHT table is appended rather than replacing its slot, so this caps how many definitions a
// file can pile up.
constexpr int kMaxHuffmanDefinitions = 512;
constexpr int kMaxScans = 1024;

// Big-endian 16-bit read; callers check that both bytes lie inside the segment.
inline int be16(const uint8_t *p) { return p[0] << 8 | p[1]; }

// The reference's int size checks (a * b * c + add must fit int).
bool sizes_fit(long long a, long long b, long long c, long long add) {
    // Testing a * b first keeps a * b * c within long long when c is small. Example: 65535 x 65535
    // x 1 is about 4.29e9, above INT_MAX, so it is refused.
    return a >= 0 && b >= 0 && c >= 0 && a * b <= INT_MAX && a * b * c <= INT_MAX && a * b * c + add <= INT_MAX;
}

// A DQT body may hold several tables, each a byte of precision (high nibble) and slot (low nibble)
// followed by 64 entries of one byte, or two when precision is 1: 65 or 129 bytes. Entries come in
// zigzag order and are stored in natural order. A later table for the same slot overwrites it.
bool read_quant_tables(const uint8_t *p, int left, jpeg_layout *l) {
    while (left > 0) {
        const int q = p[0], precision = q >> 4, t = q & 15;
        if (precision > 1 || t > 3) return false;
        const int need = 1 + 64 * (precision ? 2 : 1);
        if (need > left) return false;
        for (int i = 0; i < 64; ++i)
            l->quant[t][kJpegDezigzag[i]] = static_cast<uint16_t>(precision ? be16(p + 1 + 2 * i) : p[1 + i]);
        l->quant_defined[t] = true;
        p += need;
        left -= need;
    }
    return true;
}

// Each definition is 17 bytes (class and slot, then 16 counts) plus n symbols. It is appended, and
// current[tc][th] is pointed at it, so scans read after this segment pick it up while earlier
// scans keep their index.
bool read_huffman_tables(const uint8_t *p, int left, jpeg_layout *l, int current[2][4]) {
    while (left > 0) {
        if (left < 17) return false;
        const int tc = p[0] >> 4, th = p[0] & 15;
        if (tc > 1 || th > 3) return false;
        int n = 0;
        for (int i = 0; i < 16; ++i) n += p[1 + i];
        if (n > 256 || 17 + n > left) return false;
        // Refusing bad counts here lets build_huffman skip the check later.
        if (!huffman_counts_usable(p + 1, n)) return false;
        if (static_cast<int>(l->huffman.size()) >= kMaxHuffmanDefinitions) return false;
        l->huffman.push_back({p + 1, p + 17, n});
        current[tc][th] = static_cast<int>(l->huffman.size()) - 1;
        p += 17 + n;
        left -= 17 + n;
    }
    return true;
}

// `p` points at the segment's length field, not its body, so the offsets run from there: precision
// at 2, height at 3, width at 5, component count at 7, components from 8. The length must equal 8
// + 3 per component exactly.
bool read_frame(const uint8_t *p, int len, bool progressive, jpeg_layout *l) {
    if (len < 11 || p[2] != 8) return false;
    l->h = be16(p + 3);
    l->w = be16(p + 5);
    l->ncomp = p[7];
    if (l->w == 0 || l->h == 0 || l->w > (1 << 24) || l->h > (1 << 24)) return false;
    if (l->ncomp != 1 && l->ncomp != 3) return false;  // 4 components (CMYK, YCCK) go to the reference
    if (len != 8 + 3 * l->ncomp) return false;
    l->progressive = progressive;
    int ids = 0;
    for (int i = 0; i < l->ncomp; ++i) {
        component &comp = l->comp[i];
        const uint8_t *f = p + 8 + 3 * i;
        comp.id = f[0];
        comp.h = f[1] >> 4;
        comp.v = f[1] & 15;
        comp.tq = f[2];
        if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4 || comp.tq > 3 || !l->quant_defined[comp.tq])
            return false;
        for (int j = 0; j < i; ++j)
            if (l->comp[j].id == comp.id) return false;
        // Component ids 'R', 'G', 'B' in that order mark the file as RGB.
        if (l->ncomp == 3 && comp.id == "RGB"[i]) ++ids;
    }
    l->rgb_ids = ids == 3;
    if (!sizes_fit(l->w, l->h, l->ncomp, 0)) return false;
    for (int i = 0; i < l->ncomp; ++i) {
        l->hmax = l->comp[i].h > l->hmax ? l->comp[i].h : l->hmax;
        l->vmax = l->comp[i].v > l->vmax ? l->comp[i].v : l->vmax;
    }
    for (int i = 0; i < l->ncomp; ++i)
        if (l->hmax % l->comp[i].h || l->vmax % l->comp[i].v) return false;
    // These checks use the factors as the file gives them, before a lone component is reset to
    // 1x1. Each component's area padded to whole MCUs must fit int after adding 15, and a
    // progressive frame needs twice that area to fit too.
    const long long mcu_x = (l->w + 8LL * l->hmax - 1) / (8 * l->hmax);
    const long long mcu_y = (l->h + 8LL * l->vmax - 1) / (8 * l->vmax);
    for (int i = 0; i < l->ncomp; ++i) {
        const long long w2 = mcu_x * l->comp[i].h * 8, h2 = mcu_y * l->comp[i].v * 8;
        if (!sizes_fit(w2, h2, 1, 15) || (progressive && !sizes_fit(w2, h2, 2, 15))) return false;
    }
    // The RGBA output of 4 bytes per pixel must fit int.
    if (!sizes_fit(4, l->w, l->h, 1)) return false;
    if (l->ncomp == 1) {
        // A single component is its own MCU, whatever its factors say.
        l->comp[0].h = l->comp[0].v = 1;
        l->hmax = l->vmax = 1;
    }
    // Example: width 100 with hmax 2 gives (100 + 15) / 16 = 7 MCU columns.
    l->mcu_x = static_cast<int>((l->w + 8 * l->hmax - 1) / (8 * l->hmax));
    l->mcu_y = static_cast<int>((l->h + 8 * l->vmax - 1) / (8 * l->vmax));
    for (int i = 0; i < l->ncomp; ++i) {
        component &comp = l->comp[i];
        // These divide exactly, as the factors were checked to divide the maxima.
        comp.hs = l->hmax / comp.h;
        comp.vs = l->vmax / comp.v;
        // Samples are rounded up: width 101 at h 1 of hmax 2 gives 51 samples and 7 block columns.
        comp.x = static_cast<int>((static_cast<long long>(l->w) * comp.h + l->hmax - 1) / l->hmax);
        comp.y = static_cast<int>((static_cast<long long>(l->h) * comp.v + l->vmax - 1) / l->vmax);
        comp.bw = (comp.x + 7) / 8;
        comp.bh = (comp.y + 7) / 8;
    }
    return true;
}

// An SOS body is a component count, an id and table selector byte per component, then ss, se and
// the ah/al byte, so its length must be 4 + 2n. Ids are matched against the frame and repeats
// refused. Selectors become definition indexes through `current`, -1 where no table was yet
// defined; the script checks deal with those.
bool read_scan_header(const uint8_t *p, int len, const jpeg_layout &l, const int current[2][4], scan_header *s) {
    if (len < 1) return false;
    s->n = p[0];
    if (s->n < 1 || s->n > 4 || s->n > l.ncomp || len != 4 + 2 * s->n) return false;
    for (int i = 0; i < s->n; ++i) {
        const int id = p[1 + 2 * i], q = p[2 + 2 * i];
        int which = 0;
        while (which < l.ncomp && l.comp[which].id != id) ++which;
        if (which == l.ncomp) return false;
        for (int j = 0; j < i; ++j)
            if (s->comp[j] == which) return false;
        if ((q >> 4) > 3 || (q & 15) > 3) return false;
        s->comp[i] = which;
        s->dc_table[i] = current[0][q >> 4];
        s->ac_table[i] = current[1][q & 15];
    }
    const uint8_t *t = p + 1 + 2 * s->n;
    s->ss = t[0];
    s->se = t[1];
    s->ah = t[2] >> 4;
    s->al = t[2] & 15;
    if (l.progressive) {
        if (s->ss > 63 || s->se > 63 || s->ss > s->se || s->ah > 13 || s->al > 13) return false;
    } else {
        if (s->ss != 0 || s->ah != 0 || s->al != 0) return false;
        // A sequential scan always covers the whole block, whatever the file's se byte says.
        s->se = 63;
    }
    return true;
}

// The end of a scan's entropy-coded data: its first marker other than a
// restart marker. Fill bytes there are left to the reference.
const uint8_t *find_scan_end(const uint8_t *p, const uint8_t *end) {
    // Stuffed 0xFF 0x00 pairs and restart markers are part of the data and skipped. The result is
    // the 0xFF that starts the next marker, where read_layout resumes; null where no marker
    // follows or it is a run of 0xFF fill bytes.
    for (;;) {
        p = static_cast<const uint8_t *>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (!p || end - p < 2) return nullptr;
        const uint8_t next = p[1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            p += 2;
            continue;
        }
        return next == 0xFF ? nullptr : p;
    }
}

// Scans the progressive script: every component first in a DC scan, tables
// defined where used, AC bands one component at a time.
bool progressive_script_ok(const jpeg_layout &l) {
    bool started[3] = {false, false, false};
    for (const scan_header &s : l.scans) {
        // A band starting at 0 is a DC scan and must end there; AC scans hold one component. Only
        // a first DC scan (ah 0) may be the first scan to touch a component, and only it needs a
        // DC table, since refinements read raw bits.
        const bool dc = s.ss == 0;
        if (dc && s.se != 0) return false;
        if (!dc && s.n != 1) return false;
        for (int i = 0; i < s.n; ++i) {
            if (!started[s.comp[i]] && !(dc && s.ah == 0)) return false;
            started[s.comp[i]] = true;
            if (dc && s.ah == 0 && s.dc_table[i] < 0) return false;
            if (!dc && s.ac_table[i] < 0) return false;
        }
    }
    for (int i = 0; i < l.ncomp; ++i)
        if (!started[i]) return false;
    return true;
}

// Every component in some sequential scan, every scan with its tables.
bool sequential_scans_ok(const jpeg_layout &l) {
    bool covered[3] = {false, false, false};
    for (const scan_header &s : l.scans)
        for (int i = 0; i < s.n; ++i) {
            if (s.dc_table[i] < 0 || s.ac_table[i] < 0) return false;
            covered[s.comp[i]] = true;
        }
    for (int i = 0; i < l.ncomp; ++i)
        if (!covered[i]) return false;
    return true;
}

// Every block of a baseline or first DC scan takes at least one bit: a scan
// with fewer bits than blocks would read padding, so it is refused before
// the picture is allocated.
bool data_can_hold(const jpeg_layout &l, const scan_header &s) {
    // Only scans that code one symbol per block are counted: baseline scans and first DC scans.
    // Example: one 100x100 component has 13x13 = 169 blocks, so its scan needs at least 169 bits,
    // 22 bytes.
    if (l.progressive && !(s.ss == 0 && s.ah == 0)) return true;
    long long blocks = 0;
    // One component alone is coded in its own blocks; several are coded by whole MCUs, padding
    // blocks included.
    if (s.n == 1) {
        blocks = static_cast<long long>(l.comp[s.comp[0]].bw) * l.comp[s.comp[0]].bh;
    } else {
        for (int i = 0; i < s.n; ++i)
            blocks += static_cast<long long>(l.mcu_x) * l.mcu_y * l.comp[s.comp[i]].h * l.comp[s.comp[i]].v;
    }
    return (s.end - s.data) * 8LL >= blocks;
}

}  // namespace

// The file must open with SOI, and every segment must follow the previous one at once, with no
// fill bytes. The restart interval of the latest DRI is copied into each scan read after it.
bool read_layout(const uint8_t *data, size_t size, jpeg_layout *l) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    const uint8_t *p = data + 2, *const file_end = data + size;
    int current[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    int restart_interval = 0;
    bool frame = false;
    jpeg_work_counter work;
    for (;;) {
        if (file_end - p < 2 || p[0] != 0xFF) return false;
        const int marker = p[1];
        p += 2;
        if (marker == 0xD9) break;
        if (file_end - p < 2) return false;
        const int len = be16(p);
        if (len < 2 || file_end - p < len) return false;
        const uint8_t *body = p + 2;
        const int body_len = len - 2;
        if (marker == 0xDB) {
            // DQT after the frame is refused, so the table checks in read_frame see every table a
            // scan can use.
            if (frame || !read_quant_tables(body, body_len, l)) return false;
        } else if (marker == 0xC4) {
            if (!read_huffman_tables(body, body_len, l, current)) return false;
        } else if (marker == 0xDD) {
            if (len != 4) return false;
            restart_interval = be16(body);
        } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            // These flags feed is_rgb: an Adobe transform of 0 without JFIF marks the components
            // as RGB.
            if (marker == 0xE0 && body_len >= 5 && std::memcmp(body, "JFIF\0", 5) == 0) l->jfif = true;
            if (marker == 0xEE && body_len >= 12 && std::memcmp(body, "Adobe\0", 6) == 0) l->app14_transform = body[11];
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (frame || !read_frame(p, len, marker == 0xC2, l)) return false;
            frame = true;
            int h_factors[3], v_factors[3];
            for (int i = 0; i < l->ncomp; ++i) {
                h_factors[i] = l->comp[i].h;
                v_factors[i] = l->comp[i].v;
            }
            // The counter gets the file's own factors and resets a lone component to 1x1 itself.
            work.start_frame(l->w, l->h, l->ncomp, h_factors, v_factors, static_cast<long long>(size));
        } else if (marker == 0xDA) {
            if (!frame || static_cast<int>(l->scans.size()) >= kMaxScans) return false;
            scan_header scan;
            if (!read_scan_header(body, body_len, *l, current, &scan)) return false;
            // The scan is charged before its data is searched, so a file over budget stops here.
            if (!work.add_scan(scan.n, scan.comp, scan.ss, scan.se)) return false;
            scan.restart_interval = restart_interval;
            scan.data = p + len;
            scan.end = find_scan_end(scan.data, file_end);
            if (!scan.end) return false;
            l->scans.push_back(scan);
            // Parsing resumes at the marker that ended the scan's data, skipping the length step
            // below.
            p = scan.end;
            continue;
        } else {
            return false;
        }
        p += len;
    }
    // EOI has been reached here; a file without a frame or scan is still refused.
    if (!frame || l->scans.empty()) return false;
    for (const scan_header &scan : l->scans)
        if (!data_can_hold(*l, scan)) return false;
    return l->progressive ? progressive_script_ok(*l) : sequential_scans_ok(*l);
}

}  // namespace jpeg_decoding
