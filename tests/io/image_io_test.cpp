// Reading image files, recognising their format, and writing them back.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "image_io.h"
#include "stb_image_write.h"
#include "imgwatermark.h"
#include "test_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Loads through the library; the pixels are copied out and freed.
struct loaded {
    // Return value of load_image; the tests treat 1 as success and 0 as failure.
    int result = 0;
    // Starts at -1 so a test can tell whether load_image wrote a format code at all.
    int format = -1;
    picture pic;
};

// Loads through the library and copies the pixels into a picture. On success the buffer is
// released with std::free, so the library's pixels must come from the C heap. On failure the
// sentinel width and null pointer must come back unchanged.
loaded load(const std::string &path) {
    loaded l;
    // -7 is an impossible width, so any write to the outputs on a failed load shows up in the
    // check below.
    rgba_image img{-7, -7, nullptr};
    l.result = load_image(path.c_str(), &img, &l.format);
    if (l.result) {
        l.pic.w = img.w;
        l.pic.h = img.h;
        // The size is computed in size_t before multiplying, so large images cannot overflow int.
        // For example, 9 x 7 x 4 copies 252 bytes.
        l.pic.px.assign(img.pixels, img.pixels + static_cast<size_t>(img.w) * img.h * 4);
        std::free(img.pixels);
    } else {
        EXPECT_EQ(img.w, -7);  // outputs untouched on failure
        EXPECT_EQ(img.pixels, nullptr);
    }
    return l;
}

// Sorted because directory iteration order is unspecified; callers compare against literal sorted
// vectors.
std::vector<std::string> names_in(const scratch_dir &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The rows show the rules. Case is folded on both sides ("a.pnG" matches ".PNG"). The suffix must
// end the text ("a.jpeg.bak" fails). A text equal to the suffix matches, and a shorter text never
// does.
TEST(Extensions, CaseFoldedSuffixTest) {
    const struct {
        const char *text, *suffix;
        int expected;
    } rows[] = {
        {"photo.JPG", ".jpg", 1}, {"photo.Jpeg", ".jpeg", 1}, {"x.BMP", ".bmp", 1}, {"a.png", ".png", 1},
        {"png", ".png", 0},       {"", ".png", 0},            {"a.pngx", ".png", 0}, {"a.jpeg.bak", ".jpeg", 0},
        {".png", ".png", 1},      {"a.pnG", ".PNG", 1},
    };
    for (const auto &r : rows) EXPECT_EQ(str_ends_with_nocase(r.text, r.suffix), r.expected) << r.text;
}

// A recognised extension decides the format. An unknown extension (".gif"), no extension, or a
// null path returns the fallback unchanged.
TEST(Extensions, FormatFromPath) {
    const struct {
        const char *path;
        int fallback, expected;
    } rows[] = {
        {"a.jpg", FORMAT_PNG, FORMAT_JPEG}, {"a.JPEG", FORMAT_BMP, FORMAT_JPEG}, {"a.Png", FORMAT_JPEG, FORMAT_PNG},
        {"a.bmp", FORMAT_PNG, FORMAT_BMP},  {"a.gif", FORMAT_JPEG, FORMAT_JPEG}, {"noext", FORMAT_BMP, FORMAT_BMP},
        {nullptr, FORMAT_JPEG, FORMAT_JPEG},
    };
    for (const auto &r : rows) EXPECT_EQ(format_from_path(r.path, r.fallback), r.expected) << (r.path ? r.path : "null");
}

// For JPEG and BMP the reported code follows the bytes, not the name. A GIF reports the code its
// name's extension gives (BMP for "gif-named.bmp") and PNG when the extension is unknown.
TEST(LoadImage, DecodesEachFormatAndSniffsItsCode) {
    scratch_dir dir;
    const picture pic = patterned(9, 7, 200);
    save_png(dir.file("a.png"), pic);
    save_bmp(dir.file("a.bmp"), pic);
    save_jpg(dir.file("a.jpg"), pic);
    fs::copy_file(dir.file("a.jpg"), dir.file("jpeg-named.png"));
    fs::copy_file(dir.file("a.bmp"), dir.file("bmp-named.jpg"));
    write_bytes(dir.file("a.gif"), gif_2x2());
    write_bytes(dir.file("gif-named.bmp"), gif_2x2());

    // A call with null paths fails and leaves an error message. The successful load that follows
    // must clear it.
    imgwatermark_image(nullptr, nullptr, nullptr, 0, 0, 0);  // leaves a message to be emptied
    loaded png = load(dir.file("a.png"));
    ASSERT_EQ(png.result, 1);
    EXPECT_STREQ(imgwatermark_last_error(), "");
    EXPECT_EQ(png.format, FORMAT_PNG);
    EXPECT_EQ(png.pic, pic);

    loaded bmp = load(dir.file("a.bmp"));
    ASSERT_EQ(bmp.result, 1);
    EXPECT_EQ(bmp.format, FORMAT_BMP);
    EXPECT_EQ(bmp.pic, pic);  // 32-bit BMP keeps alpha

    const struct {
        const char *name;
        int format;
    } sniffed[] = {{"a.jpg", FORMAT_JPEG},          {"jpeg-named.png", FORMAT_JPEG}, {"bmp-named.jpg", FORMAT_BMP},
                   {"a.gif", FORMAT_PNG},           {"gif-named.bmp", FORMAT_BMP}};
    for (const auto &s : sniffed) {
        loaded l = load(dir.file(s.name));
        ASSERT_EQ(l.result, 1) << s.name;
        EXPECT_EQ(l.format, s.format) << s.name;
        // The GIF fixture is 2 pixels wide; every other file here holds the 9 x 7 pattern.
        EXPECT_EQ(l.pic.w, std::string(s.name).find("gif") != std::string::npos ? 2 : 9) << s.name;
    }
    loaded gif = load(dir.file("a.gif"));
    // The GIF fixture's four pixels, read as packed RGBA: red, green, blue and white, all opaque.
    EXPECT_EQ(gif.pic.get(0, 0), 0xFF0000FFu);
    EXPECT_EQ(gif.pic.get(1, 0), 0x00FF00FFu);
    EXPECT_EQ(gif.pic.get(0, 1), 0x0000FFFFu);
    EXPECT_EQ(gif.pic.get(1, 1), 0xFFFFFFFFu);
}

TEST(LoadImage, GreyImageBecomesRgbaWithOpaqueAlpha) {
    scratch_dir dir;
    const unsigned char grey[6] = {0, 50, 100, 150, 200, 255};
    // One channel, 3 x 2 pixels, rows of 3 bytes, so the loader must expand grey to RGBA.
    ASSERT_TRUE(stbi_write_png(dir.file("g.png").c_str(), 3, 2, 1, grey, 3));
    loaded l = load(dir.file("g.png"));
    ASSERT_EQ(l.result, 1);
    for (int i = 0; i < 6; ++i) {
        // The flat index maps onto the 3 x 2 grid. For example, i = 4 is x 1, y 1.
        const unsigned char *p = l.pic.at(i % 3, i / 3);
        EXPECT_EQ(p[0], grey[i]);
        EXPECT_EQ(p[1], grey[i]);
        EXPECT_EQ(p[2], grey[i]);
        EXPECT_EQ(p[3], 255);
    }
}

// A missing file, an empty file and a directory are read failures. Bytes that do not parse are
// decode failures, with the reason in parentheses.
TEST(LoadImage, ReadAndDecodeFailuresNameThePath) {
    scratch_dir dir;
    write_bytes(dir.file("empty.png"), {});
    write_bytes(dir.file("one.bmp"), {'B'});
    write_bytes(dir.file("short.png"), {0x89, 'P', 'N', 'G', 13, 10, 26});
    write_text(dir.file("notes.png"), "this is not an image at all");
    fs::create_directory(dir.file("folder.png"));
    const struct {
        std::string path, message;
    } rows[] = {
        {dir.file("missing.png"), "cannot read file: " + dir.file("missing.png")},
        {dir.file("empty.png"), "cannot read file: " + dir.file("empty.png")},
        {dir.file("folder.png"), "cannot read file: " + dir.file("folder.png")},
        {dir.file("notes.png"), "cannot decode image " + dir.file("notes.png") + " (unknown image type)"},
        {dir.file("one.bmp"), "cannot decode image " + dir.file("one.bmp") + " ("},
        {dir.file("short.png"), "cannot decode image " + dir.file("short.png") + " ("},
    };
    for (const auto &r : rows) {
        // The message is cleared before each row, so a message left by the previous row cannot
        // satisfy the check.
        imgwatermark_cleanup();
        EXPECT_EQ(load(r.path).result, 0) << r.path;
        const std::string message = imgwatermark_last_error();
        EXPECT_EQ(message.substr(0, r.message.size()), r.message);
        // For truncated files the decoder's exact reason is not fixed. Only the prefix and the
        // closing parenthesis are checked.
        if (r.message.back() == '(') {
            EXPECT_EQ(message.back(), ')');
        }
    }
}

TEST(LoadImage, FileTooLargeForItsSizeIsAReadFailure) {
    scratch_dir dir;
    const std::string path = dir.file("huge.png");
    save_png(path, picture(2, 2, 0xFFFFFFFF));
    std::error_code ec;
    // 2^31 + 16 bytes is more than INT_MAX, so the size cannot be held as an int. The load must
    // fail as a read, before decoding starts.
    fs::resize_file(path, 2147483648ull + 16, ec);  // sparse: takes no disk space
    if (ec) GTEST_SKIP() << "cannot make a sparse file here: " << ec.message();
    EXPECT_EQ(load(path).result, 0);
    EXPECT_EQ(std::string(imgwatermark_last_error()), "cannot read file: " + path);
}

TEST(SaveImage, WritesTheFormatTheCodeNames) {
    scratch_dir dir;
    const picture pic = patterned(13, 5, 120);
    const struct {
        int code;
        const char *kind;
    } rows[] = {{FORMAT_PNG, "png"}, {FORMAT_BMP, "bmp"}, {FORMAT_JPEG, "jpg"}};
    for (const auto &r : rows) {
        // The ".img" extension names no format, so the written format can only come from the code.
        const std::string path = dir.file("out-" + std::to_string(r.code) + ".img");
        ASSERT_NE(save_image(path.c_str(), pic.w, pic.h, pic.px.data(), r.code), 0);
        // format_of_bytes identifies the file by its content.
        EXPECT_EQ(format_of_bytes(read_bytes(path)), r.kind);
        const picture back = decode(path);
        ASSERT_EQ(back.w, pic.w);
        // JPEG is lossy and has no alpha channel. Channels are allowed to differ by up to 40, and
        // alpha must read back as 255.
        if (r.code == FORMAT_JPEG) {
            for (int y = 0; y < pic.h; ++y)
                for (int x = 0; x < pic.w; ++x) {
                    EXPECT_EQ(back.at(x, y)[3], 255);  // alpha dropped
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.at(x, y)[c], pic.at(x, y)[c], 40);
                }
        } else {
            EXPECT_EQ(back, pic) << r.kind;  // lossless, alpha kept
        }
    }
    // The BMP row's file, by its code in the name. Byte 28 is the header's bits-per-pixel field,
    // and 32 keeps an alpha byte for each pixel.
    const bytes bmp = read_bytes(dir.file("out-3.img"));
    EXPECT_EQ(bmp[28], 32);  // 4 bytes per pixel
}

// A code no format has is refused, not written in some other format: the
// file at the path keeps its bytes and no temporary is left.
TEST(SaveImage, UnknownFormatCodeFailsLoudly) {
    scratch_dir dir;
    const picture pic = patterned(6, 4);
    const std::string out = dir.file("out.png");
    write_text(out, "old output");
    // None of these codes names a format. The old ten bytes must survive every attempt.
    for (int code : {0, 4, 99, -1, INT_MAX}) {
        imgwatermark_cleanup();
        EXPECT_EQ(save_image(out.c_str(), pic.w, pic.h, pic.px.data(), code), 0) << code;
        EXPECT_EQ(std::string(imgwatermark_last_error()), "failed to write image to " + out) << code;
        EXPECT_EQ(read_bytes(out), bytes({'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'})) << code;
    }
    // Only the original file is left, so no failed attempt leaves a temporary file behind.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.png"});
    // The same path still accepts a valid code after the refusals.
    ASSERT_NE(save_image(out.c_str(), pic.w, pic.h, pic.px.data(), FORMAT_PNG), 0);
    EXPECT_EQ(decode(out), pic);
}

TEST(SaveImage, FailuresNameThePathAndWriteNothing) {
    scratch_dir dir;
    const picture pic(4, 4, 0x11223344);
    fs::create_directory(dir.file("sub"));
    // The three paths are: a missing parent directory, an existing directory, and the same
    // directory with a trailing slash.
    const std::string rows[] = {dir.file("no-such-dir/out.png"), dir.file("sub"), dir.file("sub") + "/"};
    for (const auto &path : rows) {
        EXPECT_EQ(save_image(path.c_str(), 4, 4, pic.px.data(), FORMAT_PNG), 0) << path;
        EXPECT_EQ(std::string(imgwatermark_last_error()), "failed to write image to " + path);
    }
    // The directory stays empty, so no temporary file was created inside it either.
    EXPECT_TRUE(fs::is_empty(dir.file("sub")));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"sub"});
}

TEST(SaveImage, RefusesImagesTooLargeForTheEncoders) {
    scratch_dir dir;
    const std::string path = dir.file("big.png");
    const unsigned char never_read[4] = {0, 0, 0, 0};
    // Each size needs more than INT_MAX bytes at 4 per pixel. For example, 30000 x 30000 x 4 is
    // 3.6e9. Only four bytes are passed, so every size must be refused before any pixel is read.
    const int sizes[][2] = {{30000, 30000}, {INT32_MAX / 4, 2}, {1, INT32_MAX}};
    for (const auto &s : sizes) {
        for (int format : {FORMAT_PNG, FORMAT_BMP, FORMAT_JPEG}) {
            EXPECT_EQ(save_image(path.c_str(), s[0], s[1], never_read, format), 0);
            EXPECT_EQ(std::string(imgwatermark_last_error()), "failed to write image to " + path);
        }
    }
    // No format left a file at the path.
    EXPECT_FALSE(fs::exists(path));
}

// A JPEG frame header states each side in 16 bits. A longer side is refused
// (stb's writer would truncate it and leave a file no decoder reads), and the
// file already at the path stays as it was; other formats still take it.
TEST(SaveImage, JpegSideBeyond65535IsRefusedAndTheOldFileKept) {
    scratch_dir dir;
    const std::string out = dir.file("out.jpg");
    write_text(out, "old output");
    const bytes before = read_bytes(out);
    // 70000 is wider than a JPEG frame header can state; BMP and PNG can hold it.
    const picture strip = patterned(70000, 16);
    const std::string in = dir.file("wide.bmp");
    save_bmp(in, strip);

    // The JPEG write fails. The old text file keeps its bytes, and only the two original names
    // remain.
    EXPECT_EQ(imgwatermark_text(in.c_str(), out.c_str(), "x", 12, 1.0f, 0.0f, 0, 255, 255, 255), 0);
    EXPECT_EQ(std::string(imgwatermark_last_error()), "failed to write image to " + out);
    EXPECT_EQ(read_bytes(out), before);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.jpg", "wide.bmp"}));

    const std::string png = dir.file("wide.png");
    // With opacity 0 and lossless PNG output, the result must equal the strip exactly.
    EXPECT_EQ(imgwatermark_text(in.c_str(), png.c_str(), "x", 12, 0.0f, 0.0f, 0, 255, 255, 255), 1);
    EXPECT_EQ(decode(png), strip);

    const picture line(65536, 1, 0x336699FF);
    // 65536 is one more than 16 bits can hold, so it is refused on either side.
    for (const auto &size : {std::pair<int, int>{65536, 1}, {1, 65536}}) {
        EXPECT_EQ(save_image(out.c_str(), size.first, size.second, line.px.data(), FORMAT_JPEG), 0);
        EXPECT_EQ(read_bytes(out), before);
    }
    // 65535 is the largest side a JPEG can state, and it must be written and read back.
    const picture widest(65535, 1, 0x336699FF);
    ASSERT_NE(save_image(out.c_str(), widest.w, widest.h, widest.px.data(), FORMAT_JPEG), 0);
    const picture back = decode(out);
    EXPECT_EQ(back.w, 65535);
    EXPECT_EQ(back.h, 1);
}

// The old text is replaced completely, and no temporary file is left beside it.
TEST(SaveImage, ReplacesAnExistingFileWholeAndLeavesNoTemporary) {
    scratch_dir dir;
    const std::string path = dir.file("out.png");
    write_text(path, "old contents");
    const picture pic = patterned(6, 6);
    ASSERT_NE(save_image(path.c_str(), pic.w, pic.h, pic.px.data(), FORMAT_PNG), 0);
    EXPECT_EQ(decode(path), pic);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.png"});
}

#if !defined(_WIN32)
TEST(SaveImage, KeepsPermissionBitsAndFollowsLinksAsFopenWould) {
    scratch_dir dir;
    const picture pic = patterned(5, 5);
    // With umask 022, a new file gets rw-r--r--, the mode fopen's 0666 would give.
    const mode_t old_mask = umask(022);

    const std::string fresh = dir.file("fresh.png");
    ASSERT_NE(save_image(fresh.c_str(), 5, 5, pic.px.data(), FORMAT_PNG), 0);
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    const std::string kept = dir.file("kept.png");
    write_text(kept, "x");
    // An existing file's mode (here rw-r-----) must be kept, not reset to the umask default.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_NE(save_image(kept.c_str(), 5, 5, pic.px.data(), FORMAT_PNG), 0);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The umask is restored before the link checks, which do not depend on it.
    umask(old_mask);

    fs::create_directory(dir.file("real"));
    write_text(dir.file("real/target.png"), "x");
    // The relative target resolves from the link's directory. Writes must go through both links:
    // the links stay links, the real target is rewritten, and the dangling link's target is
    // created.
    fs::create_symlink("real/target.png", dir.file("link.png"));
    fs::create_symlink(dir.file("nowhere.png"), dir.file("dangling.png"));
    ASSERT_NE(save_image(dir.file("link.png").c_str(), 5, 5, pic.px.data(), FORMAT_PNG), 0);
    ASSERT_NE(save_image(dir.file("dangling.png").c_str(), 5, 5, pic.px.data(), FORMAT_PNG), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.png")));
    EXPECT_EQ(decode(dir.file("real/target.png")), pic);
    EXPECT_EQ(decode(dir.file("nowhere.png")), pic);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling.png", "fresh.png", "kept.png", "link.png",
                                                      "nowhere.png", "real"}));
}

TEST(SaveImage, FailedWriteLeavesTheOldFileExactlyAsItWas) {
    scratch_dir dir;
    const std::string path = dir.file("keep.png");
    write_text(path, "precious old bytes");
    const bytes before = read_bytes(path);
    const picture pic = patterned(64, 64);  // encodes to far more than the limit below

    // A file size limit makes the writes fail part-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // 200 bytes is far below a 64 x 64 BMP, whose pixels alone take 16,384 bytes, so the write
    // must fail part-way.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = save_image(path.c_str(), pic.w, pic.h, pic.px.data(), FORMAT_BMP);
    // The limit is restored before the assertions, so a failing check cannot leave the rest of the
    // run limited.
    setrlimit(RLIMIT_FSIZE, &old_limit);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(imgwatermark_last_error()), "failed to write image to " + path);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep.png"});
}

TEST(SaveImage, DeviceTargetIsWrittenInPlace) {
    const picture pic(3, 3, 0xFFFFFFFF);
    // The device is written in place: it stays a character device and is not replaced by a regular
    // file.
    EXPECT_NE(save_image("/dev/null", 3, 3, pic.px.data(), FORMAT_PNG), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // On Linux, writes to /dev/full fail with no space left on the device, so the save must report
    // failure.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(save_image("/dev/full", 3, 3, pic.px.data(), FORMAT_PNG), 0);
        EXPECT_STREQ(imgwatermark_last_error(), "failed to write image to /dev/full");
    }
}
#endif
