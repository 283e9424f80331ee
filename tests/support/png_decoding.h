// A PNG decoded both ways, for the tests that hold the library's PNG decoder
// to stb_image: pixels, or stb's failure reason.
#ifndef VELMORA_PNG_DECODING_H
#define VELMORA_PNG_DECODING_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpu_features.h"
#include "png_decoder.h"
#include "reference_decoder.h"
#include "test_support.h"

struct png_decoded {
    bool ok = false;
    int w = 0, h = 0;
    bytes px;
    std::string reason;  // stb's failure reason
    bool operator==(const png_decoded &o) const {
        return ok == o.ok && w == o.w && h == o.h && px == o.px && reason == o.reason;
    }
};

// stb as the loader calls it.
inline png_decoded stb_png_decode(const bytes &file) {
    png_decoded d;
    unsigned char *px = stb_decode_rgba(file.data(), static_cast<int>(file.size()), &d.w, &d.h);
    if (!px) {
        d.reason = stb_failure_reason();
        d.w = d.h = 0;
        return d;
    }
    d.ok = true;
    d.px.assign(px, px + static_cast<size_t>(d.w) * d.h * 4);
    std::free(px);
    return d;
}

// The library's decoder on `path`; a file it leaves must leave its output
// untouched.
inline png_decoded library_png_decode(const bytes &file, simd_path path) {
    png_decoded d;
    rgba_image img{-1, -1, nullptr};
    d.ok = decode_png(file.data(), file.size(), &img, path);
    if (!d.ok) {
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.w, -1);
        return d;
    }
    d.w = img.w;
    d.h = img.h;
    d.px.assign(img.pixels, img.pixels + static_cast<size_t>(img.w) * img.h * 4);
    std::free(img.pixels);
    return d;
}

#endif
