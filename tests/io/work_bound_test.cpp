// No file may cost far more decoding work than an ordinary file of its size.
// Hand-built hostile files (crafted_files.h) each have their outcome: refused
// with "cannot decode image <path> (too much decoding work for its size)"
// before the work is done, or decoded to stb's pixels. Each bound has a pair
// of files just inside it, which decode to stb's pixels, and just beyond it,
// which are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crafted_files.h"
#include "decoder_guards.h"
#include "image_io.h"
#include "imgwatermark.h"
#include "jpeg_decoder.h"
#include "library_load.h"
#include "metadata_fixtures.h"
#include "png_files.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace {

const std::string kWorkReason = "too much decoding work for its size";

loaded load(const scratch_dir &dir, const bytes &file, const std::string &name) {
    const std::string path = dir.file(name);
    write_bytes(path, file);
    return load_through_library(path);
}

std::string refusal(const scratch_dir &dir, const std::string &name) {
    return "cannot decode image " + dir.file(name) + " (" + kWorkReason + ")";
}

// stb's own decode of the bytes.
loaded stb_pixels(const bytes &file) {
    loaded r;
    unsigned char *px = stb_decode_rgba(file.data(), static_cast<int>(file.size()), &r.w, &r.h);
    if (!px) {
        r.message = stb_failure_reason();
        return r;
    }
    r.ok = true;
    r.px.assign(px, px + static_cast<size_t>(r.w) * r.h * 4);
    std::free(px);
    return r;
}

bool our_jpeg_decoder_takes(const bytes &file) {
    bool taken = false;
    for (const simd_path path : {simd_path::portable, simd_path::sse2, simd_path::avx2}) {
        if (!simd_path_available(path)) continue;
        rgba_image img{0, 0, nullptr};
        if (decode_jpeg(file.data(), file.size(), &img, path)) {
            taken = true;
            std::free(img.pixels);
        }
    }
    return taken;
}

// ---------------------------------------------------------------------------
// The files that got through

struct hostile_case {
    const char *name;
    bytes (*make)();
};

// Each refused before any of its work is done, by the library's decoder as
// well where the file is a JPEG.
TEST(work_bound, hostile_files_are_refused) {
    const hostile_case cases[] = {
        {"jpeg_4096x4096_1020_refinements.jpg", [] { return jpeg_refinement_bomb(4096, 4096, 1020); }},
        {"jpeg_4096x4096_300_refinements.jpg", [] { return jpeg_refinement_bomb(4096, 4096, 300); }},
        {"jpeg_4096x2048_2500_scans.jpg", [] { return jpeg_refinement_bomb(4096, 2048, 2499); }},
        {"jpeg_8192x8192_100_scans.jpg", [] { return jpeg_refinement_bomb(8192, 8192, 99); }},
        {"jpeg_4096x4096_1000_one_coefficient_scans.jpg", [] { return jpeg_one_coefficient_scans(4096, 4096, 1000); }},
        // Left to stb by the PNG decoder (more data than the picture needs).
        {"png_empty_fixed_blocks_then_surplus.png",
         [] { return png_of_empty_blocks(2400000, empty_block::fixed, 16); }},
        {"png_empty_dynamic_blocks_then_surplus.png",
         [] { return png_of_empty_blocks(400000, empty_block::dynamic, 16); }},
        {"png_64x64_then_256_mb_more.png", [] { return png_with_surplus_data(64, 64, 256u << 20); }},
        {"gif_1x1_long_lzw_strings.gif", [] { return gif_of_long_lzw_strings(1, 1, 1); }},
        {"gif_1x1_long_lzw_strings_1_mb.gif", [] { return gif_of_long_lzw_strings(1, 1, 85); }},
    };
    scratch_dir dir;
    for (const hostile_case &c : cases) {
        const bytes file = c.make();
        const loaded r = load(dir, file, c.name);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, refusal(dir, c.name)) << c.name;
        if (file[0] == 0xFF) {
            EXPECT_FALSE(our_jpeg_decoder_takes(file)) << c.name;
        }
    }
}

// A PNG of 2.4 million empty fixed-code blocks (3 MB): the library's decoder
// takes it, each block costing its ten bits, and gives the pixel it holds;
// with fewer blocks (stb needs seconds for millions) stb's pixels exactly.
// Empty dynamic and stored blocks likewise.
TEST(work_bound, empty_deflate_blocks_decode) {
    scratch_dir dir;
    const struct {
        empty_block kind;
        size_t many, few;
    } kinds[] = {{empty_block::fixed, 2400000, 20000}, {empty_block::dynamic, 400000, 5000}, {empty_block::stored, 600000, 20000}};
    for (const auto &k : kinds) {
        const bytes big = png_of_empty_blocks(k.many, k.kind);
        EXPECT_GT(big.size(), 2900000u);
        const loaded r = load(dir, big, "big.png");
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.w, 1);
        EXPECT_EQ(r.h, 1);
        EXPECT_EQ(r.px, (bytes{0x20, 0x40, 0x60, 0xFF}));
        const bytes small = png_of_empty_blocks(k.few, k.kind);
        const loaded ours = load(dir, small, "small.png"), ref = stb_pixels(small);
        ASSERT_TRUE(ours.ok) << ours.message;
        ASSERT_TRUE(ref.ok) << ref.message;
        EXPECT_EQ(ours.px, ref.px);
    }
}

// A colour profile in an iCCP chunk behind 2.4 million empty blocks is read
// in full, at the cost of the chunk's bits.
TEST(work_bound, profile_behind_empty_blocks_is_read) {
    const bytes profile = rgb_profile(600);
    deflate_bits z;
    for (int i = 0; i < 2400000; ++i) z.empty_fixed_block();
    z.stored(profile, true);
    bytes body = {'P', 0, 0};
    const bytes stream = z.finish(profile);
    body.insert(body.end(), stream.begin(), stream.end());
    const bytes file = with_png_chunks(png_of_empty_blocks(0), make_png_chunk("iCCP", body));
    scratch_dir dir;
    const loaded r = load(dir, file, "profiled.png");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.profile == profile);
}

// ---------------------------------------------------------------------------
// Just inside and just beyond each bound

// JPEG: a grey 64 x 64 progressive picture (64 blocks) of a DC scan and N
// refinement scans of band 1-63. A scan asks, of each block it covers, its
// band's coefficients plus 6; a file may ask 32 times a baseline scan's
// (64 + 6 a block) plus 8 a byte of the file.
TEST(work_bound, jpeg_scans_just_inside_decode_and_just_beyond_are_refused) {
    const long long blocks = 64;
    auto fits = [&](int refinements) {
        const bytes file = jpeg_refinement_bomb(64, 64, refinements);
        const long long asked = blocks * (1 + 6) + refinements * blocks * (63 + 6);
        return asked <= 32 * blocks * (64 + 6) + 8 * static_cast<long long>(file.size());
    };
    int inside = 1;
    while (fits(inside + 1)) ++inside;
    ASSERT_GT(inside, 25);
    scratch_dir dir;
    const bytes in = jpeg_refinement_bomb(64, 64, inside), beyond = jpeg_refinement_bomb(64, 64, inside + 1);
    EXPECT_TRUE(our_jpeg_decoder_takes(in));
    for (const simd_path path : {simd_path::portable, simd_path::sse2, simd_path::avx2}) {
        if (!simd_path_available(path)) continue;
        rgba_image img{0, 0, nullptr};
        ASSERT_TRUE(decode_jpeg(in.data(), in.size(), &img, path));
        const loaded ref = stb_pixels(in);
        ASSERT_TRUE(ref.ok);
        EXPECT_TRUE(bytes(img.pixels, img.pixels + 64 * 64 * 4) == ref.px) << simd_path_name(path);
        std::free(img.pixels);
    }
    const loaded taken = load(dir, in, "inside.jpg");
    EXPECT_TRUE(taken.ok) << taken.message;
    EXPECT_FALSE(our_jpeg_decoder_takes(beyond));
    EXPECT_EQ(load(dir, beyond, "beyond.jpg").message, refusal(dir, "beyond.jpg"));
}

// PNG left to stb: a 16 x 16 picture whose stream goes on with surplus bytes
// in one block. stb's inflate may write 8 times the picture's filtered bytes
// plus 64 a byte of the file plus 64 blocks' worth, counting 4,096 for each
// block of Huffman codes.
TEST(work_bound, png_surplus_just_inside_decodes_and_just_beyond_is_refused) {
    const unsigned long long filtered = (16 * 4 + 1) * 16;
    auto fits = [&](size_t extra) {
        const bytes file = png_with_surplus_data(16, 16, extra);
        return filtered + extra + 4096 <= 8 * filtered + 64 * file.size() + 64 * 4096;
    };
    size_t low = 0, high = 1u << 20;  // fits(low), not fits(high)
    ASSERT_TRUE(fits(low));
    ASSERT_FALSE(fits(high));
    while (high - low > 1) {
        const size_t mid = (low + high) / 2;
        (fits(mid) ? low : high) = mid;
    }
    // Past the first few hundred bytes a step of one byte can leave the file's
    // size unchanged: the pair is the last that fits and the first that does not.
    const bytes in = png_with_surplus_data(16, 16, low), beyond = png_with_surplus_data(16, 16, high);
    EXPECT_FALSE(stb_inflate_work_beyond_bound(in.data(), static_cast<int>(in.size())));
    EXPECT_TRUE(stb_inflate_work_beyond_bound(beyond.data(), static_cast<int>(beyond.size())));
    scratch_dir dir;
    const loaded taken = load(dir, in, "inside.png"), ref = stb_pixels(in);
    ASSERT_TRUE(taken.ok) << taken.message;
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(taken.px, ref.px);
    EXPECT_EQ(load(dir, beyond, "beyond.png").message, refusal(dir, "beyond.png"));
}

// GIF: the strings of the first frame's LZW codes may add up to 4 times the
// screen's pixels plus 16 a byte. One cycle of the long-strings stream: a
// first code of one pixel, codes of 2 to 4,091 pixels, then 4,096 codes of
// 4,091 pixels each.
TEST(work_bound, gif_strings_just_inside_pass_and_just_beyond_are_refused) {
    const unsigned long long steps = 1 + (4091ULL * 4092 / 2 - 1) + 4096ULL * 4091;
    const int w = 2048;
    const size_t size = gif_of_long_lzw_strings(w, 1, 1).size();
    const int h = static_cast<int>((steps - 16 * size + 4ULL * w - 1) / (4ULL * w));  // the least screen that holds them
    const bytes in = gif_of_long_lzw_strings(w, h, 1), beyond = gif_of_long_lzw_strings(w, h - 1, 1);
    ASSERT_EQ(in.size(), size);
    EXPECT_FALSE(decoding_work_beyond_bound(in.data(), static_cast<int>(in.size())));
    EXPECT_TRUE(decoding_work_beyond_bound(beyond.data(), static_cast<int>(beyond.size())));
    // A frame of the screen's own size with strings of ordinary length: taken.
    EXPECT_FALSE(decoding_work_beyond_bound(gif_2x2().data(), static_cast<int>(gif_2x2().size())));
}

}  // namespace
