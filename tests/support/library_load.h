// What the library's loader (load_image) gives for a file, for the tests
// that hold it to a reference: the picture, or the failure message.
#ifndef VELMORA_LIBRARY_LOAD_H
#define VELMORA_LIBRARY_LOAD_H

#include <cstdlib>
#include <string>
#include <vector>

#include "image_io.h"
#include "imgwatermark.h"
#include "test_support.h"

struct loaded {
    bool ok = false;
    int w = 0, h = 0;
    bytes px;
    std::string message;
    std::vector<unsigned char> profile;  // the ICC profile kept for the output
    bool operator==(const loaded &o) const { return ok == o.ok && w == o.w && h == o.h && px == o.px && message == o.message; }
};

inline loaded load_through_library(const std::string &path) {
    loaded l;
    rgba_image img{0, 0, nullptr};
    int format = 0;
    l.ok = load_image(path.c_str(), &img, &format, &l.profile) == 1;
    if (!l.ok) {
        l.message = imgwatermark_last_error();
        return l;
    }
    l.w = img.w;
    l.h = img.h;
    l.px.assign(img.pixels, img.pixels + static_cast<size_t>(img.w) * img.h * 4);
    std::free(img.pixels);
    return l;
}

#endif
