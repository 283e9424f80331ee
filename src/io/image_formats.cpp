/*
 * Keeps the JPEG, PNG and BMP formats in one ordered table and answers each format question by
 * walking it. Lookups go by code, by a path's extension under an ASCII case fold, or by a file's
 * first bytes, and the first matching row wins. Sniffing falls back to the extension, then to PNG.
 */
#include "image_formats.h"

#include <climits>
#include <cstring>

#include "jpeg_writer.h"
#include "png_format.h"
#include "png_writer.h"
#include "stb_image_write.h"

namespace {

bool jpeg_matches(const unsigned char *data, size_t size) { return size >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

// The first four bytes of the signature are enough to name the format.
bool png_matches(const unsigned char *data, size_t size) {
    // A file shorter than the whole signature is not matched, even when its first four bytes
    // agree.
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, 4) == 0;
}

bool bmp_matches(const unsigned char *data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

// stb's BMP writer (32 bits a pixel, alpha kept). BMP has no room for a
// colour profile: the profile is dropped there.
int write_bmp(byte_write_fn *write, void *context, int w, int h, const unsigned char *rgba, const unsigned char *,
              size_t, simd_path) {
    return stbi_write_bmp_to_func(write, context, w, h, 4, rgba);
}

// In the order sniffing and extension matching try them.
constexpr image_format_info kFormats[] = {
    {FORMAT_JPEG, {".jpg", ".jpeg", nullptr}, jpeg_matches, true, true, write_jpeg, kJpegMaxSide},
    {FORMAT_PNG, {".png", nullptr, nullptr}, png_matches, true, true, write_png, INT_MAX},
    {FORMAT_BMP, {".bmp", nullptr, nullptr}, bmp_matches, true, true, write_bmp, INT_MAX},
};

bool has_extension(const image_format_info &f, const char *path) {
    // Stops at the first null slot, so each row keeps at least one null among its three
    // extensions.
    for (const char *const *ext = f.extensions; *ext; ++ext)
        if (str_ends_with_nocase(path, *ext)) return true;
    return false;
}

}  // namespace

const image_format_info *find_image_format(int code) {
    for (const image_format_info &f : kFormats)
        if (f.code == code) return &f;
    return nullptr;
}

int str_ends_with_nocase(const char *text, const char *suffix) {
    size_t text_len = std::strlen(text);
    size_t suffix_len = std::strlen(suffix);
    if (text_len < suffix_len) return 0;
    const char *tail = text + (text_len - suffix_len);
    for (size_t i = 0; i < suffix_len; ++i) {
        // Folding sets bit 0x20: 'G' (0x47) becomes 'g' (0x67), while '.' (0x2E) already has that
        // bit, so ".JPG" matches ".jpg".
        if ((tail[i] | 0x20) != (suffix[i] | 0x20)) return 0;
    }
    return 1;
}

int format_from_path(const char *path, int fallback) {
    if (!path) return fallback;
    // Read-only rows never name an output format, so their extensions yield the fallback.
    for (const image_format_info &f : kFormats)
        if (f.writable && has_extension(f, path)) return f.code;
    return fallback;
}

bool has_image_extension(const char *name) {
    if (!name) return false;
    for (const image_format_info &f : kFormats)
        if (f.readable && has_extension(f, name)) return true;
    return false;
}

int sniff_format(const unsigned char *data, size_t size, const char *path) {
    for (const image_format_info &f : kFormats)
        if (f.writable && f.matches(data, size)) return f.code;
    return format_from_path(path, FORMAT_PNG);
}
