// Paths between the library's callers and the system's file functions: the
// one place that knows how the bytes of a path are read.
//
// On Windows a path whose bytes are valid UTF-8 is read as UTF-8, any other
// in the ANSI code page, as the narrow file functions read it (so ASCII and
// code-page paths keep their meaning), and the result goes to the wide
// functions. A path whose absolute form is too long for the classic limit is
// given in that form with the long-path prefix. Names the system lists come
// back as UTF-8. On POSIX systems a path is its bytes, passed through.
#ifndef VELMORA_NATIVE_PATH_H
#define VELMORA_NATIVE_PATH_H

#include <string>

#if defined(_WIN32)
using native_char = wchar_t;
#else
using native_char = char;
#endif
using native_path = std::basic_string<native_char>;

// `path` as the system's file functions take it. On Windows: UTF-16, and
// where the absolute form has 248 characters or more (the classic 260 less
// the 12 a directory keeps for its short names) that form, with '/' turned
// into '\', "." and ".." resolved and the prefix \\?\ (\\?\UNC\ for
// \\server\share). A path already starting \\?\ or \\.\ is left as it is.
native_path to_native_path(const char *path);

// The file `name` in the directory of `path` (a path from to_native_path), in
// the long form where the joined path needs it.
native_path sibling_path(const native_path &path, const native_path &name);

// A name the system listed, as the library spells paths: UTF-8 on Windows,
// the bytes elsewhere.
std::string from_native_name(const native_char *name);

// `dir` and a listed name joined by the platform's separator. On Windows the
// result is UTF-8 whatever `dir` was, so that every listed name can be
// spelled in it: a code-page `dir` is re-encoded.
std::string join_path(const char *dir, const std::string &name);

#endif
