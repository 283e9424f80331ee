// The compressor's match search one by one: every vector kernel against its
// portable twin on every vector path this CPU runs, and both against stb's
// search loop written out here, on crafted candidate lists (ties, the
// window's edge, full buckets, limits) and random ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deflate_match_kernels.h"
#include "encoder_fixtures.h"
#include "simd_paths.h"

namespace {

// stb's search loop as stb_image_write writes it: candidates within the
// window, byte by byte, `>=` so that the newest of equal lengths wins.
unsigned stb_search(const unsigned char *cur, size_t i, const uint32_t *list, unsigned n, unsigned limit) {
    unsigned best = 3, key = 0;
    for (unsigned j = 0; j < n; ++j) {
        const size_t back = i - list[j];
        if (back >= 32768) continue;
        unsigned d = 0;
        while (d < limit && cur[static_cast<ptrdiff_t>(d) - static_cast<ptrdiff_t>(back)] == cur[d]) ++d;
        if (d >= best) {
            best = d;
            key = d << 4 | j;
        }
    }
    return key;
}

// A stretch of input with the position under search at i: everything from
// 40,000 bytes back and 300 ahead.
struct search_input {
    static constexpr size_t kBehind = 40000, kAhead = 300;
    bytes data;
    size_t i;
    explicit search_input(uint32_t seed) : data(kBehind + kAhead), i(kBehind) {
        for (auto &v : data) v = static_cast<unsigned char>(next_random(&seed));
    }
    const unsigned char *cur() const { return data.data() + i; }
    // Makes the bytes `back` before i start a match of exactly `length`
    // bytes with those at i (length up to kAhead - 1).
    void plant(size_t back, unsigned length) {
        const size_t from = i - back;
        for (unsigned d = 0; d < length; ++d) data[from + d] = data[i + d];
        data[from + length] = static_cast<unsigned char>(data[i + length] ^ 0x5A);
    }
};

struct planted {
    size_t back;
    unsigned length;
};

struct search_case {
    const char *name;
    std::vector<planted> candidates;  // in list order, oldest first
    unsigned limit;
};

std::vector<search_case> search_cases() {
    return {
        {"no_candidates", {}, 258},
        {"only_short", {{100, 0}, {90, 1}, {80, 2}}, 258},
        {"three_is_enough", {{100, 2}, {90, 3}, {80, 2}}, 258},
        {"newest_of_equal_wins", {{500, 7}, {400, 7}, {300, 5}, {200, 7}, {100, 6}}, 258},
        {"oldest_longest", {{900, 40}, {800, 39}, {700, 20}}, 258},
        {"around_16", {{60, 15}, {50, 16}, {40, 17}, {30, 16}}, 258},
        {"around_24_and_32", {{60, 23}, {50, 24}, {40, 31}, {30, 32}, {20, 33}}, 258},
        {"capped_by_limit", {{300, 200}, {200, 250}, {100, 299}}, 258},
        {"limit_16", {{300, 16}, {200, 20}, {100, 3}}, 16},
        {"limit_17", {{300, 16}, {200, 20}, {100, 17}}, 17},
        {"limit_100_ties_at_limit", {{300, 150}, {200, 100}, {100, 99}}, 100},
        {"window_edge", {{32769, 50}, {32768, 60}, {32767, 10}, {32766, 9}}, 258},
        {"only_outside_window", {{39999, 80}, {32768, 80}}, 258},
        {"overlapping_distance_1", {{1, 299}, {2, 40}}, 258},
        {"full_bucket",
         {{16000, 3}, {15000, 4}, {14000, 5}, {13000, 6}, {12000, 7}, {11000, 8}, {10000, 9}, {9000, 10},
          {8000, 11}, {7000, 12}, {6000, 13}, {5000, 14}, {4000, 15}, {3000, 16}, {2000, 17}, {1000, 18}},
         258},
        {"full_bucket_all_equal",
         {{16000, 20}, {15000, 20}, {14000, 20}, {13000, 20}, {12000, 20}, {11000, 20}, {10000, 20}, {9000, 20},
          {8000, 20}, {7000, 20}, {6000, 20}, {5000, 20}, {4000, 20}, {3000, 20}, {2000, 20}, {1000, 20}},
         258},
        {"full_bucket_with_stale",
         {{39000, 258}, {38000, 258}, {33000, 258}, {32768, 258}, {32000, 4}, {31000, 5}, {30000, 4}, {29000, 3},
          {28000, 2}, {27000, 1}, {26000, 0}, {25000, 5}, {24000, 3}, {23000, 3}, {22000, 2}, {21000, 1}},
         258},
    };
}

class deflate_match_kernels : public ::testing::TestWithParam<simd_path> {};

TEST_P(deflate_match_kernels, path_has_its_own_kernel) {
    const simd_path path = GetParam();
    EXPECT_NE(deflate_match_kernels_for(path).best_match, &deflate_match_portable);
    EXPECT_EQ(deflate_match_kernels_for(simd_path::portable).best_match, &deflate_match_portable);
}

TEST_P(deflate_match_kernels, crafted_lists_match_portable_and_stb) {
    const simd_path path = GetParam();
    deflate_match_fn *const search = deflate_match_kernels_for(path).best_match;
    uint32_t seed = 5;
    for (const search_case &c : search_cases()) {
        search_input in(++seed);
        std::vector<uint32_t> list;
        for (const planted &p : c.candidates) {
            in.plant(p.back, p.length);
            list.push_back(static_cast<uint32_t>(in.i - p.back));
        }
        const unsigned n = static_cast<unsigned>(list.size());
        const unsigned expected = stb_search(in.cur(), in.i, list.data(), n, c.limit);
        EXPECT_EQ(deflate_match_portable(in.cur(), in.i, list.data(), n, c.limit), expected) << c.name << " portable";
        EXPECT_EQ(search(in.cur(), in.i, list.data(), n, c.limit), expected) << c.name;
    }
}

// Random lists over inputs of two to four symbols (long and many matches),
// every bucket size and limits from 16 to 258.
TEST_P(deflate_match_kernels, random_lists_match_portable_and_stb) {
    const simd_path path = GetParam();
    deflate_match_fn *const search = deflate_match_kernels_for(path).best_match;
    uint32_t state = 77;
    std::vector<search_input> inputs;
    for (uint32_t k = 0; k < 30; ++k) {
        inputs.emplace_back(k + 1);
        for (auto &v : inputs.back().data) v = static_cast<unsigned char>(v % (2 + k % 3));
    }
    for (int round = 0; round < 3000; ++round) {
        const search_input &in = inputs[static_cast<size_t>(round) % inputs.size()];
        const unsigned n = static_cast<unsigned>(next_random(&state) % (kDeflateBucketMax + 1));
        const unsigned limit = 16 + next_random(&state) % (258 - 16 + 1);
        uint32_t list[kDeflateBucketMax];
        for (unsigned j = 0; j < n; ++j) {
            // Mostly near, some at the window's edge, some outside it.
            const uint32_t r = next_random(&state);
            const size_t back = r % 4 == 0 ? 32766 + r % 5 : 1 + r % (round % 2 ? 64 : search_input::kBehind - 1);
            list[j] = static_cast<uint32_t>(in.i - back);
        }
        const unsigned expected = stb_search(in.cur(), in.i, list, n, limit);
        ASSERT_EQ(deflate_match_portable(in.cur(), in.i, list, n, limit), expected) << "round " << round << " portable";
        ASSERT_EQ(search(in.cur(), in.i, list, n, limit), expected) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(paths, deflate_match_kernels, ::testing::ValuesIn(vector_paths_here()), simd_path_param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(deflate_match_kernels);  // a machine with no vector path

}  // namespace
