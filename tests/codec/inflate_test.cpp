// The inflater of the PNG decoder alone: stored, fixed and dynamic blocks
// from the library's compressor, zlib at every level and strategy, and hand-
// made streams (matches at every distance, stored blocks after every bit
// position, in pieces of any size) must give their bytes; bad streams must
// be refused; the census must count what stb's inflate would do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(IMGWATERMARK_TEST_ZLIB)
#include <zlib.h>
#endif

#include "crafted_files.h"
#include "encoder_fixtures.h"
#include "inflate.h"
#include "png_decoding.h"
#include "png_files.h"
#include "simd_paths.h"
#include "test_support.h"

namespace {

bool collect(void *context, const unsigned char *data, size_t n) {
    auto *out = static_cast<bytes *>(context);
    out->insert(out->end(), data, data + n);
    return true;
}

// Inflates a zlib stream given in pieces of `piece` bytes.
inflate_result inflate_bytes(const bytes &z, bytes *out, size_t piece = 0, size_t max_output = 1u << 30) {
    std::vector<byte_span> pieces;
    const size_t step = piece ? piece : std::max<size_t>(z.size(), 1);
    for (size_t at = 0; at < z.size(); at += step) pieces.push_back({z.data() + at, std::min(step, z.size() - at)});
    out->clear();
    inflate_pieces source{pieces.data(), pieces.size()};
    return inflate_zlib(inflate_array_source, &source, max_output, collect, out);
}

// Hand-made deflate streams (crafted_files.h).
using bit_writer = deflate_bits;

TEST(inflate, stored_fixed_and_stb_blocks) {
    uint32_t seed = 5;
    bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251 < 120 ? next_random(&seed) : i / 300);
    for (const bytes &z : {zlib_stored(data), zlib_stb(data)}) {
        for (size_t piece : {size_t(0), size_t(1), size_t(13), size_t(4096)}) {
            bytes out;
            const inflate_result r = inflate_bytes(z, &out, piece);
            EXPECT_TRUE(r.ok) << piece;
            EXPECT_EQ(r.stream_end + 4, z.size());
            EXPECT_TRUE(out == data) << piece;
        }
    }
}

#if defined(IMGWATERMARK_TEST_ZLIB)
TEST(inflate, zlib_levels_and_strategies) {
    uint32_t seed = 9;
    bytes data(150000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i / 1000) % 3 == 0 ? next_random(&seed) & 15 : (i * i) >> 9);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int level = 0; level <= 9; ++level) {
            const bytes z = zlib_deflated(data, level, strategy);
            bytes out;
            EXPECT_TRUE(inflate_bytes(z, &out).ok) << level << "/" << strategy;
            EXPECT_TRUE(out == data) << level << "/" << strategy;
        }
    }
}
#endif

// Matches at every distance from 1 to 32768, long and short, overlapping
// their own output. Each match copies from varied bytes: fresh random
// literals come before it, so a copy with the wrong step or period shows.
TEST(inflate, matches_at_every_distance) {
    uint32_t seed = 3;
    bit_writer w;
    w.bits(1, 1);  // final
    w.bits(1, 2);  // fixed codes
    bytes expected;
    auto literals = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const unsigned v = next_random(&seed) & 255;
            w.literal(v);
            expected.push_back(static_cast<unsigned char>(v));
        }
    };
    literals(32768);
    for (unsigned distance = 1; distance <= 32768; distance = distance < 40 ? distance + 1 : distance * 3 / 2 + 1) {
        for (unsigned length : {3u, 7u, 258u, 100u}) {
            literals(300);
            w.match(length, distance);
            for (unsigned k = 0; k < length; ++k) expected.push_back(expected[expected.size() - distance]);
        }
    }
    w.match(258, 32768);
    for (unsigned k = 0; k < 258; ++k) expected.push_back(expected[expected.size() - 32768]);
    w.literal(256);
    const bytes z = w.finish(expected);
    for (size_t piece : {size_t(0), size_t(3)}) {
        bytes out;
        EXPECT_TRUE(inflate_bytes(z, &out, piece).ok);
        EXPECT_TRUE(out == expected);
    }
}

// Stored blocks of 0, 1 and 2 bytes between Huffman blocks: what follows a
// short stored block starts in bytes the reader has already fetched.
TEST(inflate, short_stored_blocks_between_huffman_blocks) {
    bit_writer w;
    auto fixed_block = [&](const char *text) {
        w.bits(0, 1);
        w.bits(1, 2);
        for (const char *c = text; *c; ++c) w.literal(static_cast<unsigned char>(*c));
        w.literal(256);
    };
    fixed_block("ab");
    w.stored({}, false);
    fixed_block("cd");
    w.stored({'x'}, false);
    fixed_block("e");
    w.stored({'y', 'z'}, false);
    w.stored({}, false);
    fixed_block("fgh");
    w.stored({'!'}, true);
    const bytes expected = {'a', 'b', 'c', 'd', 'x', 'e', 'y', 'z', 'f', 'g', 'h', '!'};
    const bytes z = w.finish(expected);
    for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(5)}) {
        bytes out;
        EXPECT_TRUE(inflate_bytes(z, &out, piece).ok) << piece;
        EXPECT_TRUE(out == expected) << piece;
    }
}

// Stored blocks of 0 to 9 bytes after Huffman blocks that end at every bit
// position within a byte, the stream in pieces of several sizes: the bytes
// the reader has already fetched past a block's end are handed back in order.
TEST(inflate, stored_blocks_after_every_bit_position) {
    uint32_t seed = 11;
    for (int lead = 0; lead < 8; ++lead)
        for (size_t stored = 0; stored <= 9; ++stored) {
            bit_writer w;
            bytes expected;
            // `lead` empty blocks of 10 bits move where the block of one
            // literal ends, and so where the stored block's header starts.
            for (int i = 0; i < lead; ++i) w.empty_fixed_block();
            w.block(false, 1);
            w.literal('a');
            expected.push_back('a');
            w.literal(256);
            bytes data(stored);
            for (unsigned char &b : data) b = static_cast<unsigned char>(next_random(&seed));
            w.stored(data, false);
            expected.insert(expected.end(), data.begin(), data.end());
            w.block(true, 1);
            for (int i = 0; i < 5; ++i) {
                w.literal('0' + static_cast<unsigned>(i));
                expected.push_back(static_cast<unsigned char>('0' + i));
            }
            w.literal(256);
            const bytes z = w.finish(expected);
            for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)}) {
                bytes out;
                EXPECT_TRUE(inflate_bytes(z, &out, piece).ok) << lead << " " << stored << " " << piece;
                EXPECT_TRUE(out == expected) << lead << " " << stored << " " << piece;
            }
        }
}

// Hand-built streams of empty blocks (fixed codes, dynamic codes, stored):
// each block costs what its own bits do. Taken, and stb's pixels.
TEST(inflate, empty_blocks_give_stbs_pixels) {
    for (const empty_block kind : {empty_block::fixed, empty_block::dynamic, empty_block::stored}) {
        const bytes file = png_of_empty_blocks(5000, kind);
        const png_decoded ref = stb_png_decode(file);
        ASSERT_TRUE(ref.ok) << static_cast<int>(kind);
        on_every_simd_path(
            [&](simd_path path) { EXPECT_TRUE(library_png_decode(file, path) == ref) << static_cast<int>(kind); });
    }
}

// The census of stb's inflate work: bytes and blocks counted as stb reads
// them, where stb reads on past what the inflater takes, and counting
// stopped at the budget.
TEST(inflate, census_counts_what_stb_would_do) {
    auto census = [](const bytes &z, unsigned long long budget = ~0ULL) {
        const byte_span span{z.data(), z.size()};
        inflate_pieces pieces{&span, 1};
        return census_zlib(inflate_array_source, &pieces, true, budget);
    };
    const bytes data = bytes(70000, 'q');
    {
        const inflate_census c = census(zlib_stored(data));
        EXPECT_EQ(c.output, data.size());
        EXPECT_EQ(c.huffman_blocks, 0u);
        EXPECT_FALSE(c.over_budget);
    }
    {
        bit_writer w;  // two empty fixed blocks, then 'a', a match of 258, a length-286 symbol, distance 30
        w.empty_fixed_block();
        w.empty_fixed_block();
        w.block(true, 1);
        w.literal('a');
        w.match(258, 1);
        w.literal(286);  // stb: an empty match
        w.code(0, 5);
        w.literal(257);  // a match of 3 at distance symbol 30: stb copies from distance 0
        w.code(30, 5);
        w.literal(256);
        const bytes z = w.finish(bytes(1, 'a'));
        const inflate_census c = census(z);
        EXPECT_EQ(c.output, 1u + 258u + 0u + 3u);
        EXPECT_EQ(c.huffman_blocks, 3u);
        EXPECT_FALSE(c.over_budget);
        bytes out;
        EXPECT_FALSE(inflate_bytes(z, &out).ok);  // the inflater itself refuses symbol 286
        // Just enough, and a byte too little.
        EXPECT_FALSE(census(z, 3 * kHuffmanBlockWork + 262).over_budget);
        EXPECT_TRUE(census(z, 3 * kHuffmanBlockWork + 261).over_budget);
    }
    {
        bit_writer w;  // a distance beyond the output: stb stops there
        w.block(true, 1);
        w.literal('a');
        w.match(10, 2);
        w.match(258, 1);
        w.literal(256);
        const inflate_census c = census(w.finish(bytes(1, 'a')));
        EXPECT_EQ(c.output, 1u);
    }
}

TEST(inflate, refuses_bad_streams) {
    struct bad {
        const char *name;
        bytes z;
    };
    std::vector<bad> cases;
    const bytes one = {'a'};
    {
        bit_writer w;
        w.bits(1, 1);
        w.bits(3, 2);  // reserved block type
        cases.push_back({"reserved_type", w.finish(one)});
    }
    {
        bit_writer w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.literal('a');
        w.match(3, 2);  // farther back than the output
        w.literal(256);
        cases.push_back({"too_far_back", w.finish(one)});
    }
    {
        bit_writer w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.literal('a');
        w.literal(286);  // no such length
        w.code(0, 5);
        w.literal(256);
        cases.push_back({"length_286", w.finish(one)});
    }
    {
        bit_writer w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.literal('a');
        w.literal(257);
        w.code(30, 5);  // no such distance
        w.literal(256);
        cases.push_back({"distance_30", w.finish(one)});
    }
    {
        bytes z = zlib_stored(one);
        z[4] ^= 1;  // NLEN no longer LEN's complement
        cases.push_back({"stored_nlen", z});
    }
    {
        bit_writer w;  // dynamic block whose code-length code is over-subscribed
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);  // 19 code-length lengths
        for (int i = 0; i < 19; ++i) w.bits(1, 3);
        cases.push_back({"oversubscribed", w.finish(one)});
    }
    {
        bit_writer w;  // dynamic block starting with a repeat of nothing
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);  // four lengths: symbols 16, 17, 18, 0 get 2 bits each
        for (int i = 0; i < 4; ++i) w.bits(2, 3);
        w.code(0, 2);  // symbol 16 first
        w.bits(0, 2);
        cases.push_back({"repeat_first", w.finish(one)});
    }
    {
        bit_writer w;  // incomplete literal code, then a pattern it does not use
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);  // 257 literal/length codes
        w.bits(0, 5);  // 1 distance code
        w.bits(14, 4);  // 18 code-length lengths: order 16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1
        const int lengths[18] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        for (int l : lengths) w.bits(static_cast<uint32_t>(l), 3);
        // Code-length code: 0 -> 00, 1 -> 01, 18 -> 10. Literal 'a' (97) and 256 get length 1.
        w.code(2, 2); w.bits(97 - 11, 7);       // 97 zeros
        w.code(1, 2);                           // 'a': 1
        w.code(2, 2); w.bits(138 - 11, 7);      // 138 zeros
        w.code(2, 2); w.bits(20 - 11, 7);       // 20 zeros (up to 255)
        w.code(1, 2);                           // 256: 1
        w.code(0, 2);                           // the distance code: 0
        w.code(0, 1);                           // 'a'
        w.code(1, 1);                           // end
        const bytes good_stream = w.finish(one);
        bytes out;
        EXPECT_TRUE(inflate_bytes(good_stream, &out).ok);
        EXPECT_TRUE(out == one);
    }
    {
        const bytes z = zlib_stb(bytes(5000, 'x'));
        cases.push_back({"truncated", bytes(z.begin(), z.end() - 6)});
        bytes header = z;
        header[1] ^= 1;  // header check fails
        cases.push_back({"header_check", header});
        bytes dictionary = z;
        dictionary[1] = 0xBB;  // 0x78 0xBB: preset dictionary
        cases.push_back({"preset_dictionary", dictionary});
    }
    for (const bad &c : cases) {
        bytes out;
        const inflate_result r = inflate_bytes(c.z, &out);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.undefined_distance, std::string(c.name) == "distance_30") << c.name;
    }
    // Output beyond the limit is refused.
    const bytes big = zlib_stored(bytes(1000, 'y'));
    bytes out;
    EXPECT_TRUE(inflate_bytes(big, &out, 0, 1000).ok);
    EXPECT_FALSE(inflate_bytes(big, &out, 0, 999).ok);
}

}  // namespace
