// Prints a digest of the sines and cosines text is turned by (turn_terms_for,
// the C library's sin and cos) over a sweep of angles, so that two
// platforms' builds can be compared by their output alone:
//   trig_sweep        "trig_sweep: N angles, digest HEX"
// The angles: every thousandth of a degree from -720 to 720, and 200,000
// pseudo-random floats up to 100,000 degrees either way.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text_render.h"

namespace {

// FNV-1a over the bytes of each double, least significant first on every
// platform.
struct digest {
    uint64_t h = 14695981039346656037ull;
    void add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
};

}  // namespace

int main() {
    digest d;
    long angles = 0;
    auto take = [&](float angle) {
        turn_terms t;
        ++angles;
        if (!turn_terms_for(angle, &t)) {
            d.add(-2.0);  // unturned, marked as such
            return;
        }
        d.add(t.c);
        d.add(t.s_box);
        d.add(t.s);
    };
    for (int k = -720000; k <= 720000; ++k) take(static_cast<float>(k) / 1000.0f);
    uint32_t x = 2463534242u;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        take(static_cast<float>(static_cast<int32_t>(x)) / 21474.836f);
    }
    std::printf("trig_sweep: %ld angles, digest %016" PRIx64 "\n", angles, d.h);
    return 0;
}
