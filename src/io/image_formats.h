// The formats the library writes, in one table: their codes, the names their
// files go by, how their first bytes are recognised, whether the library
// reads and writes them, their writer and the largest side they can state.
// Every choice of format (sniffing a loaded file, the output's extension,
// the batch's filter, the encoder and its limits) reads it here, so adding
// an output format means one row, one writer and its tests.
#ifndef VELMORA_IMAGE_FORMATS_H
#define VELMORA_IMAGE_FORMATS_H

#include <cstddef>

#include "byte_writer.h"
#include "cpu_features.h"

// The format codes load_image reports and save_image takes.
enum { FORMAT_JPEG = 1, FORMAT_PNG = 2, FORMAT_BMP = 3 };

// Writes w x h RGBA pixels (rows top first) as a file of the format through
// `write`, with the ICC profile `icc` (icc_size bytes, none when 0) where the
// format can carry one; `path` picks the kernels. Returns 1, or 0 when it
// cannot write the picture.
typedef int image_writer_fn(byte_write_fn *write, void *context, int w, int h, const unsigned char *rgba,
                            const unsigned char *icc, size_t icc_size, simd_path path);

// True when the `size` bytes at `data` begin as a file of the format does.
typedef bool signature_matcher_fn(const unsigned char *data, size_t size);

struct image_format_info {
    int code;                      // FORMAT_JPEG, FORMAT_PNG or FORMAT_BMP
    const char *extensions[3];     // lower case, tried in order; null-terminated
    signature_matcher_fn *matches; // recognises its files by their first bytes
    bool readable;                 // the batch marks files with its extensions
    bool writable;                 // an output may be written in it, by `write`
    image_writer_fn *write;
    long long max_side;            // the largest width or height the format can state
};

// The row of a format code; null for a code no row has.
const image_format_info *find_image_format(int code);

// 1 when `text` ends with `suffix` under an ASCII case fold (each byte OR
// 0x20), else 0; 0 when text is shorter than suffix.
int str_ends_with_nocase(const char *text, const char *suffix);

// The writable format a path's extension names: .jpg/.jpeg -> FORMAT_JPEG,
// .png -> FORMAT_PNG, .bmp -> FORMAT_BMP (any letter case); otherwise, or for
// a null path, `fallback`.
int format_from_path(const char *path, int fallback);

// True when a file name carries the extension of a format the library reads
// (the batch marks only such files).
bool has_image_extension(const char *name);

// The writable format a file's first bytes show (a JPEG's 0xFF 0xD8, the
// first four bytes of the PNG signature in a file of at least 8 bytes, a
// BMP's "BM"), else the one its path's extension names, else PNG. Only picks
// the code reported for the file (the output format when the output's name
// names none); it never limits which decoder reads the file.
int sniff_format(const unsigned char *data, size_t size, const char *path);

#endif
