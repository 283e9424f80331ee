// The facts of the PNG format that its decoder, its writer and the readers
// of its headers share: the signature, the chunk types, how chunks follow
// one another, and the Paeth predictor.
#ifndef VELMORA_PNG_FORMAT_H
#define VELMORA_PNG_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_order.h"

// The eight bytes every PNG file starts with.
inline constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when data starts with the whole signature.
inline bool png_has_signature(const unsigned char *data, size_t size) {
    return size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

// A chunk type as its four bytes read big-endian.
constexpr uint32_t png_chunk_type(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 8 | static_cast<unsigned char>(name[3]);
}

inline constexpr uint32_t kPngIHDR = png_chunk_type("IHDR");
inline constexpr uint32_t kPngPLTE = png_chunk_type("PLTE");
inline constexpr uint32_t kPngtRNS = png_chunk_type("tRNS");
inline constexpr uint32_t kPngIDAT = png_chunk_type("IDAT");
inline constexpr uint32_t kPngIEND = png_chunk_type("IEND");
inline constexpr uint32_t kPngiCCP = png_chunk_type("iCCP");
inline constexpr uint32_t kPngeXIf = png_chunk_type("eXIf");
inline constexpr uint32_t kPngCgBI = png_chunk_type("CgBI");  // Apple's byte-swapped, headerless variant

// A chunk a decoder must understand: the first letter of its type is upper
// case.
constexpr bool png_chunk_critical(uint32_t type) { return (type & 0x20000000u) == 0; }

// A chunk is its data's length (4 bytes), its type (4), the data, and a
// CRC (4) of type and data.
inline constexpr size_t kPngChunkOverhead = 12;

// One chunk where the file holds it.
struct png_chunk {
    uint32_t type;
    uint32_t length;            // as the file declares it
    const unsigned char *data;  // its first byte
    bool complete;              // its data and CRC lie within the file
};

// The chunks of a PNG file in file order, from the first one after the
// signature (or from `position`, where a chunk's length field starts). It
// checks only where each chunk lies; the callers decide what to make of a
// chunk the file cuts short.
class png_chunk_walker {
public:
    explicit png_chunk_walker(const unsigned char *file, size_t size, size_t position = sizeof kPngSignature)
        : file_(file), size_(size), position_(position) {}

    // The next chunk in *chunk, moving past it; false when the file has no
    // room for another chunk's length and type. A chunk the file cuts short
    // is the last one given.
    bool next(png_chunk *chunk) {
        if (position_ > size_ || size_ - position_ < 8) return false;
        const unsigned char *at = file_ + position_;
        const size_t left = size_ - position_;
        chunk->length = load_be32(at);
        chunk->type = load_be32(at + 4);
        chunk->data = at + 8;
        chunk->complete = left >= kPngChunkOverhead && chunk->length <= left - kPngChunkOverhead;
        position_ = chunk->complete ? position_ + kPngChunkOverhead + chunk->length : size_;
        return true;
    }

    // Where the next chunk starts.
    size_t position() const { return position_; }

private:
    const unsigned char *file_;
    size_t size_;
    size_t position_;
};

// The Paeth predictor of a byte from the byte to its left (a), the one
// above (b) and the one above-left (c).
inline unsigned char png_paeth(unsigned char a, unsigned char b, unsigned char c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
}

#endif
