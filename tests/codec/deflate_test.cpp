// The compressor alone against stb_image_write's stbi_zlib_compress: every
// stream byte for byte on every kernel path this CPU offers, whatever the
// source's read sizes; and the checksums against bit-by-bit references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder_fixtures.h"
#include "png_deflate.h"
#include "simd_paths.h"

// Defined (with C linkage) in the library's stb translation unit; stb's
// header declares it only in its implementation part.
extern "C" unsigned char *stbi_zlib_compress(unsigned char *data, int data_len, int *out_len, int quality);

namespace {

struct byte_case {
    const char *name;
    bytes data;
};

bytes repeat_block(size_t block, size_t total, uint32_t seed) {
    bytes b(block), out;
    for (auto &v : b) v = static_cast<unsigned char>(next_random(&seed));
    while (out.size() < total) out.insert(out.end(), b.begin(), b.end());
    out.resize(total);
    return out;
}

std::vector<byte_case> byte_cases() {
    std::vector<byte_case> cases = {
        {"empty", {}},
        {"one", {42}},
        {"two", {200, 7}},
        {"three", {1, 2, 3}},
        {"four_equal", {9, 9, 9, 9}},
        {"all_equal_1000", bytes(1000, 0x55)},
        {"all_equal_100000", bytes(100000, 0)},
        {"run_258", bytes(259, 1)},
        {"run_259", bytes(260, 1)},
        {"run_260", bytes(261, 1)},
    };
    bytes period3;
    for (int k = 0; k < 5000; ++k) period3.push_back(static_cast<unsigned char>("abc"[k % 3]));
    cases.push_back({"period_3", period3});
    bytes period3_broken = period3;
    for (size_t k = 17; k < period3_broken.size(); k += 263) period3_broken[k] = 'x';
    cases.push_back({"period_3_broken", period3_broken});
    // The same noise block again at exactly the window's edge and just past it.
    for (size_t d : {32766u, 32767u, 32768u, 32769u})
        cases.push_back({d == 32766u   ? "distance_32766"
                         : d == 32767u ? "distance_32767"
                         : d == 32768u ? "distance_32768"
                                       : "distance_32769",
                         repeat_block(d, d * 2 + 300, static_cast<uint32_t>(d))});
    bytes random(70000);
    uint32_t state = 11;
    for (auto &v : random) v = static_cast<unsigned char>(next_random(&state));
    cases.push_back({"random_70000", random});
    bytes small_alphabet(200000);
    for (auto &v : small_alphabet) v = static_cast<unsigned char>(next_random(&state) % 4);
    cases.push_back({"small_alphabet_200000", small_alphabet});
    bytes tail_match = repeat_block(20, 1000, 5);
    cases.push_back({"match_running_to_the_end", tail_match});
    // Noise with one long repeat: stored blocks until the very end would win.
    bytes mostly_random(random.begin(), random.begin() + 40000);
    mostly_random.insert(mostly_random.end(), 30000, 0);
    cases.push_back({"mostly_random", mostly_random});
    return cases;
}

void PrintTo(const byte_case &c, std::ostream *os) { *os << c.name; }

class zlib_identity : public ::testing::TestWithParam<byte_case> {};

TEST_P(zlib_identity, gives_stbi_zlib_compress_bytes) {
    bytes data = GetParam().data;
    int n = 0;
    unsigned char *ref = stbi_zlib_compress(data.data(), static_cast<int>(data.size()), &n, 8);
    ASSERT_NE(ref, nullptr);
    const bytes expected(ref, ref + n);
    std::free(ref);

    on_every_simd_path([&](simd_path path) {
        byte_buffer_out out;
        const unsigned char prefix[3] = {1, 2, 3};  // appends after what is there
        ASSERT_TRUE(out.append(prefix, 3));
        ASSERT_TRUE(stb_zlib_compress(data.data(), data.size(), &out, path));
        ASSERT_EQ(out.size(), expected.size() + 3);
        EXPECT_EQ(0, std::memcmp(out.data(), prefix, 3));
        EXPECT_TRUE(bytes(out.data() + 3, out.data() + out.size()) == expected);
    });
}

INSTANTIATE_TEST_SUITE_P(table, zlib_identity, ::testing::ValuesIn(byte_cases()),
                         [](const ::testing::TestParamInfo<byte_case> &info) { return std::string(info.param.name); });

// A source that hands out at most `piece` bytes a read, and only the first
// `available` bytes of `data`.
class piecewise_source : public deflate_source {
public:
    piecewise_source(const bytes &data, size_t piece, size_t available)
        : data_(data), piece_(piece), available_(available) {}
    size_t read(unsigned char *dst, size_t max) override {
        size_t n = available_ - done_;
        n = n < max ? n : max;
        n = n < piece_ ? n : piece_;
        std::memcpy(dst, data_.data() + done_, n);
        done_ += n;
        return n;
    }
    void rewind() override {
        done_ = 0;
        ++rewinds;
    }
    int rewinds = 0;

private:
    const bytes &data_;
    size_t piece_, available_, done_ = 0;
};

// Reads of any size give the same stream; stored data is read a second time;
// a source that ends early is a failure.
TEST(zlib_source, any_read_sizes_give_the_same_stream) {
    uint32_t state = 17;
    bytes random(100000), narrow(150000);
    for (auto &v : random) v = static_cast<unsigned char>(next_random(&state));
    for (auto &v : narrow) v = static_cast<unsigned char>(next_random(&state) % 5);
    struct source_case {
        const bytes *data;
        bool stored;
    };
    for (const source_case &c : {source_case{&random, true}, source_case{&narrow, false}}) {
        byte_buffer_out whole;
        ASSERT_TRUE(stb_zlib_compress(c.data->data(), c.data->size(), &whole));
        for (size_t piece : {1u, 7u, 4096u, 1000000u}) {
            piecewise_source src(*c.data, piece, c.data->size());
            byte_buffer_out out;
            ASSERT_TRUE(stb_zlib_compress(&src, c.data->size(), &out)) << piece;
            ASSERT_EQ(out.size(), whole.size()) << piece;
            EXPECT_EQ(0, std::memcmp(out.data(), whole.data(), whole.size())) << piece;
            EXPECT_EQ(src.rewinds, c.stored ? 1 : 0) << piece;
        }
        for (size_t available : {size_t{0}, size_t{1000}, c.data->size() - 1}) {
            piecewise_source src(*c.data, 4096, available);
            byte_buffer_out out;
            EXPECT_FALSE(stb_zlib_compress(&src, c.data->size(), &out)) << available;
        }
    }
}

TEST(checksums, match_bit_by_bit_references) {
    bytes data(100003);
    uint32_t state = 1;
    for (auto &v : data) v = static_cast<unsigned char>(next_random(&state));
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 5551u, 5552u, 5553u, 100003u}) {
        EXPECT_EQ(crc32_update(0, data.data(), n), crc32_of(data.data(), n)) << n;
        uint32_t s1 = 1, s2 = 0;
        for (size_t k = 0; k < n; ++k) {
            s1 = (s1 + data[k]) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        EXPECT_EQ(adler32(data.data(), n), s2 << 16 | s1) << n;
    }
    // Continuing a CRC over a split gives the CRC of the whole.
    EXPECT_EQ(crc32_update(crc32_update(0, data.data(), 1001), data.data() + 1001, 5000),
              crc32_update(0, data.data(), 6001));
}

}  // namespace
