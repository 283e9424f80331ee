// The JPEG decoder's driver: reads the layout, decodes every scan and makes
// the picture. Its parts, each in a file of its own:
//   jpeg_layout  segments, frame and scan headers, the progressive script
//   jpeg_huffman Huffman tables and their lookahead
//   jpeg_bits    the entropy-coded bits
//   jpeg_blocks  baseline and progressive block decoding, scan by scan
//   jpeg_pixels  samples to RGBA rows (upsampling, colour conversion)
//
// How this decoder stays equal to stb_image 2.27 (stbi_load_from_memory with
// four channels), and where it gives up:
//  - The file is walked segment by segment before any pixel is decoded; the
//    walk takes only SOI, DQT (before the frame), DHT, DRI, APPn, COM, one
//    SOF0/1/2 frame of 1 or 3 components, SOS scans and EOI, each exactly as
//    the reference reads it, and nothing else: fill bytes, junk between
//    segments, DNL, a second frame, a missing EOI all go to the reference.
//  - Inside a scan the reference pads with zero bits after a marker and
//    quietly ends a scan whose restart marker is missing. Here every interval
//    must end with fewer than eight unread bits right before its restart
//    marker (or the scan's closing marker), and no padding bit may be read.
//  - The reference leaves picture memory uninitialized when a scan is missing
//    or a table undefined; such files are refused.
//  - The reference's lookahead table marks "no code here" with entry 255, so
//    in a table of exactly 256 codes it cannot find the last one when that
//    code fits the lookahead, and decodes it wrongly; such tables are refused.
//  - A file whose scans ask more work than jpeg_scan_work.h allows is refused
//    as its scan headers are read, before anything is decoded.
//  - Everything the reference does with a clean file is reproduced: its
//    dequantization into 16 bits, its SSE2 inverse DCT (the portable kernel
//    follows its dataflow), its upsampler per component, its SSE2 colour
//    conversion for whole groups of eight pixels and scalar conversion for
//    the rest of a row, and its rules for RGB files (component ids R, G, B,
//    or Adobe transform 0 without JFIF).
#include "jpeg_decoder.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "jpeg_blocks.h"
#include "jpeg_decode_kernels.h"
#include "jpeg_layout.h"
#include "jpeg_pixels.h"
#include "malloc_ptr.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

using namespace jpeg_decoding;

// Coefficients times their quantizer steps, kept to 16 bits as the reference
// keeps them (the low half of the product, whatever the signs).
inline void dequantize(const int16_t *in, const uint16_t *quant, int16_t *out) {
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(in[i])) * quant[i]));
}

class decoder {
public:
    decoder(const jpeg_layout &l, const jpeg_decode_kernels &k, uint8_t *pixels)
        : l_(l), k_(k), streamed_(!l.progressive && l.scans.size() == 1 && l.scans[0].n == l.ncomp),
          writer_(l, k, pixels, l.progressive || streamed_) {}

    // Decodes every scan into the picture; false for anything irregular.
    bool run() { return l_.progressive ? run_progressive() : run_sequential(); }

private:
    // Sequential scans. A single scan of every component is streamed: each
    // row of MCUs goes on to the picture as soon as it is decoded. Otherwise
    // each scan writes its components' samples into the whole planes, as the
    // reference does (a later scan of a component overwrites an earlier one),
    // and the picture is made at the end.
    bool run_sequential() {
        for (const scan_header &scan : l_.scans)
            if (!decode_sequential_scan(l_, scan, k_, writer_, streamed_)) return false;
        if (!streamed_) writer_.rows_ready(l_.mcu_y - 1);
        return true;
    }

    // Progressive scans fill every component's coefficients; the picture is
    // made from them at the end, a row of MCUs at a time.
    bool run_progressive() {
        for (int i = 0; i < l_.ncomp; ++i) {
            const component &comp = l_.comp[i];
            const size_t bytes = static_cast<size_t>(comp.bw) * comp.bh * 64 * sizeof(int16_t);
            coefficients_[i].reset(static_cast<int16_t *>(std::malloc(bytes)));
            if (!coefficients_[i]) return false;
        }
        int16_t *const coefficients[3] = {coefficients_[0].get(), coefficients_[1].get(), coefficients_[2].get()};
        std::unique_ptr<huffman_table[]> tables(new huffman_table[4]);
        for (const scan_header &scan : l_.scans)
            if (!decode_progressive_scan(l_, scan, tables.get(), coefficients)) return false;
        std::vector<int16_t> row_blocks;
        for (int my = 0; my < l_.mcu_y; ++my) {
            for (int i = 0; i < l_.ncomp; ++i) {
                const component &comp = l_.comp[i];
                const uint16_t *quant = l_.quant[comp.tq];
                row_blocks.resize(static_cast<size_t>(comp.bw) * 64);
                for (int by = my * comp.v; by < (my + 1) * comp.v && by < comp.bh; ++by) {
                    const int16_t *row = coefficients[i] + static_cast<size_t>(by) * comp.bw * 64;
                    for (int b = 0; b < comp.bw; ++b) dequantize(row + b * 64, quant, row_blocks.data() + b * 64);
                    k_.idct_row(row_blocks.data(), comp.bw, writer_.block_row(i, by), writer_.stride(i));
                }
            }
            writer_.rows_ready(my);
        }
        return true;
    }

    const jpeg_layout &l_;
    const jpeg_decode_kernels &k_;
    const bool streamed_;  // one sequential scan of every component
    pixel_writer writer_;
    malloc_ptr<int16_t> coefficients_[3];
};

// A large picture is written once from end to end: on Linux, huge pages
// (where the system gives them on request) save most of the page faults.
void ask_for_huge_pages(void *p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = 2u << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace

bool decode_jpeg(const unsigned char *data, size_t size, rgba_image *out, simd_path path) {
    if (!data || !out || size > static_cast<size_t>(INT_MAX)) return false;
    jpeg_layout layout;
    if (!read_layout(data, size, &layout)) return false;
    size_t bytes;
    if (!rgba_byte_count(layout.w, layout.h, &bytes)) return false;
    malloc_ptr<uint8_t> pixels(static_cast<uint8_t *>(std::malloc(bytes)));
    if (!pixels) return false;
    ask_for_huge_pages(pixels.get(), bytes);
    try {
        decoder d(layout, jpeg_decode_kernels_for(path), pixels.get());
        if (!d.run()) return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    *out = {layout.w, layout.h, pixels.release()};
    return true;
}
