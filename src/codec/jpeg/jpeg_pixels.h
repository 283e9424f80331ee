// The JPEG decoder's pixel writer: decoded component samples in, RGBA rows
// out, upsampled and colour-converted by the decoder kernels exactly as the
// reference does it.
#ifndef VELMORA_JPEG_PIXELS_H
#define VELMORA_JPEG_PIXELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg_decode_kernels.h"
#include "jpeg_layout.h"

namespace jpeg_decoding {

// Samples live in bands one MCU row high: a ring of three, so that the
// smoothing upsamplers see the rows above and below, or one band for every
// MCU row when the rows do not come in order.
class pixel_writer {
public:
    // Allocates the bands (std::bad_alloc where memory runs out) for MCU
    // rows that come in order or not.
    pixel_writer(const jpeg_layout &l, const jpeg_decode_kernels &k, uint8_t *pixels, bool in_order);

    // Where the samples of block row `block_row` of component `comp` go,
    // rows stride(comp) bytes apart.
    uint8_t *block_row(int comp, int block_row) { return row_of(planes_[comp], block_row * 8); }
    size_t stride(int comp) const { return planes_[comp].stride; }

    // Writes every picture row that MCU rows 0 .. mcu_row make complete.
    void rows_ready(int mcu_row);

private:
    struct plane {
        std::vector<uint8_t> ring, line;
        size_t stride = 0;
        int band_rows = 8;
    };

    uint8_t *row_of(plane &p, int r) {
        const int band = (r / p.band_rows) % bands_;
        return p.ring.data() + (static_cast<size_t>(band) * p.band_rows + r % p.band_rows) * p.stride;
    }

    int far_row(const component &comp, int y) const;
    bool row_complete(int y, int mcu_row) const;
    const uint8_t *resampled(int i, int y);
    void write_row(int y);

    const jpeg_layout &l_;
    const jpeg_decode_kernels &k_;
    uint8_t *pixels_;
    const int bands_;
    plane planes_[3];
    int next_y_ = 0;
};

}  // namespace jpeg_decoding

#endif
