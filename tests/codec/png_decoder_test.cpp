// The PNG decoder against stb_image itself. Every regular file of the table
// (each colour type and depth, palettes and colour keys, Adam7, each
// compression level and strategy, data split into tiny IDAT chunks, awkward
// sizes) must be taken, on every kernel path, and give stb's pixels exactly;
// damaged files must reach the caller exactly as stb decodes or refuses
// them. (The inflater alone is tested in inflate_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if defined(IMGWATERMARK_TEST_ZLIB)
#include <zlib.h>
#endif

#include "crafted_files.h"
#include "decoder_guards.h"
#include "encoder_fixtures.h"
#include "image_io.h"
#include "imgwatermark.h"
#include "inflate.h"
#include "library_load.h"
#include "png_decoding.h"
#include "png_files.h"
#include "simd_paths.h"
#include "test_support.h"

// gtest's name for a case in failure messages (found next to png_case).
void PrintTo(const png_case &c, std::ostream *os) { *os << c.name; }

namespace {

const std::vector<png_case> &identity_cases() {
    static const std::vector<png_case> cases = [] {
        std::vector<png_case> v;
        // Every colour type and depth, smooth and noisy, plain and Adam7.
        const struct { int colour, depth; } formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                                                         {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8},
                                                         {6, 16}};
        static std::vector<std::string> names;
        names.reserve(400);
        for (const auto &f : formats) {
            for (bool interlaced : {false, true}) {
                for (png_content c : {png_content::smooth, png_content::noise}) {
                    names.push_back("c" + std::to_string(f.colour) + "_d" + std::to_string(f.depth) +
                                    (interlaced ? "_adam7" : "") + (c == png_content::noise ? "_noise" : "_smooth"));
                    const unsigned pal = f.colour == 3 ? (1u << f.depth) - (f.depth > 1 ? 1 : 0) : 0;
                    v.push_back({names.back().c_str(), {37, 29, f.depth, f.colour, interlaced}, c, png_key::none, -2, 0, 0,
                                 pal});
                }
            }
            const png_key k = f.colour == 3 ? png_key::palette_alpha : (f.colour == 0 || f.colour == 2) ? png_key::colour_key : png_key::none;
            if (k != png_key::none) {
                names.push_back("c" + std::to_string(f.colour) + "_d" + std::to_string(f.depth) + "_trns");
                v.push_back({names.back().c_str(), {33, 17, f.depth, f.colour, f.depth == 8}, png_content::smooth, k, -1, 0,
                             0, f.colour == 3 ? (1u << f.depth) : 0});
            }
            if (k == png_key::colour_key && f.depth < 16) {
                names.push_back("c" + std::to_string(f.colour) + "_d" + std::to_string(f.depth) + "_trns_high_byte");
                v.push_back({names.back().c_str(), {33, 17, f.depth, f.colour, false}, png_content::smooth,
                             png_key::colour_key_high_byte, -2, 0, 0, 0});
            }
        }
        // Sizes: 1 x 1, single rows and columns, odd widths, under 8 x 8 with Adam7.
        const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {5, 3}, {7, 7}, {8, 8}, {13, 2}, {255, 3}};
        for (const auto &s : sizes) {
            for (bool interlaced : {false, true}) {
                for (int colour : {2, 6, 3}) {
                    names.push_back(std::to_string(s[0]) + "x" + std::to_string(s[1]) + "_c" + std::to_string(colour) +
                                    (interlaced ? "_adam7" : ""));
                    v.push_back({names.back().c_str(), {s[0], s[1], 8, colour, interlaced}, png_content::noise, png_key::none, -2,
                                 0, 0, colour == 3 ? 200u : 0u});
                }
            }
        }
        // Stored blocks, and IDAT split into 1-byte and 7-byte chunks.
        v.push_back({"stored_rgba", {300, 250, 8, 6, false}, png_content::smooth, png_key::none, -1, 0, 0, 0});
        v.push_back({"one_byte_chunks", {41, 23, 8, 2, false}, png_content::smooth, png_key::none, -2, 0, 1, 0});
        v.push_back({"seven_byte_chunks_stored", {41, 23, 8, 6, true}, png_content::noise, png_key::none, -1, 0, 7, 0});
#if defined(IMGWATERMARK_TEST_ZLIB)
        // Every zlib level, Huffman-only, run-length and filtered strategies.
        for (int level = 0; level <= 9; ++level) {
            names.push_back("zlib_level_" + std::to_string(level));
            v.push_back({names.back().c_str(), {211, 97, 8, 2, false}, png_content::smooth, png_key::none, level,
                         Z_DEFAULT_STRATEGY, 0, 0});
        }
        v.push_back({"zlib_huffman_only", {211, 97, 8, 6, false}, png_content::smooth, png_key::none, 6, Z_HUFFMAN_ONLY, 0, 0});
        v.push_back({"zlib_rle", {211, 97, 8, 6, false}, png_content::smooth, png_key::none, 6, Z_RLE, 0, 0});
        v.push_back({"zlib_filtered", {211, 97, 8, 2, true}, png_content::noise, png_key::none, 6, Z_FILTERED, 0, 0});
        v.push_back({"zlib_fixed", {211, 97, 8, 2, false}, png_content::smooth, png_key::none, 6, Z_FIXED, 0, 0});
        v.push_back({"zlib_one_byte_chunks", {64, 40, 16, 6, true}, png_content::smooth, png_key::none, 9, Z_DEFAULT_STRATEGY,
                     1, 0});
        v.push_back({"zlib_palette_noise", {300, 200, 8, 3, false}, png_content::noise, png_key::palette_alpha, 9,
                     Z_DEFAULT_STRATEGY, 0, 256});
#endif
        return v;
    }();
    return cases;
}

class png_identity : public ::testing::TestWithParam<png_case> {};

TEST_P(png_identity, gives_stbs_pixels_on_every_path) {
    const bytes png = make_png(GetParam());
    const png_decoded expected = stb_png_decode(png);
    ASSERT_TRUE(expected.ok) << expected.reason;
    on_every_simd_path([&](simd_path p) {
        const png_decoded ours = library_png_decode(png, p);
        ASSERT_TRUE(ours.ok) << simd_path_name(p) << ": a regular file was left to stb";
        EXPECT_EQ(ours.w, expected.w);
        EXPECT_EQ(ours.h, expected.h);
        EXPECT_TRUE(ours.px == expected.px) << simd_path_name(p);
    });
}

INSTANTIATE_TEST_SUITE_P(table, png_identity, ::testing::ValuesIn(identity_cases()),
                         [](const ::testing::TestParamInfo<png_case> &info) { return std::string(info.param.name); });

// A colour key that some pixels match: the keyed pixels turn transparent.
TEST(png_identity_keys, matching_colour_key_clears_alpha) {
    for (const auto &f : {std::make_pair(0, 1), std::make_pair(0, 2), std::make_pair(0, 4), std::make_pair(0, 8),
                          std::make_pair(0, 16), std::make_pair(2, 8), std::make_pair(2, 16)}) {
        const int depth = f.second;
        png_case c{"key", {19, 11, depth, f.first, false}, png_content::smooth, png_key::colour_key, -1, 0, 0, 0};
        const bytes png = make_png(c);
        const png_decoded expected = stb_png_decode(png);
        ASSERT_TRUE(expected.ok);
        size_t transparent = 0;  // the first pixel at least
        for (size_t i = 3; i < expected.px.size(); i += 4) transparent += expected.px[i] == 0;
        EXPECT_GT(transparent, 0u) << depth;
        on_every_simd_path([&](simd_path p) { EXPECT_TRUE(library_png_decode(png, p) == expected) << depth; });
    }
}

// One big photo-like case.
TEST(png_identity_large, twelve_megapixels) {
    const int w = 4000, h = 3000;
    picture photo(w, h);
    uint32_t seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *px = photo.at(x, y);
            const uint32_t r = next_random(&seed);
            px[0] = static_cast<unsigned char>((x / 8 + y / 13) + (r & 7));
            px[1] = static_cast<unsigned char>((x * y) / 4096 + ((r >> 3) & 3));
            px[2] = static_cast<unsigned char>(((x - 2000) * (x - 2000) + (y - 1500) * (y - 1500)) >> 14);
            px[3] = 255;
        }
    const bytes png = [&] {
        scratch_dir dir;
        const std::string path = (dir.path / "big.png").string();
        save_png(path, photo);
        return read_bytes(path);
    }();
    const png_decoded expected = stb_png_decode(png);
    ASSERT_TRUE(expected.ok);
    on_every_simd_path([&](simd_path p) {
        const png_decoded ours = library_png_decode(png, p);
        ASSERT_TRUE(ours.ok) << simd_path_name(p);
        EXPECT_TRUE(ours.px == expected.px) << simd_path_name(p);
    });
}

// ---------------------------------------------------------------------------
// Files left to stb

// What load_image gave before the decoder existed: the guards, then stb.
loaded load_through_stb(const std::string &path, const bytes &file) {
    loaded l;
    if (picture_larger_than_data(file.data(), static_cast<int>(file.size()))) {
        l.message = "cannot decode image " + path + " (picture larger than its data)";
        return l;
    }
    const png_decoded d = stb_png_decode(file);
    l.ok = d.ok;
    l.w = d.w;
    l.h = d.h;
    l.px = d.px;
    if (!d.ok) l.message = "cannot decode image " + path + " (" + d.reason + ")";
    return l;
}

// True when the file's zlib stream uses distance symbol 30 or 31, for which
// stb copies memory it never wrote: its result then varies from run to run.
bool stb_result_undefined(const bytes &file) {
    std::vector<byte_span> idat;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t length = static_cast<uint32_t>(file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3]);
        if (length > file.size() - pos - 12) break;
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) idat.push_back({&file[pos + 8], length});
        pos += 12 + static_cast<size_t>(length);
    }
    // The inflater alone, on the IDAT data of a file whose chunks are whole.
    inflate_pieces pieces{idat.data(), idat.size()};
    auto discard = [](void *, const unsigned char *, size_t) { return true; };
    return inflate_zlib(inflate_array_source, &pieces, 1u << 24, discard, nullptr).undefined_distance;
}

// Checks one damaged file; `checked` counts the files whose stb result is
// defined and repeatable.
void expect_stb_result(const scratch_dir &dir, const bytes &file, const std::string &what, int *checked) {
    const std::string path = (dir.path / "damaged.png").string();
    write_bytes(path, file);
    if (stb_result_undefined(file)) return;
    const loaded expected = load_through_stb(path, file);
    if (!(load_through_stb(path, file) == expected)) return;
    ++*checked;
    const loaded got = load_through_library(path);
    EXPECT_TRUE(got == expected) << what << ": got " << (got.ok ? "pixels" : got.message) << ", stb gives "
                                 << (expected.ok ? "pixels" : expected.message);
    on_every_simd_path([&](simd_path p) {
        const png_decoded ours = library_png_decode(file, p);
        if (ours.ok) {
            const png_decoded reference = stb_png_decode(file);
            EXPECT_TRUE(reference.ok && ours.px == reference.px) << what << " on " << simd_path_name(p);
        }
    });
}

bytes damaged_source() {
    return make_png({"source", {23, 19, 8, 6, false}, png_content::smooth, png_key::none, -2, 0, 40, 0});
}

TEST(png_fallback, truncated_files_give_stbs_result) {
    scratch_dir dir;
    const bytes png = damaged_source();
    int checked = 0;
    for (size_t cut = 1; cut < png.size(); ++cut)
        expect_stb_result(dir, bytes(png.begin(), png.begin() + static_cast<long>(cut)), "cut at " + std::to_string(cut),
                          &checked);
    EXPECT_GT(checked, static_cast<int>(png.size()) / 2);
}

TEST(png_fallback, flipped_bytes_give_stbs_result) {
    scratch_dir dir;
    const bytes png = damaged_source();
    int checked = 0;
    for (size_t at = 8; at < png.size(); ++at) {
        for (unsigned char mask : {0x01, 0x10, 0x80, 0xFF}) {
            bytes bad = png;
            bad[at] ^= mask;
            expect_stb_result(dir, bad, "byte " + std::to_string(at) + " ^ " + std::to_string(mask), &checked);
        }
    }
    EXPECT_GT(checked, static_cast<int>(png.size()));
}

// Irregular files the decoder must leave to stb (stb decodes some of them,
// refuses others, and reads undefined memory for indices past the palette).
TEST(png_fallback, irregular_files_are_left_to_stb) {
    // Signature and IHDR (33 bytes), gAMA (16), PLTE of 16 entries (60), then IDAT.
    const bytes good = make_png({"base", {16, 8, 8, 3, false}, png_content::noise, png_key::none, -1, 0, 0, 16});
    const size_t plte = 49, idat = 109;
    ASSERT_EQ(std::string(good.begin() + plte + 4, good.begin() + plte + 8), "PLTE");
    ASSERT_EQ(std::string(good.begin() + idat + 4, good.begin() + idat + 8), "IDAT");
    on_every_simd_path([&](simd_path p) { ASSERT_TRUE(library_png_decode(good, p).ok); });

    auto with_chunk_at = [&](size_t at, const char *type, const bytes &body) {
        const bytes before(good.begin(), good.begin() + static_cast<long>(at));
        return concat({before, make_png_chunk(type, body), bytes(good.begin() + static_cast<long>(at), good.end())});
    };
    struct variant {
        const char *name;
        bytes file;
        bool stb_repeatable;
    };
    std::vector<variant> variants;
    variants.push_back({"cgbi", with_chunk_at(33, "CgBI", {0x50, 0x00, 0x20, 0x06}), true});
    variants.push_back({"unknown_critical", with_chunk_at(33, "ABCD", {1, 2, 3}), true});
    variants.push_back({"second_plte", with_chunk_at(33, "PLTE", bytes(48, 7)), true});
    variants.push_back({"plte_after_idat", with_chunk_at(good.size() - 12, "PLTE", bytes(48, 9)), true});
    variants.push_back({"trns_after_idat", with_chunk_at(good.size() - 12, "tRNS", bytes(4, 9)), true});
    variants.push_back({"second_ihdr", with_chunk_at(33, "IHDR", bytes(good.begin() + 16, good.begin() + 29)), true});
    variants.push_back({"missing_iend", bytes(good.begin(), good.end() - 12), true});
    {
        // The zlib stream without its Adler-32 (stb decodes it).
        bytes f = good;
        const uint32_t len = static_cast<uint32_t>(f[idat] << 24 | f[idat + 1] << 16 | f[idat + 2] << 8 | f[idat + 3]);
        f.erase(f.begin() + static_cast<long>(idat + 8 + len - 4), f.begin() + static_cast<long>(idat + 8 + len));
        put_be32(f, idat, len - 4);
        variants.push_back({"missing_adler", f, true});
    }
    {
        // 15 palette entries for indices up to 15.
        bytes f = good;
        put_be32(f, plte, 45);
        f.erase(f.begin() + static_cast<long>(plte + 8 + 45), f.begin() + static_cast<long>(plte + 8 + 48));
        variants.push_back({"index_past_palette", f, false});
    }
    {
        // Inflated data longer than the rows need.
        png_case c{"long", {16, 8, 8, 3, false}, png_content::noise, png_key::none, -1, 0, 0, 16};
        bytes raw = png_scanlines(c.l, c.c, 16, 7);
        raw.insert(raw.end(), 20, 0);
        const bytes before(good.begin(), good.begin() + static_cast<long>(idat));
        variants.push_back({"extra_data", concat({before, make_png_chunk("IDAT", zlib_stored(raw)), make_png_chunk("IEND", {})}), true});
    }
    scratch_dir dir;
    for (const variant &v : variants) {
        on_every_simd_path([&](simd_path p) { EXPECT_FALSE(library_png_decode(v.file, p).ok) << v.name; });
        if (!v.stb_repeatable) continue;
        int checked = 0;
        expect_stb_result(dir, v.file, v.name, &checked);
        EXPECT_EQ(checked, 1) << v.name;
    }
}

// A valid file whose first IDAT chunk is empty, left to stb (its stream goes
// on past the picture): stb copies the empty chunk into a buffer it has not
// allocated yet, which the sanitizer builds let through (cmake/ubsan.supp,
// found by fuzzing); load_image gives stb's pixels.
TEST(png_fallback, empty_first_idat_gives_stbs_pixels) {
    const bytes file = with_png_chunks(png_of_empty_blocks(3, empty_block::fixed, 16), make_png_chunk("IDAT", {}));
    on_every_simd_path([&](simd_path path) { EXPECT_FALSE(library_png_decode(file, path).ok); });
    const png_decoded ref = stb_png_decode(file);
    ASSERT_TRUE(ref.ok) << ref.reason;
    scratch_dir dir;
    const std::string in = dir.file("empty_idat.png");
    write_bytes(in, file);
    const loaded got = load_through_library(in);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ(got.px, ref.px);
}

// ---------------------------------------------------------------------------
// PngSuite through load_image: exactly stb's result, valid or corrupt.

TEST(png_pngsuite, every_file_gives_stbs_result) {
    const fs::path suite = fs::path(IMGWATERMARK_CORPUS_DIR) / "pngsuite" / "png";
    std::error_code ec;
    if (!fs::is_directory(suite, ec)) GTEST_SKIP() << "no PngSuite at " << suite;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(suite, ec))
        if (e.path().extension() == ".png") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    int taken = 0;
    for (const fs::path &f : files) {
        const bytes file = read_bytes(f.string());
        const loaded expected = load_through_stb(f.string(), file);
        EXPECT_TRUE(load_through_library(f.string()) == expected) << f.filename();
        on_every_simd_path([&](simd_path p) {
            const png_decoded ours = library_png_decode(file, p);
            if (!ours.ok) return;
            taken += p == simd_path::portable;
            const png_decoded reference = stb_png_decode(file);
            EXPECT_TRUE(reference.ok && ours.px == reference.px) << f.filename() << " " << simd_path_name(p);
        });
    }
    // Most of the suite is regular: the decoder must take it, not leave it all to stb.
    EXPECT_GT(taken, static_cast<int>(files.size()) / 2);
}

}  // namespace
