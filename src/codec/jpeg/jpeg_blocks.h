// The JPEG decoder's entropy decoding: a scan's blocks, baseline and
// progressive (first DC, DC refinement, first AC, AC refinement), step for
// step as the reference decodes them. A scan that reads a padding bit,
// misses a restart marker, decodes a code no table has or leaves data
// unread is irregular: the decoder then leaves the file to the reference.
#ifndef VELMORA_JPEG_BLOCKS_H
#define VELMORA_JPEG_BLOCKS_H

#include <cstdint>

#include "jpeg_decode_kernels.h"
#include "jpeg_huffman.h"
#include "jpeg_layout.h"
#include "jpeg_pixels.h"

namespace jpeg_decoding {

// Decodes a sequential scan of layout `l` into the writer's sample planes,
// each run of blocks through the kernels' inverse DCT; when `streamed`, hands
// each row of MCUs on to the picture as soon as it is complete. False for
// an irregular scan. May throw std::bad_alloc.
bool decode_sequential_scan(const jpeg_layout &l, const scan_header &scan, const jpeg_decode_kernels &k,
                            pixel_writer &writer, bool streamed);

// Decodes a progressive scan of layout `l` into the components'
// coefficients (coefficients[c]: the component's blocks row by row, 64
// coefficients each in natural order, not yet dequantized). `tables` has
// room for the scan's four Huffman tables. False for an irregular scan.
bool decode_progressive_scan(const jpeg_layout &l, const scan_header &scan, huffman_table *tables,
                             int16_t *const coefficients[3]);

}  // namespace jpeg_decoding

#endif
