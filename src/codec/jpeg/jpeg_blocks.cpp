/*
 * Decodes the entropy-coded data of JPEG scans into coefficient blocks. Sequential scans are
 * decoded a chunk of up to kChunk units at a time into a zeroed buffer, dequantized as they are
 * read, then sent through the kernels' inverse DCT into the pixel writer. Progressive scans only
 * add their bits to per-component coefficient arrays, leaving reconstruction to a later pass. Each
 * scan loop calls restart_countdown after every unit to refuse read padding and to step over
 * restart markers. Each loop finally requires scan_done.
 */
#include "jpeg_blocks.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "jpeg_bits.h"
#include "jpeg_zigzag.h"

namespace jpeg_decoding {

namespace {

constexpr int kMaxDc = 32767;  // larger DC values never come from 8-bit samples
constexpr int kChunk = 32;     // MCUs of a sequential scan decoded before their inverse DCT

// Builds the lookup tables of one Huffman definition in the layout; `ac` selects the AC form,
// which also fills the two-coefficient pairs.
void build_table(const jpeg_layout &l, int definition, bool ac, huffman_table *t) {
    const huffman_definition &d = l.huffman[static_cast<size_t>(definition)];
    build_huffman(d.counts, d.values, d.n, ac, t);
}

// A scan's restart intervals: after each unit no padding may have been
// read, and where an interval ends before the scan's last unit its restart
// marker must follow; the DC predictions and the end-of-band run then start
// over.
class restart_countdown {
public:
    // An interval of 0 means no restarts: left_ starts at INT_MAX, so a marker is demanded only
    // after that many units.
    explicit restart_countdown(int interval) : interval_(interval), left_(interval ? interval : INT_MAX) {}

    bool after_unit(bit_source &source, bit_cursor &cursor, bool last, int dc_pred[4], int *eob_run) {
        // Checked after every unit: a unit that consumed any zero bits fed past the data is
        // refused.
        if (!no_padding_read(source, cursor)) return false;
        // The scan's last unit needs no marker after it. For example, interval 4 over 8 units asks
        // for a marker after unit 4 only, not after unit 8.
        if (--left_ > 0 || last) return true;
        if (!take_restart(source, cursor)) return false;
        left_ = interval_;
        // All four predictions restart at 0, as JPEG requires after a restart marker.
        for (int i = 0; i < 4; ++i) dc_pred[i] = 0;
        *eob_run = 0;
        return true;
    }

private:
    const int interval_;
    int left_;
};

// ---------------------------------------------------------------------------
// Blocks

// A baseline block: dequantized coefficients into the zeroed `block`.
inline bool decode_block(bit_source &source, bit_cursor &cursor, int16_t *block, const huffman_table &dc,
                         const huffman_table &ac, const uint16_t *quant_zigzag, int *dc_pred) {
    // 32 bits cover a 16-bit code plus up to 15 extra bits; decode_symbol and receive_extend read
    // the cursor alone and cannot refill.
    ensure(source, cursor, 32);
    int diff;
    // A fast entry can hold the size category and its extra bits together, giving the difference
    // in one step; otherwise the size is decoded and its bits read.
    const uint32_t e = dc.fast[peek_fast(cursor)];
    if (entry_kind(e) == kCoefficient) {
        diff = entry_value(e);
        consume(cursor, static_cast<int>(entry_length(e)));
    } else {
        const int t = decode_symbol(cursor, dc);
        if (t < 0 || t > 15) return false;
        diff = t ? receive_extend(cursor, t) : 0;
    }
    const int value = *dc_pred + diff;
    // For example, prediction 32000 plus difference 1000 gives 33000, and the block is refused.
    if (value > kMaxDc || value < -kMaxDc) return false;
    *dc_pred = value;
    block[0] = static_cast<int16_t>(value * quant_zigzag[0]);
    int k = 1;
    while (k < 64) {
        ensure(source, cursor, 32);
        // A pair entry decodes two coefficients from one lookup; pair_advance is the number of
        // zigzag positions it covers, which must not run past 64.
        const uint64_t pair = ac.pairs[peek_fast(cursor)];
        if (pair_usable(pair) && k + pair_advance(pair) <= 64) {
            consume(cursor, pair_length(pair));
            const int first = k + pair_first(pair), second = k + pair_second(pair);
            block[kJpegDezigzag[first]] = static_cast<int16_t>(pair_value1(pair) * quant_zigzag[first]);
            block[kJpegDezigzag[second]] = static_cast<int16_t>(pair_value2(pair) * quant_zigzag[second]);
            k += pair_advance(pair);
            // A pair may also carry the end-of-block symbol after its second coefficient.
            if (pair_ends_block(pair)) break;
            continue;
        }
        const uint32_t a = ac.fast[peek_fast(cursor)];
        const uint32_t kind = entry_kind(a);
        if (kind == kCoefficient) {
            // The entry's run of zeros skips positions, and a run landing past 63 is corrupt data.
            k += entry_run(a);
            if (k > 63) return false;
            consume(cursor, static_cast<int>(entry_length(a)));
            block[kJpegDezigzag[k]] = static_cast<int16_t>(entry_value(a) * quant_zigzag[k]);
            ++k;
            continue;
        }
        if (kind == kEndOfBlock) {
            consume(cursor, static_cast<int>(entry_length(a)));
            break;
        }
        const int rs = decode_symbol(cursor, ac);
        if (rs < 0) return false;
        const int s = rs & 15;
        if (s == 0) {
            if (rs != 0xF0) break;  // the reference ends the block on any zero-size symbol but ZRL
            // ZRL passes sixteen zeros; k can then reach 64 or more, ending the loop without a
            // write.
            k += 16;
            continue;
        }
        // Same zero-run rule as the fast entry: the run must leave k within the block.
        k += rs >> 4;
        if (k > 63) return false;
        block[kJpegDezigzag[k]] = static_cast<int16_t>(receive_extend(cursor, s) * quant_zigzag[k]);
        ++k;
    }
    return true;
}

// Progressive scans, step for step as the reference decodes them.
inline bool decode_dc_first(bit_source &source, bit_cursor &cursor, int16_t *block, const huffman_table &dc,
                            int *dc_pred, int al) {
    ensure(source, cursor, 32);
    const int t = decode_symbol(cursor, dc);
    if (t < 0 || t > 15) return false;
    const int diff = t ? receive_extend(cursor, t) : 0;
    const int value = *dc_pred + diff;
    if (value > kMaxDc || value < -kMaxDc) return false;
    *dc_pred = value;
    // The first DC pass clears the whole block, so the later AC scans add to clean coefficients.
    std::memset(block, 0, 64 * sizeof(int16_t));
    // The point transform: for example, value 5 with al 1 stores 10.
    block[0] = static_cast<int16_t>(value * (1 << al));
    return true;
}

inline void decode_dc_refine(bit_source &source, bit_cursor &cursor, int16_t *block, int al) {
    // A refinement bit adds 2^al to the DC: with al 0, 10 becomes 11.
    if (get_bit(source, cursor)) block[0] = static_cast<int16_t>(block[0] + (1 << al));
}

inline bool decode_ac_first(bit_source &source, bit_cursor &cursor, int16_t *block, const huffman_table &ac, int ss,
                            int se, int al, int *eob_run) {
    // Inside an end-of-band run, this block gets no coefficients in this band.
    if (*eob_run) {
        --*eob_run;
        return true;
    }
    int k = ss;
    do {
        ensure(source, cursor, 32);
        const uint32_t a = ac.fast[peek_fast(cursor)];
        // The fast entry gives the run, size and value together, so the extra bits need no
        // separate read.
        if (entry_kind(a) == kCoefficient) {  // symbol and extra bits at once
            k += entry_run(a);
            consume(cursor, static_cast<int>(entry_length(a)));
            block[kJpegDezigzag[k++]] = static_cast<int16_t>(entry_value(a) * (1 << al));
            continue;
        }
        const int rs = decode_symbol(cursor, ac);
        if (rs < 0) return false;
        const int s = rs & 15, run = rs >> 4;
        if (s == 0) {
            // A zero size with run below 15 starts an end-of-band run of 2^run plus run extra bits
            // blocks, this one included, hence the decrement. For example, run 2 with bits 01
            // gives 5 blocks, so 4 more are skipped.
            if (run < 15) {
                *eob_run = (1 << run);
                if (run) *eob_run += get_bits(cursor, run);
                --*eob_run;
                break;
            }
            // Run 15 with size 0 is ZRL: sixteen zeros.
            k += 16;
        } else {
            k += run;
            block[kJpegDezigzag[k++]] = static_cast<int16_t>(receive_extend(cursor, s) * (1 << al));
        }
    } while (k <= se);
    return true;
}

// Gives a nonzero coefficient its correction bit.
inline void refine(bit_source &source, bit_cursor &cursor, int16_t *p, int bit) {
    // The bit is read whatever the coefficient holds, and applied only when the coefficient lacks
    // it, moving it away from zero: -4 with bit 1 becomes -5.
    if (get_bit(source, cursor) && (*p & bit) == 0) *p = static_cast<int16_t>(*p > 0 ? *p + bit : *p - bit);
}

inline bool decode_ac_refine(bit_source &source, bit_cursor &cursor, int16_t *block, const huffman_table &ac, int ss,
                             int se, int al, int *eob_run) {
    const int bit = 1 << al;
    if (*eob_run) {
        --*eob_run;
        // During an end-of-band run, each nonzero coefficient of the band still takes its
        // correction bit.
        for (int k = ss; k <= se; ++k) {
            int16_t *p = &block[kJpegDezigzag[k]];
            if (*p != 0) refine(source, cursor, p, bit);
        }
        return true;
    }
    int k = ss;
    do {
        ensure(source, cursor, 32);
        const int rs = decode_symbol(cursor, ac);
        if (rs < 0) return false;
        int s = rs & 15, run = rs >> 4;
        if (s == 0) {
            if (run < 15) {
                *eob_run = (1 << run) - 1;
                if (run) *eob_run += get_bits(cursor, run);
                run = 64;  // refine the rest of the band
            }
        } else {
            // A new coefficient in a refinement scan has magnitude 1 at this bit, so only size 1
            // is valid; its one bit gives the sign.
            if (s != 1) return false;
            s = get_bit(source, cursor) ? bit : -bit;
        }
        // Zero coefficients count down the run while nonzero ones take correction bits; the new
        // value goes into the zero that ends the run. For example, run 2 passes two zeros and
        // fills the third.
        while (k <= se) {
            int16_t *p = &block[kJpegDezigzag[k++]];
            if (*p != 0) {
                refine(source, cursor, p, bit);
            } else {
                // With run 64 no zero ever ends the run, so the whole band is refined. ZRL (run
                // 15, size 0) writes 0 into the sixteenth zero, passing sixteen zeros.
                if (run == 0) {
                    *p = static_cast<int16_t>(s);
                    break;
                }
                --run;
            }
        }
    } while (k <= se);
    return true;
}

// ---------------------------------------------------------------------------
// Sequential scans

// Where a sequential scan's blocks wait for their inverse DCT, a chunk of
// kChunk units at a time. One component alone is decoded block by block over
// its own extent (a unit is a block); several go MCU by MCU. Scan component
// i has bh[i] x bv[i] blocks a unit, kept as bv[i] rows of kChunk units'
// blocks from block offset[i].
struct chunk_layout {
    int units_x, units_y;
    int bh[4], bv[4];
    size_t offset[4], per_row[4];
    size_t blocks;  // in all

    chunk_layout(const jpeg_layout &l, const scan_header &scan) {
        const bool interleaved = scan.n > 1;
        // One component alone is coded over its own block extent, with no padding blocks of
        // partial MCUs.
        units_x = interleaved ? l.mcu_x : l.comp[scan.comp[0]].bw;
        units_y = interleaved ? l.mcu_y : l.comp[scan.comp[0]].bh;
        blocks = 0;
        for (int i = 0; i < scan.n; ++i) {
            const component &comp = l.comp[scan.comp[i]];
            // In such a scan a unit is one block, whatever the sampling factors.
            bh[i] = interleaved ? comp.h : 1;
            bv[i] = interleaved ? comp.v : 1;
            per_row[i] = static_cast<size_t>(kChunk) * bh[i];
            offset[i] = blocks;
            // For 4:2:0 data, Y (2x2) takes 64 blocks a row times 2 rows, so 128 blocks. Cb then
            // starts at 128 and Cr at 160, for 192 in all.
            blocks += per_row[i] * bv[i];
        }
    }

    // Block bx, by of unit `unit` of scan component i.
    size_t block(int i, int by, int unit, int bx) const { return offset[i] + by * per_row[i] + unit * bh[i] + bx; }
};

// The inverse DCT of the `count` units from unit mx0 of unit row my, whose
// blocks `chunk` holds, into the writer's planes.
void reconstruct_chunk(const jpeg_layout &l, const scan_header &scan, const jpeg_decode_kernels &k,
                       const chunk_layout &layout, const int16_t *chunk, pixel_writer &writer, int my, int mx0,
                       int count) {
    for (int i = 0; i < scan.n; ++i) {
        const int ci = scan.comp[i];
        const component &comp = l.comp[ci];
        const int first = mx0 * layout.bh[i];
        // `across` stops at the component's block width. For example, bw 5 with h 2 and three
        // units from unit 0 gives 5, not 6.
        const int across = comp.bw - first < count * layout.bh[i] ? comp.bw - first : count * layout.bh[i];
        // A chunk starting beyond this component's width has nothing to transform for it.
        if (across <= 0) continue;
        for (int by = 0; by < layout.bv[i]; ++by) {
            const int row = my * layout.bv[i] + by;
            // Rows beyond the component's block height come from padding MCUs at the bottom and
            // are dropped.
            if (row >= comp.bh) break;
            // One call transforms `across` adjacent blocks of one chunk row into eight sample rows
            // starting at column first * 8.
            k.idct_row(chunk + layout.block(i, by, 0, 0) * 64, across, writer.block_row(ci, row) + first * 8,
                       writer.stride(ci));
        }
    }
}

// ---------------------------------------------------------------------------
// Progressive scans

// A scan of one component: its blocks in order over its own extent.
bool decode_component_scan(const jpeg_layout &l, const scan_header &scan, const huffman_table &table,
                           int16_t *coefficients) {
    bit_source source{scan.data, scan.end};
    bit_cursor cursor;
    int dc_pred[4] = {0, 0, 0, 0};
    int eob_run = 0;
    restart_countdown restarts(scan.restart_interval);
    const component &comp = l.comp[scan.comp[0]];
    // long long, since a large component's block count may not fit int.
    const long long units = static_cast<long long>(comp.bw) * comp.bh;
    for (long long b = 0; b < units; ++b) {
        int16_t *block = coefficients + b * 64;
        bool ok;
        // ss 0 marks a DC scan and ah 0 a first pass; a DC refinement cannot fail.
        if (scan.ss == 0)
            ok = scan.ah == 0 ? decode_dc_first(source, cursor, block, table, &dc_pred[0], scan.al)
                              : (decode_dc_refine(source, cursor, block, scan.al), true);
        else
            ok = scan.ah == 0 ? decode_ac_first(source, cursor, block, table, scan.ss, scan.se, scan.al, &eob_run)
                              : decode_ac_refine(source, cursor, block, table, scan.ss, scan.se, scan.al, &eob_run);
        // b == units - 1 lets the final unit end without a restart marker.
        if (!ok || !restarts.after_unit(source, cursor, b == units - 1, dc_pred, &eob_run)) return false;
    }
    // After the last unit, fewer than eight bits may remain, and the scan's closing marker must
    // follow.
    return scan_done(source, cursor);
}

// An interleaved DC scan (first or refinement): MCU by MCU.
bool decode_interleaved_dc_scan(const jpeg_layout &l, const scan_header &scan, const huffman_table *tables,
                                int16_t *const coefficients[3]) {
    bit_source source{scan.data, scan.end};
    bit_cursor cursor;
    int dc_pred[4] = {0, 0, 0, 0};
    int eob_run = 0;
    restart_countdown restarts(scan.restart_interval);
    int16_t scratch[64];
    for (int my = 0; my < l.mcu_y; ++my)
        for (int mx = 0; mx < l.mcu_x; ++mx) {
            for (int i = 0; i < scan.n; ++i) {
                const int ci = scan.comp[i];
                const component &comp = l.comp[ci];
                for (int y = 0; y < comp.v; ++y)
                    for (int x = 0; x < comp.h; ++x) {
                        const int bx = mx * comp.h + x, by = my * comp.v + y;
                        // Blocks of the MCU past the component's edge are decoded and dropped.
                        int16_t *block = bx < comp.bw && by < comp.bh
                                             ? coefficients[ci] + (static_cast<size_t>(by) * comp.bw + bx) * 64
                                             : scratch;
                        if (scan.ah == 0) {
                            // tables[i] is scan component i's DC table; each scan component keeps
                            // its own prediction.
                            if (!decode_dc_first(source, cursor, block, tables[i], &dc_pred[i], scan.al)) return false;
                        } else {
                            decode_dc_refine(source, cursor, block, scan.al);
                        }
                    }
            }
            const bool last = my == l.mcu_y - 1 && mx == l.mcu_x - 1;
            if (!restarts.after_unit(source, cursor, last, dc_pred, &eob_run)) return false;
        }
    return scan_done(source, cursor);
}

}  // namespace

bool decode_sequential_scan(const jpeg_layout &l, const scan_header &scan, const jpeg_decode_kernels &k,
                            pixel_writer &writer, bool streamed) {
    const chunk_layout layout(l, scan);
    // Sized for one full chunk and reused, zeroed before each chunk because decode_block writes
    // only the coefficients it decodes.
    std::vector<int16_t> chunk(layout.blocks * 64);
    // Each scan component's DC and AC tables, and its quantizer steps in
    // zigzag order.
    std::unique_ptr<huffman_table[]> tables(new huffman_table[2 * scan.n]);
    uint16_t quant_zigzag[4][64];
    for (int i = 0; i < scan.n; ++i) {
        build_table(l, scan.dc_table[i], false, &tables[2 * i]);
        build_table(l, scan.ac_table[i], true, &tables[2 * i + 1]);
        // The steps are reordered into zigzag order so that decode_block can index them by k as it
        // reads.
        for (int z = 0; z < 64; ++z) quant_zigzag[i][z] = l.quant[l.comp[scan.comp[i]].tq][kJpegDezigzag[z]];
    }
    bit_source source{scan.data, scan.end};
    bit_cursor cursor;
    int dc_pred[4] = {0, 0, 0, 0};
    // Sequential scans have no end-of-band run; this only fills restart_countdown's parameter.
    int no_eob_run = 0;
    restart_countdown restarts(scan.restart_interval);
    for (int my = 0; my < layout.units_y; ++my) {
        for (int mx0 = 0; mx0 < layout.units_x; mx0 += kChunk) {
            // For example, 100 units across are decoded in chunks of 32, 32, 32 and 4.
            const int count = layout.units_x - mx0 < kChunk ? layout.units_x - mx0 : kChunk;
            std::memset(chunk.data(), 0, chunk.size() * sizeof(int16_t));
            for (int unit = 0; unit < count; ++unit) {
                for (int i = 0; i < scan.n; ++i)
                    for (int by = 0; by < layout.bv[i]; ++by)
                        for (int bx = 0; bx < layout.bh[i]; ++bx)
                            if (!decode_block(source, cursor, chunk.data() + layout.block(i, by, unit, bx) * 64,
                                              tables[2 * i], tables[2 * i + 1], quant_zigzag[i], &dc_pred[i]))
                                return false;
                // Only the scan's final unit is last, so no restart marker is required after it.
                const bool last = my == layout.units_y - 1 && mx0 + unit == layout.units_x - 1;
                if (!restarts.after_unit(source, cursor, last, dc_pred, &no_eob_run)) return false;
            }
            // Each chunk is transformed straight after decoding, so the buffer holds one chunk at
            // a time.
            reconstruct_chunk(l, scan, k, layout, chunk.data(), writer, my, mx0, count);
        }
        // A streamed decode is told after each unit row that its samples are complete.
        if (streamed) writer.rows_ready(my);
    }
    // As in the progressive scans, the closing marker must follow the last unit's bits.
    return scan_done(source, cursor);
}

bool decode_progressive_scan(const jpeg_layout &l, const scan_header &scan, huffman_table *tables,
                             int16_t *const coefficients[3]) {
    for (int i = 0; i < scan.n; ++i) {
        // DC first scans build DC tables and AC scans AC tables, while DC refinements read raw
        // bits and build none; tables[i] follows scan component i.
        if (scan.ss == 0 && scan.ah == 0) build_table(l, scan.dc_table[i], false, &tables[i]);
        if (scan.ss != 0) build_table(l, scan.ac_table[i], true, &tables[i]);
    }
    // Any scan of several components goes to the interleaved DC path, as JPEG allows only DC scans
    // to interleave.
    if (scan.n == 1) return decode_component_scan(l, scan, tables[0], coefficients[scan.comp[0]]);
    return decode_interleaved_dc_scan(l, scan, tables, coefficients);
}

}  // namespace jpeg_decoding
