/*
 * Turns decoded component samples into RGBA picture rows. The caller decodes each block into
 * block_row's storage, then calls rows_ready after each MCU row; rows_ready writes every picture
 * row whose samples, and for vertical smoothing the neighbouring sample row, are now decoded.
 * write_row upsamples each component through resampled and either copies or colour-converts the
 * three. next_y_ is the shared cursor, so each row is written once and in order.
 */
#include "jpeg_pixels.h"

namespace jpeg_decoding {

namespace {

// Only 2x vertical sampling with horizontal factor 1 or 2 blends two sample rows; other factors
// repeat the nearest.
bool smooths_vertically(const component &comp) { return comp.vs == 2 && comp.hs <= 2; }

}  // namespace

pixel_writer::pixel_writer(const jpeg_layout &l, const jpeg_decode_kernels &k, uint8_t *pixels, bool in_order)
    : l_(l), k_(k), pixels_(pixels), bands_(in_order ? 3 : l.mcu_y) {
    for (int i = 0; i < l_.ncomp; ++i) {
        plane &p = planes_[i];
        const component &comp = l_.comp[i];
        // Rows are padded to a multiple of 32 bytes: 7 blocks, 56 samples, give a stride of 64.
        p.stride = (static_cast<size_t>(comp.bw) * 8 + 31) & ~static_cast<size_t>(31);
        p.band_rows = 8 * comp.v;
        p.ring.resize(p.stride * static_cast<size_t>(p.band_rows) * static_cast<size_t>(bands_) + 64);
        p.line.resize(static_cast<size_t>(l_.w) + 64);
    }
}

void pixel_writer::rows_ready(int mcu_row) {
    const bool last = mcu_row == l_.mcu_y - 1;
    while (next_y_ < l_.h) {
        // On the last MCU row every remaining row is written, since no further samples can come.
        if (!last && !row_complete(next_y_, mcu_row)) break;
        write_row(next_y_);
        ++next_y_;
    }
}

// The sample row a vertically smoothing upsampler weighs against the
// nearer one for picture row y.
int pixel_writer::far_row(const component &comp, int y) const {
    const int near = y >> 1;
    // Odd rows blend with the sample row below, clamped at the bottom; even rows with the one
    // above, clamped at 0. Example: y 5 gives near 2, far 3; y 4 gives near 2, far 1.
    return (y & 1) ? (near + 1 < comp.y ? near + 1 : near) : (near > 0 ? near - 1 : 0);
}

bool pixel_writer::row_complete(int y, int mcu_row) const {
    for (int i = 0; i < l_.ncomp; ++i) {
        const component &comp = l_.comp[i];
        int needed = y / comp.vs;
        if (smooths_vertically(comp)) needed = far_row(comp, y) > needed ? far_row(comp, y) : needed;
        // Example: with v 1 and vs 2, MCU row 0 holds sample rows 0 to 7; picture row 15 needs
        // rows 7 and 8, so it waits.
        if (needed >= (mcu_row + 1) * 8 * comp.v) return false;
    }
    return true;
}

// Component i's samples for picture row y, upsampled to the picture's width.
const uint8_t *pixel_writer::resampled(int i, int y) {
    const component &comp = l_.comp[i];
    plane &p = planes_[i];
    const uint8_t *near = row_of(p, y / comp.vs);
    // A full-resolution component is read straight from its band, with no copy.
    if (comp.hs == 1 && comp.vs == 1) return near;
    uint8_t *out = p.line.data();
    if (smooths_vertically(comp)) {
        const uint8_t *far = row_of(p, far_row(comp, y));
        if (comp.hs == 2) {
            k_.upsample_hv2(out, near, far, comp.x);
        } else {
            // Weights the nearer row 3 to 1 and rounds.
            for (int x = 0; x < comp.x; ++x) out[x] = static_cast<uint8_t>((3 * near[x] + far[x] + 2) >> 2);
        }
    } else if (comp.hs == 2 && comp.vs == 1) {
        k_.upsample_h2(out, near, comp.x);
    } else {
        for (int x = 0; x < comp.x; ++x)
            for (int j = 0; j < comp.hs; ++j) out[x * comp.hs + j] = near[x];
    }
    return out;
}

void pixel_writer::write_row(int y) {
    uint8_t *out = pixels_ + static_cast<size_t>(y) * l_.w * 4;
    const uint8_t *c0 = resampled(0, y);
    if (l_.ncomp == 1) {
        for (int x = 0; x < l_.w; ++x) {
            // Grey is repeated into red, green and blue, with opaque alpha.
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = c0[x];
            out[4 * x + 3] = 255;
        }
        return;
    }
    const uint8_t *c1 = resampled(1, y), *c2 = resampled(2, y);
    if (l_.is_rgb()) {
        for (int x = 0; x < l_.w; ++x) {
            out[4 * x] = c0[x];
            out[4 * x + 1] = c1[x];
            out[4 * x + 2] = c2[x];
            out[4 * x + 3] = 255;
        }
        return;
    }
    k_.ycbcr_row(out, c0, c1, c2, l_.w);
}

}  // namespace jpeg_decoding
