/*
 * Finds and creates the per-user folder for vault files under the XDG data home. vaultDirectory
 * prefers XDG_DATA_HOME, then HOME, then the password database entry, and throws when none gives
 * an absolute path. createVaultDirectory makes each missing ancestor and the folder itself with
 * mode 0700, then requires the result to be a directory owned by the effective user, removing
 * group and other access if either is set.
 */
#include "vaultstore/storage/SharedContainer.hpp"

#include "storage/EnvironmentPath.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vaultstore {

namespace {

std::optional<std::filesystem::path> homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 for no limit, so 16384 bytes is used instead; on ERANGE the buffer
    // doubles (16384, 32768, … ) and lookup gives up once it passes 1 MiB.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE) {
        if (buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    if (result == nullptr || result->pw_dir == nullptr) return std::nullopt;
    std::filesystem::path home(result->pw_dir);
    // A relative home from the database is refused, as the environment values are, so the vault
    // path is always absolute.
    if (!home.is_absolute()) return std::nullopt;
    return home;
}

/// mkdir with 0700 that accepts a folder already there.
void makeFolder(const std::filesystem::path& path) {
    // EEXIST is accepted even when the entry is not a folder; for the final folder the stat check
    // that follows catches that case.
    if (::mkdir(path.c_str(), S_IRWXU) == 0 || errno == EEXIST) return;
    throw StorageError::fileSystem("mkdir", path, errno);
}

}  // namespace

std::filesystem::path SharedContainer::vaultDirectory() {
    if (auto dataHome = detail::absoluteFromEnvironment("XDG_DATA_HOME")) return *dataHome / folderName;
    auto home = detail::absoluteFromEnvironment("HOME");
    if (!home) home = homeFromPasswordDatabase();
    if (!home) throw StorageError::noVaultDirectory("neither XDG_DATA_HOME nor a home folder is known");
    return *home / ".local" / "share" / folderName;
}

std::filesystem::path SharedContainer::createVaultDirectory() {
    auto folder = vaultDirectory().lexically_normal();  // not const: returned by move
    // Parents first, each new one 0700 as the XDG rule asks; existing ones are left alone.
    std::filesystem::path partial;
    for (const auto& part : folder.parent_path()) {
        partial /= part;
        // The first part of an absolute path is the root, which is never created.
        if (partial == partial.root_path()) continue;
        makeFolder(partial);
    }
    makeFolder(folder);

    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) throw StorageError::fileSystem("stat", folder, errno);
    if (!S_ISDIR(info.st_mode)) throw StorageError::fileSystem("mkdir", folder, ENOTDIR);
    if (info.st_uid != ::geteuid()) throw StorageError::fileSystem("check owner of", folder, EPERM);
    // chmod runs only when group or other bits are set, so a folder already at 0700 is left
    // untouched.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(folder.c_str(), S_IRWXU) != 0) {
        throw StorageError::fileSystem("chmod", folder, errno);
    }
    return folder;
}

}  // namespace vaultstore
