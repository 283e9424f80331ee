// How a path's bytes become the system's path: on Windows UTF-8 or the code
// page, and the long-path form beyond the classic limit; on POSIX the bytes.
#include <gtest/gtest.h>

#include <string>

#include "native_path.h"
#include "test_support.h"

#if defined(_WIN32)

namespace {

// The current directory, as GetFullPathNameW starts relative paths from it.
std::wstring cwd() {
    std::wstring d = fs::current_path().wstring();
    if (d.back() != L'\\') d += L'\\';
    return d;
}

}  // namespace

TEST(NativePath, Utf8IsReadAsUtf8AndOtherBytesInTheCodePage) {
    const struct {
        const char *given;
        const wchar_t *expected;
    } rows[] = {
        {"photo.png", L"photo.png"},
        {"dir/sub\\x.JPG", L"dir/sub\\x.JPG"},  // short paths are passed as they are
        {"\xE5\x86\x99\xE7\x9C\x9F.png", L"\u5199\u771F.png"},
        {"\xF0\x9F\x93\xB7.png", L"\xD83D\xDCF7.png"},  // a surrogate pair
        {"cafe\xCC\x81.png", L"cafe\u0301.png"},
        {"caf\xC3\xA9.png", L"caf\u00E9.png"},
        {"caf\xE9.png", L"caf\u00E9.png"},        // code page 1252
        {"\x80 \x93.png", L"\u20AC \u201C.png"},  // 1252's own letters
        {"\xED\xA0\x80.png", L"\u00ED\u00A0\u20AC.png"},  // an encoded surrogate is not UTF-8
        {"\xC0\xAF.png", L"\u00C0\u00AF.png"},            // nor is an overlong form
        {"", L""},
    };
    for (const auto &r : rows) EXPECT_EQ(to_native_path(r.given), r.expected) << r.given;
}

TEST(NativePath, LongPathsBecomeAbsoluteWithThePrefix) {
    const std::string part(100, 'p');
    const std::wstring wpart(100, L'p');
    // Relative, with both separators and dot segments.
    const std::string rel = part + "/./" + part + "/x/../" + part + "/\xE5\x86\x99.png";
    EXPECT_EQ(to_native_path(rel.c_str()),
              L"\\\\?\\" + cwd() + wpart + L"\\" + wpart + L"\\" + wpart + L"\\\u5199.png");
    // Absolute, with a drive.
    const std::string abs = "C:/" + part + "/" + part + "/" + part + "/a.png";
    EXPECT_EQ(to_native_path(abs.c_str()), L"\\\\?\\C:\\" + wpart + L"\\" + wpart + L"\\" + wpart + L"\\a.png");
    // A share.
    const std::string unc = "\\\\server\\share\\" + part + "\\" + part + "\\" + part + "\\a.png";
    EXPECT_EQ(to_native_path(unc.c_str()),
              L"\\\\?\\UNC\\server\\share\\" + wpart + L"\\" + wpart + L"\\" + wpart + L"\\a.png");
    // Already in the system's own forms.
    const std::string prefixed = "\\\\?\\C:\\" + part + "\\" + part + "\\" + part + "\\..\\a.png";
    EXPECT_EQ(to_native_path(prefixed.c_str()),
              L"\\\\?\\C:\\" + wpart + L"\\" + wpart + L"\\" + wpart + L"\\..\\a.png");
}

TEST(NativePath, ThePrefixStartsAt248Characters) {
    // C:\ and a name: 247 characters stay as they are, 248 take the prefix.
    const std::string short_enough = "C:\\" + std::string(244, 'n');
    EXPECT_EQ(to_native_path(short_enough.c_str()), L"C:\\" + std::wstring(244, L'n'));
    const std::string long_one = "C:\\" + std::string(245, 'n');
    EXPECT_EQ(to_native_path(long_one.c_str()), L"\\\\?\\C:\\" + std::wstring(245, L'n'));
    // Measured on the absolute form: a relative path is as long as the
    // current directory and itself.
    const std::wstring here = cwd();
    ASSERT_LT(here.size(), 240u);
    const size_t n = 248 - here.size();
    EXPECT_EQ(to_native_path(std::string(n - 1, 'r').c_str()), std::wstring(n - 1, L'r'));
    EXPECT_EQ(to_native_path(std::string(n, 'r').c_str()), L"\\\\?\\" + here + std::wstring(n, L'r'));
}

TEST(NativePath, SiblingsAndJoinedNames) {
    EXPECT_EQ(sibling_path(L"C:\\d\\x.png", L".t.tmp"), L"C:\\d\\.t.tmp");
    EXPECT_EQ(sibling_path(L"x.png", L".t.tmp"), L".t.tmp");
    EXPECT_EQ(sibling_path(L"C:x.png", L".t.tmp"), L"C:.t.tmp");
    const std::wstring long_target = L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\x.png";
    EXPECT_EQ(sibling_path(long_target, L".t.tmp"), L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\.t.tmp");
    // A target short enough whose sibling is not.
    const std::wstring near = L"C:\\" + std::wstring(240, L'd') + L"\\x";
    EXPECT_EQ(sibling_path(near, L".t.tmp"), L"\\\\?\\C:\\" + std::wstring(240, L'd') + L"\\.t.tmp");

    EXPECT_EQ(from_native_name(L"\u5199\u771F \xD83D\xDCF7.png"), "\xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7.png");
    EXPECT_EQ(join_path("in", "\xE5\x86\x99.png"), "in\\\xE5\x86\x99.png");
    EXPECT_EQ(join_path("\xD1\x84", "a.png"), "\xD1\x84\\a.png");
    // A code-page folder is re-encoded, so that the joined path is all UTF-8.
    EXPECT_EQ(join_path("caf\xE9", "\xE5\x86\x99.png"), "caf\xC3\xA9\\\xE5\x86\x99.png");
}

#else

TEST(NativePath, PathsAreTheirBytes) {
    for (const char *p : {"photo.png", "\xE5\x86\x99\xE7\x9C\x9F.png", "caf\xE9.png", "\xFF\xFE/./../x", ""})
        EXPECT_EQ(to_native_path(p), p);
    const std::string long_one = std::string(3000, 'a') + "/x.png";
    EXPECT_EQ(to_native_path(long_one.c_str()), long_one);
}

TEST(NativePath, SiblingsAndJoinedNames) {
    EXPECT_EQ(sibling_path("/d/x.png", ".t.tmp"), "/d/.t.tmp");
    EXPECT_EQ(sibling_path("x.png", ".t.tmp"), ".t.tmp");
    EXPECT_EQ(sibling_path("a\\b", "c"), "c");  // a backslash is a letter here
    EXPECT_EQ(from_native_name("caf\xE9"), "caf\xE9");
    EXPECT_EQ(join_path("caf\xE9", "\xE5\x86\x99.png"), "caf\xE9/\xE5\x86\x99.png");
}

#endif
