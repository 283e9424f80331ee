/*
 * Creates and lists directories for the batch, once over the wide Windows find functions and once
 * over POSIX opendir/readdir. Both versions fill the caller's vector with every name and a
 * directory flag. Only the POSIX one sorts by name afterwards. Paths go through native_path, so
 * names come back spelled as join_path takes them.
 */
#include "dir_listing.h"

#include "native_path.h"

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#endif

#if defined(_WIN32)
void make_directory(const char *path) { (void)_wmkdir(to_native_path(path).c_str()); }

bool list_directory(const char *dir, std::vector<dir_entry> *entries) {
    // Appending \*.* asks the find functions for every entry of dir, "." and ".." included.
    const native_path pattern = to_native_path((std::string(dir) + "\\*.*").c_str());
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return false;
    do {
        entries->push_back(
            {from_native_name(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return true;
}
#else
void make_directory(const char *path) { (void)mkdir(path, 0777); }

bool list_directory(const char *dir, std::vector<dir_entry> *entries) {
    DIR *listing = opendir(dir);
    if (!listing) return false;
    while (const struct dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        bool is_directory = entry->d_type == DT_DIR;
        // d_type can be DT_UNKNOWN on some file systems and is DT_LNK for a link, so stat, which
        // follows links, decides; a failed stat counts as not a directory.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            is_directory = stat(join_path(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries->push_back({name, is_directory});
    }
    closedir(listing);
    // std::string compares bytes, so "B.png" sorts before "a.png".
    std::sort(entries->begin(), entries->end(),
              [](const dir_entry &a, const dir_entry &b) { return a.name < b.name; });
    return true;
}
#endif
