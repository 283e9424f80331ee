#include "native_path.h"

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#endif

namespace {

bool is_separator(native_char c) {
#if defined(_WIN32)
    return c == L'/' || c == L'\\' || c == L':';
#else
    return c == '/';
#endif
}

// The directory part of a path including its trailing separator, or "" for a
// bare file name.
native_path directory_part(const native_path &path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1])) return path.substr(0, i);
    }
    return native_path();
}

#if defined(_WIN32)

// Shorter absolute paths are within reach of every file function without the
// prefix; CreateDirectoryW stops 12 characters before MAX_PATH.
constexpr size_t kLongPathFrom = MAX_PATH - 12;

bool starts_with(const std::wstring &s, const wchar_t *prefix) { return s.compare(0, wcslen(prefix), prefix) == 0; }

// `text` read in `code_page`; false when the bytes are not valid there (with
// MB_ERR_INVALID_CHARS) or too long for the call.
bool decode(const char *text, UINT code_page, DWORD flags, std::wstring *out) {
    const int n = MultiByteToWideChar(code_page, flags, text, -1, nullptr, 0);
    if (n <= 0) return false;
    out->assign(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(code_page, flags, text, -1, &(*out)[0], n) != n) return false;
    out->resize(static_cast<size_t>(n) - 1);  // the terminator
    return true;
}

// UTF-8 when the bytes are valid UTF-8, else the code page the narrow file
// functions use.
std::wstring decode_path(const char *path) {
    std::wstring wide;
    if (decode(path, CP_UTF8, MB_ERR_INVALID_CHARS, &wide)) return wide;
    if (decode(path, AreFileApisANSI() ? CP_ACP : CP_OEMCP, 0, &wide)) return wide;
    return std::wstring();
}

// The path itself when its absolute form is short enough, else that form with
// the long-path prefix (GetFullPathNameW turns '/' into '\' and resolves "."
// and "..", which the system no longer does behind the prefix).
std::wstring long_form(const std::wstring &path) {
    if (path.empty() || starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    if (full.size() < kLongPathFrom || starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) return path;
    if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

#endif

}  // namespace

#if defined(_WIN32)

native_path to_native_path(const char *path) { return long_form(decode_path(path)); }

native_path sibling_path(const native_path &path, const native_path &name) {
    return long_form(directory_part(path) + name);
}

std::string from_native_name(const native_char *name) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, &utf8[0], n, nullptr, nullptr) != n) return std::string();
    utf8.resize(static_cast<size_t>(n) - 1);
    return utf8;
}

std::string join_path(const char *dir, const std::string &name) {
    return from_native_name(decode_path(dir).c_str()) + '\\' + name;
}

#else

native_path to_native_path(const char *path) { return path; }

native_path sibling_path(const native_path &path, const native_path &name) { return directory_part(path) + name; }

std::string from_native_name(const native_char *name) { return name; }

std::string join_path(const char *dir, const std::string &name) { return std::string(dir) + '/' + name; }

#endif
