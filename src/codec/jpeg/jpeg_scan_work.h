// The decoding work a JPEG's scans ask for, counted from the frame and scan
// headers before any scan is decoded, and the bound it must stay within. The
// library's decoder counts each scan as it reads the scan's header, and the
// check that runs before stb_image counts the same way, so a file is refused
// by the same rule on either path.
//
// Work is counted in coefficient visits. A scan visits, in every block it
// covers, each coefficient of its band (all 64 for a sequential scan), and
// costs kScanBlockVisits more per block whatever its band: a progressive
// refinement scan walks its whole band in every block even where a few bytes
// of end-of-band runs stand for thousands of blocks. A file may ask
// kWorkMultiple times the work of one sequential scan of all its blocks (what
// an ordinary baseline file of its size asks), plus kWorkPerByte per byte of
// the file. A visit costs about a nanosecond in both decoders.
//
// libjpeg's default progressive script asks about three times a baseline
// file's work; no script of libjpeg's tools (at most 100 scans, each
// coefficient refined through at most 11 bit levels) asks more than 19 times.
#ifndef VELMORA_JPEG_SCAN_WORK_H
#define VELMORA_JPEG_SCAN_WORK_H

constexpr long long kScanBlockVisits = 6;
constexpr long long kWorkMultiple = 32;
constexpr long long kWorkPerByte = 8;

// Counts a frame's scans against its budget. The frame gives the picture
// size and each component's sampling factors (1 to 4); scans name their
// components by index into the frame and give their band.
class jpeg_work_counter {
public:
    void start_frame(long long w, long long h, int components, const int *h_factors, const int *v_factors,
                     long long file_size) {
        n_ = components;
        int h_max = 1, v_max = 1;
        for (int i = 0; i < n_; ++i) {
            // A lone component is its own unit whatever its factors say.
            h_[i] = n_ == 1 ? 1 : h_factors[i];
            v_[i] = n_ == 1 ? 1 : v_factors[i];
            h_max = h_[i] > h_max ? h_[i] : h_max;
            v_max = v_[i] > v_max ? v_[i] : v_max;
        }
        mcus_ = ((w + 8 * h_max - 1) / (8 * h_max)) * ((h + 8 * v_max - 1) / (8 * v_max));
        for (int i = 0; i < n_; ++i) {
            const long long x = (w * h_[i] + h_max - 1) / h_max, y = (h * v_[i] + v_max - 1) / v_max;
            own_blocks_[i] = ((x + 7) / 8) * ((y + 7) / 8);
        }
        static const int all[4] = {0, 1, 2, 3};
        used_ = 0;
        budget_ = kWorkMultiple * scan_work(covered(n_, all), 0, 63) + kWorkPerByte * file_size;
    }

    // Adds a scan of `count` components (frame indexes) and band ss..se;
    // false once the file's work passes its budget.
    bool add_scan(int count, const int *components, int ss, int se) {
        used_ += scan_work(covered(count, components), ss, se);
        return used_ <= budget_;
    }

private:
    static long long scan_work(long long blocks, int ss, int se) { return blocks * (se - ss + 1 + kScanBlockVisits); }

    // The blocks a scan covers: a component alone, its own blocks; several,
    // every block of their units (MCUs), those past the picture's edge too.
    long long covered(int count, const int *components) const {
        if (count == 1) return own_blocks_[components[0]];
        long long blocks = 0;
        for (int i = 0; i < count; ++i) blocks += mcus_ * h_[components[i]] * v_[components[i]];
        return blocks;
    }

    int n_ = 0;
    int h_[4] = {1, 1, 1, 1}, v_[4] = {1, 1, 1, 1};
    long long mcus_ = 0, own_blocks_[4] = {0, 0, 0, 0};
    long long used_ = 0, budget_ = 0;
};

#endif
