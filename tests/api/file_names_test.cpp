// Every file a user has, whatever its name and however long its path: the
// three operations on names in several scripts (UTF-8, as a host passes
// them), on code-page bytes (Windows) or any bytes (POSIX), and on paths of
// 300 and 1,000 characters. Each output must be byte for byte the one the
// same call writes for a plainly named copy, and messages quote the path as
// it was given. Fixtures are made with std::filesystem (wide calls on
// Windows), never through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imgwatermark.h"
#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// A path from its UTF-8 spelling.
fs::path at(const std::string &utf8) { return fs::u8path(utf8); }

bytes read_at(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in.good()) << p.u8string();
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted. std::filesystem of MinGW lists the current
// directory instead of a folder beyond 260 characters, so on Windows the
// folder is listed by its absolute long-path form.
std::vector<std::string> names_at(const fs::path &dir) {
    std::vector<std::string> names;
#if defined(_WIN32)
    std::wstring pattern = L"\\\\?\\" + fs::absolute(dir).wstring() + L"\\*";
    std::replace(pattern.begin() + 4, pattern.end(), L'/', L'\\');
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    EXPECT_NE(listing, INVALID_HANDLE_VALUE) << dir.u8string();
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        const fs::path name(found.cFileName);
        if (name != L"." && name != L"..") names.push_back(name.u8string());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
#else
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().u8string());
#endif
    std::sort(names.begin(), names.end());
    return names;
}

std::string last_error() { return imgwatermark_last_error(); }

// The names under test: CJK, Cyrillic, Greek, an emoji outside the Basic
// Multilingual Plane (a surrogate pair in UTF-16), a decomposed accent
// ("e" + U+0301), and a mix with spaces.
const char *const kNames[] = {
    "\xE5\x86\x99\xE7\x9C\x9F",                                      // 写真
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",              // Привет
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",  // Ελληνικά
    "\xF0\x9F\x93\xB7 photo",                                        // 📷 photo
    "cafe\xCC\x81",                                                  // café, decomposed
    "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xE5\x86\x99\xE7\x9C\x9F \xCE\xB1",  // фото 写真 α
};

class FileNames : public ::testing::Test {
protected:
    scratch_dir dir;
    std::string root = dir.path.u8string();
    std::string photo = dir.file("photo.png"), logo = dir.file("logo.png"), jpeg = dir.file("photo.jpg");

    void SetUp() override {
        save_png(photo, patterned(90, 60));
        save_png(logo, patterned(24, 16, 200));
        save_jpg(jpeg, patterned(64, 48));
    }
    std::string in_dir(const std::string &name) const { return root + "/" + name; }
    // The plain call's output, written under a plain name.
    bytes plain_text(const std::string &input, const std::string &ext) {
        const std::string out = dir.file("plain-text" + ext);
        EXPECT_EQ(imgwatermark_text(input.c_str(), out.c_str(), "PROOF", 20, 0.6f, 15.0f, IMGWATERMARK_POS_TILE, 255,
                                    0, 0),
                  1)
            << last_error();
        return read_bytes(out);
    }
    bytes plain_image(const std::string &ext) {
        const std::string out = dir.file("plain-image" + ext);
        EXPECT_EQ(imgwatermark_image(photo.c_str(), out.c_str(), logo.c_str(), 0.8f, IMGWATERMARK_POS_BOTTOM_RIGHT,
                                     0.5f),
                  1)
            << last_error();
        return read_bytes(out);
    }
};

int text_call(const std::string &in, const std::string &out) {
    return imgwatermark_text(in.c_str(), out.c_str(), "PROOF", 20, 0.6f, 15.0f, IMGWATERMARK_POS_TILE, 255, 0, 0);
}

int image_call(const std::string &in, const std::string &out, const std::string &logo) {
    return imgwatermark_image(in.c_str(), out.c_str(), logo.c_str(), 0.8f, IMGWATERMARK_POS_BOTTOM_RIGHT, 0.5f);
}

// Changes the working directory for one test, for relative paths.
struct working_directory {
    fs::path old = fs::current_path();
    explicit working_directory(const fs::path &to) { fs::current_path(to); }
    ~working_directory() { fs::current_path(old); }
};

// A chain of folders under `base` whose path, with "/" and a file name of
// `name_length` characters after it, is exactly `length` characters long.
// Components stay under 255 characters, every system's limit for one name.
std::string long_folder(std::string path, size_t length, size_t name_length) {
    for (;;) {
        const size_t gap = length - path.size() - 1 - name_length;  // to add before "/" and the name
        if (gap == 0) return path;
        if (gap == 1) {
            path += 'z';  // too little room for another folder: a longer name for the last
            continue;
        }
        const size_t part = gap - 1 <= 120 ? gap - 1 : std::min<size_t>(120, gap - 3);
        path += "/" + std::string(part, static_cast<char>('a' + path.size() % 26));
    }
}

}  // namespace

TEST_F(FileNames, TextAndImageReachEveryName) {
    const bytes text_png = plain_text(photo, ".png"), text_jpg = plain_text(jpeg, ".jpg");
    const bytes image_bmp = plain_image(".bmp");
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        const std::string folder = in_dir(std::string(name) + " folder");
        fs::create_directory(at(folder));
        const std::string in = folder + "/" + name + ".png", in_jpg = folder + "/" + name + ".jpg";
        const std::string mark = folder + "/" + name + " logo.png";
        fs::copy_file(photo, at(in));
        fs::copy_file(jpeg, at(in_jpg));
        fs::copy_file(logo, at(mark));

        const std::string out = folder + "/" + name + " marked.png", out_jpg = folder + "/" + name + " marked.jpg";
        ASSERT_EQ(text_call(in, out), 1) << last_error();
        EXPECT_EQ(last_error(), "");
        EXPECT_EQ(read_at(at(out)), text_png);
        ASSERT_EQ(text_call(in_jpg, out_jpg), 1) << last_error();
        EXPECT_EQ(read_at(at(out_jpg)), text_jpg);

        const std::string logo_out = folder + "/" + name + " logo marked.bmp";
        ASSERT_EQ(image_call(in, logo_out, mark), 1) << last_error();
        EXPECT_EQ(last_error(), "");
        EXPECT_EQ(read_at(at(logo_out)), image_bmp);
        // Nothing else was written, and no temporary is left.
        EXPECT_EQ(names_at(at(folder)).size(), 6u);
    }
}

TEST_F(FileNames, ReplacingAFileWithSuchANameLeavesOnlyTheNewOne) {
    const bytes expected = plain_text(photo, ".png");
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        const std::string folder = in_dir(std::string(name) + " replace");
        fs::create_directory(at(folder));
        const std::string in = folder + "/" + name + ".png", out = folder + "/" + name + " out.png";
        fs::copy_file(photo, at(in));
        std::ofstream(at(out), std::ios::binary) << "the old file";
        ASSERT_EQ(text_call(in, out), 1) << last_error();
        EXPECT_EQ(read_at(at(out)), expected);
        // The output may also be the input itself.
        ASSERT_EQ(text_call(in, in), 1) << last_error();
        EXPECT_EQ(read_at(at(in)), expected);
        EXPECT_EQ(names_at(at(folder)), (std::vector<std::string>{std::string(name) + " out.png",
                                                                  std::string(name) + ".png"}));
    }
}

TEST_F(FileNames, BatchReachesEveryNameInFoldersSoNamed) {
    const std::string input = in_dir("\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xE5\x86\x99\xE7\x9C\x9F");  // фото 写真
    const std::string output = in_dir("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
                                      "\xF0\x9F\x93\xB7");  // Ελληνικά 📷, made by the batch
    const std::string plain_in = dir.file("plain-in"), plain_out = dir.file("plain-out");
    fs::create_directory(at(input));
    fs::create_directory(plain_in);
    std::vector<std::string> expected_names;
    int i = 0;
    for (const char *name : kNames) {
        const std::string ext = i % 2 ? ".jpg" : ".png";
        fs::copy_file(i % 2 ? jpeg : photo, at(input + "/" + name + ext));
        fs::copy_file(i % 2 ? jpeg : photo, plain_in + "/p" + std::to_string(i) + ext);
        expected_names.push_back(name + ext);
        ++i;
    }
    std::ofstream(at(input + "/\xE5\x86\x99\xE7\x9C\x9F.txt")) << "not a picture";
    std::sort(expected_names.begin(), expected_names.end());
    const int count = static_cast<int>(std::size(kNames));

    ASSERT_EQ(imgwatermark_batch(plain_in.c_str(), plain_out.c_str(), "PROOF", 18, 0.7f, IMGWATERMARK_POS_TOP_LEFT),
              count);
    ASSERT_EQ(imgwatermark_batch(input.c_str(), output.c_str(), "PROOF", 18, 0.7f, IMGWATERMARK_POS_TOP_LEFT), count)
        << last_error();
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(names_at(at(output)), expected_names);
    i = 0;
    for (const char *name : kNames) {
        const std::string ext = i % 2 ? ".jpg" : ".png";
        EXPECT_EQ(read_at(at(output + "/" + name + ext)), read_bytes(plain_out + "/p" + std::to_string(i) + ext))
            << name;
        ++i;
    }
}

TEST_F(FileNames, MessagesQuoteThePathAsGiven) {
    const std::string missing = in_dir("\xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7 missing.png");
    EXPECT_EQ(text_call(missing, in_dir("x.png")), 0);
    EXPECT_EQ(last_error(), "cannot read file: " + missing);
    EXPECT_EQ(image_call(photo, in_dir("x.png"), missing), 0);
    EXPECT_EQ(last_error(), "cannot read file: " + missing);

    const std::string unwritable = in_dir("\xD0\xBD\xD0\xB5\xD1\x82/cafe\xCC\x81.png");  // нет/café.png
    EXPECT_EQ(text_call(photo, unwritable), 0);
    EXPECT_EQ(last_error(), "failed to write image to " + unwritable);

    const std::string no_folder = in_dir("\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xD0\xBD\xD0\xB5\xD1\x82");  // фото нет
    EXPECT_EQ(imgwatermark_batch(no_folder.c_str(), in_dir("o").c_str(), "x", 0, 1, 0), 0);
    EXPECT_EQ(last_error(), "batch: cannot open input directory: " + no_folder);
    const std::string empty = in_dir("\xCE\xBA\xCE\xB5\xCE\xBD\xCF\x8C");  // κενό
    fs::create_directory(at(empty));
    EXPECT_EQ(imgwatermark_batch(empty.c_str(), in_dir("o").c_str(), "x", 0, 1, 0), 0);
    EXPECT_EQ(last_error(), "batch: no supported images found in " + empty);

    // Every file of a batch failing: the last one's message, naming it.
    std::ofstream(at(empty + "/\xE5\x86\x99\xE7\x9C\x9F.png")) << "not a picture";
    EXPECT_EQ(imgwatermark_batch(empty.c_str(), in_dir("o").c_str(), "x", 0, 1, 0), 0);
#if defined(_WIN32)
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    EXPECT_EQ(last_error(), "cannot decode image " + empty + separator + "\xE5\x86\x99\xE7\x9C\x9F.png (unknown image type)");
}

// Bytes that are not UTF-8: on Windows they are read in the ANSI code page
// (1252 under Wine) as before, so 'caf\xe9.png' is café.png; on POSIX they
// are the name's bytes.
TEST_F(FileNames, BytesThatAreNotUtf8KeepTheirMeaning) {
#if defined(_WIN32)
    const std::string cafe = "caf\xC3\xA9";  // how the file system spells it: é
#else
    const std::string cafe = "caf\xE9";
#endif
    const std::string given = "caf\xE9";
    fs::copy_file(photo, at(in_dir(cafe + ".png")));
    const bytes expected = plain_text(photo, ".png");
    ASSERT_EQ(text_call(in_dir(given + ".png"), in_dir(given + " out.png")), 1) << last_error();
    EXPECT_EQ(read_at(at(in_dir(cafe + " out.png"))), expected);
    ASSERT_EQ(image_call(in_dir(given + ".png"), in_dir(given + " logo.bmp"), photo), 1) << last_error();
    EXPECT_TRUE(fs::is_regular_file(at(in_dir(cafe + " logo.bmp"))));

    const std::string missing = in_dir(given + " missing.png");
    EXPECT_EQ(text_call(missing, in_dir("x.png")), 0);
    EXPECT_EQ(last_error(), "cannot read file: " + missing);  // the bytes as given

    // A batch folder given in those bytes, holding a name outside the code
    // page: every file is still reached.
    fs::create_directory(at(in_dir(cafe + " in")));
    fs::copy_file(photo, at(in_dir(cafe + " in/\xE5\x86\x99\xE7\x9C\x9F.png")));
    ASSERT_EQ(imgwatermark_batch(in_dir(given + " in").c_str(), in_dir(given + " batch").c_str(), "PROOF", 20, 0.6f,
                                 IMGWATERMARK_POS_TILE),
              1)
        << last_error();
    EXPECT_EQ(names_at(at(in_dir(cafe + " batch"))), std::vector<std::string>{"\xE5\x86\x99\xE7\x9C\x9F.png"});
}

// Paths of about 300 and 1,000 characters, relative and absolute, beyond
// Windows' classic limit of 260: reading, writing, replacing, the logo and
// the batch (both of its folders).
TEST_F(FileNames, LongPathsReachEveryOperation) {
    const bytes text_png = plain_text(photo, ".png"), image_png = plain_image(".png");
    const std::string plain_batch_in = dir.file("plain-batch-in"), plain_batch_out = dir.file("plain-batch-out");
    fs::create_directory(plain_batch_in);
    fs::copy_file(photo, plain_batch_in + "/one.png");
    ASSERT_EQ(imgwatermark_batch(plain_batch_in.c_str(), plain_batch_out.c_str(), "PROOF", 20, 0.6f,
                                 IMGWATERMARK_POS_TILE),
              1);
    const bytes batch_png = read_bytes(plain_batch_out + "/one.png");

    working_directory here(dir.path);
    for (size_t length : {300u, 1000u}) {
        for (bool relative : {true, false}) {
            SCOPED_TRACE((relative ? "relative, " : "absolute, ") + std::to_string(length));
            const std::string base = relative ? "r" + std::to_string(length) : root + "/a" + std::to_string(length);
            // Files of 20-character names in a folder that makes the input path
            // `length` characters long.
            const std::string folder = long_folder(base, length, 20);
            fs::create_directories(at(folder));
            const std::string in = folder + "/in-" + std::string(11, 'x') + "-0.png";
            const std::string out = folder + "/out-" + std::string(10, 'x') + "-0.png";
            const std::string mark = folder + "/logo" + std::string(10, 'x') + "-0.png";
            ASSERT_EQ(in.size(), length);
            fs::copy_file(photo, at(in));
            fs::copy_file(logo, at(mark));

            ASSERT_EQ(text_call(in, out), 1) << last_error();
            EXPECT_EQ(read_at(at(out)), text_png);
            std::ofstream(at(out), std::ios::binary) << "the old file";
            ASSERT_EQ(text_call(in, out), 1) << last_error();  // replacing it
            EXPECT_EQ(read_at(at(out)), text_png);
            const std::string logo_out = folder + "/img-" + std::string(10, 'x') + "-0.png";
            ASSERT_EQ(image_call(in, logo_out, mark), 1) << last_error();
            EXPECT_EQ(read_at(at(logo_out)), image_png);

            // The batch: its input folder the long one, its output a new
            // folder inside it; the listing is taken before the output exists.
            const std::string batch_out = folder + "/batch";
            EXPECT_EQ(imgwatermark_batch(folder.c_str(), batch_out.c_str(), "PROOF", 20, 0.6f,
                                         IMGWATERMARK_POS_TILE),
                      4)
                << last_error();
            EXPECT_EQ(read_at(at(batch_out + "/" + fs::path(in).filename().u8string())), batch_png);
            EXPECT_EQ(names_at(at(batch_out)).size(), 4u);
            EXPECT_EQ(names_at(at(folder)).size(), 5u);  // no temporaries left

            const std::string missing = folder + "/no-such-file.png";
            EXPECT_EQ(text_call(missing, out), 0);
            EXPECT_EQ(last_error(), ("cannot read file: " + missing).substr(0, 511));
        }
    }
}
