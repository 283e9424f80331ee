// The JPEG decoder's reading of a file's layout: the segments, the frame
// and scan headers and the progressive script, all checked before any pixel
// is decoded. Only what the reference reads exactly this way is taken; the
// decoder leaves everything else to it.
#ifndef VELMORA_JPEG_LAYOUT_H
#define VELMORA_JPEG_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpeg_decoding {

// A frame component, and the samples and blocks it has.
struct component {
    int id = 0, h = 1, v = 1, tq = 0;
    int hs = 1, vs = 1;  // upsampling factors
    int x = 0, y = 0;    // samples
    int bw = 0, bh = 0;  // blocks holding them
};

// A Huffman table as a DHT segment defines it: code counts per length and
// the symbols, in the file.
struct huffman_definition {
    const uint8_t *counts;
    const uint8_t *values;
    int n;
};

// A scan: its components (indexes into the frame's) and their tables, its
// band and bit levels, its restart interval and its entropy-coded data.
struct scan_header {
    int n = 0;
    int comp[4] = {0, 0, 0, 0};
    int dc_table[4] = {-1, -1, -1, -1};  // index into the definitions, -1 undefined
    int ac_table[4] = {-1, -1, -1, -1};
    int ss = 0, se = 63, ah = 0, al = 0;
    int restart_interval = 0;
    const uint8_t *data = nullptr, *end = nullptr;
};

struct jpeg_layout {
    int w = 0, h = 0, ncomp = 0;
    bool progressive = false;
    component comp[3];
    int hmax = 1, vmax = 1, mcu_x = 0, mcu_y = 0;
    uint16_t quant[4][64] = {};  // natural order
    bool quant_defined[4] = {false, false, false, false};
    std::vector<huffman_definition> huffman;
    std::vector<scan_header> scans;
    bool jfif = false;
    int app14_transform = -1;
    bool rgb_ids = false;
    bool is_rgb() const { return ncomp == 3 && (rgb_ids || (app14_transform == 0 && !jfif)); }
};

// Walks the file segment by segment and fills *l: SOI, DQT (before the
// frame), DHT, DRI, APPn, COM, one SOF0/1/2 frame of 1 or 3 components, SOS
// scans and EOI, each exactly as the reference reads it. False for anything
// else (fill bytes, junk between segments, DNL, a second frame, a missing
// EOI, a scan whose data cannot hold its blocks, an incomplete or
// irregular script, scans that ask more work than jpeg_scan_work.h allows).
// May throw std::bad_alloc.
bool read_layout(const uint8_t *data, size_t size, jpeg_layout *l);

}  // namespace jpeg_decoding

#endif
