// The JPEG decoder against stb_image itself: on a table of files made by
// libjpeg-turbo's cjpeg (every sampling layout, progressive, restart
// intervals, optimized tables, grey, RGB, quality 20 and 100, awkward sizes)
// and by the library's own writer, through every kernel this machine runs,
// the pixels must be stb_image's exactly. Cut-short and corrupted files must
// be refused or give stb's pixels, and load_image must end with stb's pixels
// or stb's failure. (The kernels one by one: jpeg_decode_kernels_test.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "crafted_files.h"
#include "decoder_guards.h"
#include "encoder_fixtures.h"
#include "image_io.h"
#include "image_metadata.h"
#include "imgwatermark.h"
#include "jpeg_decoder.h"
#include "jpeg_writer.h"
#include "library_load.h"
#include "orientation.h"
#include "simd_paths.h"
#include "static_stb.h"  // stb's kernels and failure reason
#include "stb_image_write.h"

namespace {

// stb_image's decode of the bytes: its pixels, or its failure reason.
struct stb_result {
    bool ok = false;
    int w = 0, h = 0;
    bytes px;
    std::string reason;
};

stb_result stb_decode(const bytes &data) {
    stb_result r;
    stbi__g_failure_reason = nullptr;
    int n = 0;
    unsigned char *p = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &r.w, &r.h, &n, 4);
    if (p) {
        r.ok = true;
        r.px.assign(p, p + static_cast<size_t>(r.w) * r.h * 4);
        stbi_image_free(p);
    } else {
        r.reason = stbi__g_failure_reason ? stbi__g_failure_reason : "";
    }
    return r;
}

// Our decode: accepted (with its pixels) or refused.
struct our_result {
    bool ok = false;
    int w = 0, h = 0;
    bytes px;
};

our_result our_decode(const bytes &data, simd_path path) {
    our_result r;
    rgba_image img{-1, -1, nullptr};
    r.ok = decode_jpeg(data.data(), data.size(), &img, path);
    if (r.ok) {
        r.w = img.w;
        r.h = img.h;
        r.px.assign(img.pixels, img.pixels + static_cast<size_t>(img.w) * img.h * 4);
        std::free(img.pixels);
    } else {
        EXPECT_EQ(img.w, -1);  // untouched
        EXPECT_EQ(img.pixels, nullptr);
    }
    return r;
}

size_t first_difference(const bytes &a, const bytes &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// Where accepted, the pixels must be stb's.
void expect_stb_pixels_where_accepted(const bytes &data, simd_path path, const std::string &what) {
    const our_result ours = our_decode(data, path);
    if (!ours.ok) return;
    const stb_result ref = stb_decode(data);
    ASSERT_TRUE(ref.ok) << what << ": accepted a file stb fails on (" << ref.reason << ")";
    ASSERT_EQ(ours.w, ref.w) << what;
    ASSERT_EQ(ours.h, ref.h) << what;
    ASSERT_TRUE(ours.px == ref.px) << what << ": first difference at byte " << first_difference(ours.px, ref.px);
}

// ---------------------------------------------------------------------------
// Files made by cjpeg at build time (tests/fixtures/make_jpeg_fixtures.py)

const std::string kFixtureDir = IMGWATERMARK_JPEG_FIXTURES;

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    std::ifstream list(kFixtureDir + "/list.txt");
    std::string line;
    while (std::getline(list, line))
        if (!line.empty()) names.push_back(line);
    return names;
}

#define SKIP_WITHOUT_FIXTURES(names) \
    if ((names).empty()) GTEST_SKIP() << "no JPEG fixtures in " << kFixtureDir << " (cjpeg from libjpeg-turbo-progs makes them)"

bool refused_kind(const std::string &name) { return name.rfind("refused_", 0) == 0; }

class jpeg_decoder_identity : public ::testing::TestWithParam<simd_path> {};

TEST_P(jpeg_decoder_identity, cjpeg_files_give_stb_pixels) {
    const simd_path path = GetParam();
    const std::vector<std::string> names = fixture_names();
    SKIP_WITHOUT_FIXTURES(names);
    ASSERT_GE(names.size(), 100u);
    for (const std::string &name : names) {
        const bytes data = read_bytes(kFixtureDir + "/" + name);
        ASSERT_FALSE(data.empty()) << name;
        const our_result ours = our_decode(data, path);
        if (refused_kind(name)) {
            EXPECT_FALSE(ours.ok) << name << " is a kind left to stb";
            continue;
        }
        ASSERT_TRUE(ours.ok) << name << " was refused";
        const stb_result ref = stb_decode(data);
        ASSERT_TRUE(ref.ok) << name << ": " << ref.reason;
        ASSERT_EQ(ours.w, ref.w) << name;
        ASSERT_EQ(ours.h, ref.h) << name;
        ASSERT_TRUE(ours.px == ref.px) << name << ": first difference at byte " << first_difference(ours.px, ref.px);
    }
}

// The library's own writer (stb's encoder: baseline, 4:4:4 at quality 92,
// one interleaved scan) on every content and awkward size, and stb's writer
// at a quality that subsamples the chroma.
TEST_P(jpeg_decoder_identity, library_and_stb_writer_files_give_stb_pixels) {
    const simd_path path = GetParam();
    for (const content c : all_contents())
        for (const test_size s : small_sizes()) {
            const picture p = make_content(c, s.w, s.h, static_cast<uint32_t>(s.w * 977 + s.h));
            collected ours, subsampled;
            ASSERT_EQ(write_jpeg(collected::append, &ours, p.w, p.h, p.px.data(), nullptr, 0, path), 1);
            ASSERT_EQ(stbi_write_jpg_to_func(collected::append, &subsampled, p.w, p.h, 4, p.px.data(), 60), 1);
            for (const bytes *file : {&ours.data, &subsampled.data}) {
                const std::string what = std::string(content_name(c)) + " " + std::to_string(s.w) + "x" +
                                         std::to_string(s.h) + (file == &ours.data ? " q92" : " q60");
                ASSERT_TRUE(our_decode(*file, path).ok) << what << " was refused";
                expect_stb_pixels_where_accepted(*file, path, what);
            }
        }
}


// ---------------------------------------------------------------------------
// Irregular files

// What load_image gave before this decoder existed: its guards, then stb.
loaded load_through_stb(const std::string &file, const bytes &data) {
    loaded r;
    const int size = static_cast<int>(data.size());
    auto fail = [&](const std::string &reason) {
        r.message = "cannot decode image " + file + " (" + reason + ")";
        return r;
    };
    if (jpeg_has_oversized_huffman_table(data.data(), size)) return fail("bad DHT header");
    if (jpeg_uses_undefined_huffman_table(data.data(), size)) return fail("huffman table not defined");
    if (pnm_header_is_unsafe(data.data(), size)) return fail("unsupported PNM");
    if (picture_larger_than_data(data.data(), size)) return fail("picture larger than its data");
    if (decoding_work_beyond_bound(data.data(), size)) return fail("too much decoding work for its size");
    const stb_result ref = stb_decode(data);
    if (!ref.ok) return fail(ref.reason.empty() ? "unknown error" : ref.reason);
    rgba_image img{ref.w, ref.h, static_cast<unsigned char *>(std::malloc(ref.px.size()))};
    std::memcpy(img.pixels, ref.px.data(), ref.px.size());
    const image_metadata metadata = read_image_metadata(data.data(), data.size(), false);
    EXPECT_TRUE(apply_orientation(&img, metadata.orientation));
    r.ok = true;
    r.w = img.w;
    r.h = img.h;
    r.px.assign(img.pixels, img.pixels + static_cast<size_t>(img.w) * img.h * 4);
    std::free(img.pixels);
    return r;
}

// The outcome, message and size always agree. Pixels are compared where this
// decoder takes the file: stb leaves memory uninitialized for some broken
// files (a scan that stops early), so its own pixels for those vary by run.
void expect_same_load(const scratch_dir &dir, const bytes &data, const std::string &what) {
    const std::string file = dir.file("case.jpg");
    write_bytes(file, data);
    const loaded got = load_through_library(file), want = load_through_stb(file, data);
    ASSERT_EQ(got.ok, want.ok) << what << ": " << got.message << " / " << want.message;
    EXPECT_EQ(got.message, want.message) << what;
    EXPECT_EQ(got.w, want.w) << what;
    EXPECT_EQ(got.h, want.h) << what;
    rgba_image img{0, 0, nullptr};
    if (decode_jpeg(data.data(), data.size(), &img)) {
        std::free(img.pixels);
        EXPECT_TRUE(got.px == want.px) << what;
    }
}

// Files the irregular cases are made from: baseline with and without
// restarts, subsampled, progressive, grey, one scan per component.
const char *const kDamagedSources[] = {"420_base_33x17.jpg",      "444_rst1_33x17.jpg",
                                       "422_prog_33x17.jpg",      "420_prog_rst3_33x17.jpg",
                                       "grey_base_17x9.jpg",      "2x2_1x2_opt_33x17.jpg",
                                       "scans_one_each_420_rst1_33x17.jpg"};

TEST(jpeg_decoder_irregular, cut_short_files_are_refused_and_load_as_stb_loads_them) {
    const std::vector<std::string> names = fixture_names();
    SKIP_WITHOUT_FIXTURES(names);
    scratch_dir dir;
    for (const char *name : kDamagedSources) {
        const bytes whole = read_bytes(kFixtureDir + "/" + name);
        ASSERT_GT(whole.size(), 100u) << name;
        for (size_t cut = 1; cut < whole.size(); ++cut) {
            const bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
            on_every_simd_path([&](simd_path path) {
                rgba_image img{0, 0, nullptr};
                ASSERT_FALSE(decode_jpeg(part.data(), part.size(), &img, path)) << name << " cut at " << cut;
            });
            if (cut % 41 == 0 || cut + 3 > whole.size())
                expect_same_load(dir, part, std::string(name) + " cut at " + std::to_string(cut));
        }
    }
}

TEST(jpeg_decoder_irregular, corrupted_bytes_give_stb_pixels_or_are_refused) {
    SKIP_WITH_STB_NEON();
    const std::vector<std::string> names = fixture_names();
    SKIP_WITHOUT_FIXTURES(names);
    scratch_dir dir;
    int accepted = 0, refused = 0;
    for (const char *name : kDamagedSources) {
        const bytes whole = read_bytes(kFixtureDir + "/" + name);
        // Every third byte, a different one for each bit pattern.
        for (size_t at = 2; at < whole.size(); ++at)
            for (const unsigned char flip : {0x01, 0x10, 0xFF}) {
                if ((at + flip) % 3 != 0) continue;
                bytes damaged = whole;
                damaged[at] ^= flip;
                const std::string what = std::string(name) + " byte " + std::to_string(at) + " ^ " + std::to_string(flip);
                on_every_simd_path([&](simd_path path) { expect_stb_pixels_where_accepted(damaged, path, what); });
                if (HasFatalFailure()) return;
                rgba_image img{0, 0, nullptr};
                if (decode_jpeg(damaged.data(), damaged.size(), &img)) {
                    std::free(img.pixels);
                    ++accepted;
                } else {
                    ++refused;
                }
                if (at % 23 == 0) expect_same_load(dir, damaged, what);
            }
    }
    // Damage in the entropy-coded data mostly still decodes; damage to the
    // structure is refused.
    EXPECT_GT(accepted, 500);
    EXPECT_GT(refused, 500);
}

// The reference reads three components as RGB when their ids are 'R', 'G',
// 'B' or when an Adobe segment says "no transform" and no JFIF segment says
// otherwise; both rules, and a transform flag JFIF overrides, are followed.
TEST_P(jpeg_decoder_identity, colour_space_markers_are_read_as_stb_reads_them) {
    const simd_path path = GetParam();
    const std::vector<std::string> names = fixture_names();
    SKIP_WITHOUT_FIXTURES(names);
    const bytes base = read_bytes(kFixtureDir + "/420_base_33x17.jpg");
    ASSERT_EQ(base[2], 0xFF);
    ASSERT_EQ(base[3], 0xE0);  // cjpeg writes JFIF first
    const size_t jfif_end = 4 + (static_cast<size_t>(base[4]) << 8 | base[5]);
    const bytes adobe = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    auto with_transform = [&](bool keep_jfif, unsigned char transform) {
        bytes b(base.begin(), base.begin() + 2);
        bytes segment = adobe;
        segment.back() = transform;
        b.insert(b.end(), segment.begin(), segment.end());
        b.insert(b.end(), base.begin() + static_cast<long>(keep_jfif ? 2 : jfif_end), base.end());
        return b;
    };
    // Component ids 1, 2, 3 become 'R', 'G', 'B' in the frame and the scan.
    bytes rgb_ids = base;
    for (size_t i = 0; i + 1 < rgb_ids.size(); ++i) {
        if (rgb_ids[i] != 0xFF || (rgb_ids[i + 1] != 0xC0 && rgb_ids[i + 1] != 0xDA)) continue;
        const bool frame = rgb_ids[i + 1] == 0xC0;
        const size_t first = frame ? i + 10 : i + 5, stride = frame ? 3 : 2;
        for (int c = 0; c < 3; ++c) rgb_ids[first + c * stride] = static_cast<unsigned char>("RGB"[c]);
        if (!frame) break;
    }
    const struct {
        const char *what;
        bytes file;
    } cases[] = {{"Adobe transform 0 without JFIF", with_transform(false, 0)},
                 {"Adobe transform 0 with JFIF", with_transform(true, 0)},
                 {"Adobe transform 1 without JFIF", with_transform(false, 1)},
                 {"component ids R, G, B", rgb_ids}};
    const bytes plain = our_decode(base, path).px;
    for (const auto &c : cases) {
        const our_result ours = our_decode(c.file, path);
        ASSERT_TRUE(ours.ok) << c.what;
        expect_stb_pixels_where_accepted(c.file, path, c.what);
        const bool read_as_rgb = std::string(c.what).find("with JFIF") == std::string::npos &&
                                 std::string(c.what).find("transform 1") == std::string::npos;
        EXPECT_EQ(ours.px != plain, read_as_rgb) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(paths, jpeg_decoder_identity, ::testing::ValuesIn(simd_paths_here()), simd_path_param_name);

// Hand-made oddities, each refused here and handed to stb by load_image.
TEST(jpeg_decoder_irregular, oddities_are_left_to_stb) {
    const std::vector<std::string> names = fixture_names();
    SKIP_WITHOUT_FIXTURES(names);
    const bytes base = read_bytes(kFixtureDir + "/444_rst7_33x17.jpg");
    // Finds the first marker `m` in the file.
    auto find_marker = [&](const bytes &b, unsigned char m) {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == m) return i;
        return b.size();
    };
    const size_t eoi = base.size() - 2, rst = find_marker(base, 0xD0), sof = find_marker(base, 0xC0);
    ASSERT_EQ(base[eoi + 1], 0xD9);
    ASSERT_LT(rst, base.size());
    ASSERT_LT(sof, base.size());
    std::vector<std::pair<std::string, bytes>> cases;
    {
        bytes b = base;
        b.erase(b.begin() + static_cast<long>(eoi), b.end());
        cases.push_back({"no EOI", b});
    }
    {
        bytes b = base;
        b.erase(b.begin() + static_cast<long>(rst), b.begin() + static_cast<long>(rst) + 2);
        cases.push_back({"a restart marker missing", b});
    }
    {
        bytes b = base;
        b.insert(b.begin() + static_cast<long>(eoi), {0xFF, 0xD0});
        cases.push_back({"a restart marker after the last MCU", b});
    }
    {
        bytes b = base;
        b.insert(b.begin() + static_cast<long>(eoi), {0xFF, 0xDC, 0x00, 0x04, 0x00, 0x11});
        cases.push_back({"DNL", b});
    }
    {
        bytes b = base;
        b.insert(b.begin() + static_cast<long>(sof), {0xFF});
        cases.push_back({"a fill byte before SOF", b});
    }
    {
        bytes b = base;
        b.insert(b.begin() + static_cast<long>(eoi), {0x00, 0x00});
        cases.push_back({"zeros after the scan", b});
    }
    {
        bytes b = base;
        b[sof + 1] = 0xC3;
        cases.push_back({"lossless frame", b});
    }
    {
        bytes b = base;
        b.insert(b.begin() + static_cast<long>(rst), {0xFF, 0xD1});
        cases.push_back({"two restart markers", b});
    }
    scratch_dir dir;
    for (const auto &c : cases) {
        on_every_simd_path([&](simd_path path) {
            rgba_image img{0, 0, nullptr};
            EXPECT_FALSE(decode_jpeg(c.second.data(), c.second.size(), &img, path)) << c.first;
            std::free(img.pixels);
        });
        expect_same_load(dir, c.second, c.first);
    }
}

// ---------------------------------------------------------------------------
// Hand-built files, each taking one path

// A baseline file of the given components (tables in slot 0, quantizer steps
// of 1) with one interleaved scan whose data is `data`.
bytes baseline_file(int w, int h, const std::vector<jpeg_frame_component> &components, const jpeg_huffman &dc,
                    const jpeg_huffman &ac, const bytes &data) {
    std::vector<jpeg_scan_component> in_scan;
    for (const auto &c : components) in_scan.push_back({c.id, 0, 0});
    return concat({jpeg_soi(), jpeg_dqt(0, 1), jpeg_dht(dc), jpeg_dht(ac), jpeg_sof(0xC0, w, h, components),
                   jpeg_sos(in_scan, 0, 63, 0, 0), data, jpeg_eoi()});
}

// The only AC coefficient of an 8 x 8 grey block is the last one in zigzag
// order: the "DC alone" shortcut of every kernel must look that far.
TEST_P(jpeg_decoder_identity, only_the_last_coefficient_set_gives_stb_pixels) {
    const simd_path path = GetParam();
    const jpeg_huffman dc{0, 0, {{6, 1}, {0, 1}}}, ac{1, 0, {{0xF0, 1}, {0xE6, 2}}};
    for (int value : {45, -33, 63}) {
        jpeg_bits data;
        data.dc(dc, 40);
        for (int zeros = 0; zeros < 3; ++zeros) data.symbol(ac, 0xF0);  // 48 zeros: up to 48
        data.ac(ac, 14, value);                                         // 14 more, then position 63
        const bytes file = baseline_file(8, 8, {{1, 1, 1, 0}}, dc, ac, data.finish());
        const our_result ours = our_decode(file, path);
        ASSERT_TRUE(ours.ok) << value;
        expect_stb_pixels_where_accepted(file, path, "coefficient 63 = " + std::to_string(value));
        std::set<unsigned char> levels(ours.px.begin(), ours.px.end());
        EXPECT_GT(levels.size(), 3u) << "the block must not come out flat";
    }
}

// Sampling factors that do not divide the largest (3 x 1 beside 2 x 1):
// stb refuses the file ("bad H"), and so must this decoder on every path.
TEST(jpeg_decoder_irregular, sampling_factors_that_do_not_divide_are_refused) {
    const jpeg_huffman dc = jpeg_zero_dc_table(), ac{1, 0, {{0x00, 1}}};
    jpeg_bits data;
    for (int block = 0; block < 3 + 2 + 2; ++block) {
        data.symbol(dc, 0);
        data.symbol(ac, 0x00);
    }
    const bytes file = baseline_file(24, 8, {{1, 3, 1, 0}, {2, 2, 1, 0}, {3, 2, 1, 0}}, dc, ac, data.finish());
    on_every_simd_path([&](simd_path path) { EXPECT_FALSE(our_decode(file, path).ok) << simd_path_name(path); });
    scratch_dir dir;
    const std::string in = dir.file("sampled.jpg");
    write_bytes(in, file);
    const loaded got = load_through_library(in);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.message, "cannot decode image " + in + " (bad H)");
}

// A scan that decodes with a Huffman table no DHT segment defined: stb would
// read its table's uninitialized memory and index past it (found by
// fuzzing), so its pixels would be whatever memory held. Refused; the same
// file with the table defined decodes.
TEST(jpeg_decoder_irregular, undefined_huffman_table_is_refused) {
    const jpeg_huffman dc = jpeg_zero_dc_table(), ac{1, 0, {{0x00, 1}}};
    jpeg_bits data;
    data.symbol(dc, 0);
    data.symbol(ac, 0x00);
    const bytes scan = data.finish();
    jpeg_huffman ac_slot_1 = ac;
    ac_slot_1.slot = 1;
    const bytes start = concat({jpeg_soi(), jpeg_dqt(0, 1), jpeg_dht(dc), jpeg_dht(ac), jpeg_sof(0xC0, 8, 8, {{1, 1, 1, 0}})});
    const bytes undefined = concat({start, jpeg_sos({{1, 0, 1}}, 0, 63, 0, 0), scan, jpeg_eoi()});
    const bytes defined = concat({start, jpeg_dht(ac_slot_1), jpeg_sos({{1, 0, 1}}, 0, 63, 0, 0), scan, jpeg_eoi()});
    EXPECT_TRUE(jpeg_uses_undefined_huffman_table(undefined.data(), static_cast<int>(undefined.size())));
    EXPECT_FALSE(jpeg_uses_undefined_huffman_table(defined.data(), static_cast<int>(defined.size())));
    scratch_dir dir;
    const std::string in = dir.file("undefined.jpg");
    write_bytes(in, undefined);
    EXPECT_EQ(load_through_library(in).message, "cannot decode image " + in + " (huffman table not defined)");
    write_bytes(in, defined);
    const loaded got = load_through_library(in);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_TRUE(got.px == stb_decode(defined).px);
}

// A Huffman table of exactly 256 codes, the last 9 bits long: stb's 9-bit
// lookahead marks "no code" with entry 255, so it cannot find the last code
// (here the end of block) and decodes it the slow way as a longer code,
// losing its place. The decoder leaves such a file to stb, and load_image
// gives stb's pixels.
TEST(jpeg_decoder_irregular, table_of_256_codes_gives_stb_pixels) {
    jpeg_huffman dc{0, 0, {}}, ac{1, 0, {}};
    for (int s = 0; s <= 7; ++s) dc.symbol_lengths.push_back({s, 3});
    for (int s = 1; s <= 256; ++s) ac.symbol_lengths.push_back({s & 0xFF, s > 254 ? 9 : 8});  // the end of block (0) last
    ASSERT_EQ(ac.symbol_lengths.size(), 256u);
    jpeg_bits data;
    const int coefficients[2][4] = {{30, 5, -3, 2}, {-20, -6, 4, 1}};
    for (const auto &block : coefficients) {
        data.dc(dc, block[0]);
        for (int k = 1; k < 4; ++k) data.ac(ac, k == 2 ? 1 : 0, block[k]);
        data.symbol(ac, 0x00);
    }
    const bytes file = baseline_file(16, 8, {{1, 1, 1, 0}}, dc, ac, data.finish());
    on_every_simd_path([&](simd_path path) { EXPECT_FALSE(our_decode(file, path).ok) << simd_path_name(path); });
    // One code fewer (255 codes) and the decoder takes the same picture.
    jpeg_huffman fewer = ac;
    fewer.symbol_lengths.erase(fewer.symbol_lengths.begin() + 200);
    jpeg_bits same;
    for (const auto &block : coefficients) {
        same.dc(dc, block[0]);
        for (int k = 1; k < 4; ++k) same.ac(fewer, k == 2 ? 1 : 0, block[k]);
        same.symbol(fewer, 0x00);
    }
    const bytes taken = baseline_file(16, 8, {{1, 1, 1, 0}}, dc, fewer, same.finish());
    const our_result intended = our_decode(taken, simd_path::portable);
    ASSERT_TRUE(intended.ok);
    expect_stb_pixels_where_accepted(taken, simd_path::portable, "255 codes");

    scratch_dir dir;
    const std::string in = dir.file("codes256.jpg");
    write_bytes(in, file);
    const loaded got = load_through_library(in);
    const stb_result ref = stb_decode(file);
    ASSERT_EQ(got.ok, ref.ok) << got.message;
    if (ref.ok) {
        EXPECT_TRUE(got.px == ref.px);
        EXPECT_TRUE(got.px != intended.px) << "stb is expected to misread the last code";
    } else {
        EXPECT_EQ(got.message, "cannot decode image " + in + " (" + ref.reason + ")");
    }
}

}  // namespace
