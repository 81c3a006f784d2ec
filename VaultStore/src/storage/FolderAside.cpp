#include "storage/FolderAside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vaultstore::detail {

namespace {

bool isFolder(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// Renames the folder `from` to `to` unless an entry named `to` exists; errno says why not
/// (EEXIST when the name is taken).
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot refuse to replace: look first. What the look misses is never
    // lost either: a folder replaces nothing but an empty folder, and the other refusals
    // mean the name is taken.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno == ENOTEMPTY || errno == ENOTDIR) errno = EEXIST;
    return false;
}

}  // namespace

void moveFolderAside(const std::filesystem::path& file) noexcept {
    if (file.empty() || !isFolder(file)) return;
    // Only an empty folder is removed; rmdir refuses any other.
    if (::rmdir(file.c_str()) == 0 || errno == ENOENT) return;
    for (int number = 1; number <= maxFoldersAside; ++number) {
        auto aside = file;
        aside += " (folder " + std::to_string(number) + ")";
        if (renameWithoutReplacing(file, aside) || errno != EEXIST) return;
    }
}

}  // namespace vaultstore::detail
