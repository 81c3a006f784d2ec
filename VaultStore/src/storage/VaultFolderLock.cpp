#include "vaultstore/storage/VaultFolderLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace vaultstore {

namespace {

/// The folder opened for the lock file's lookup; -1 when it cannot be opened.
int openFolder(const std::filesystem::path& folder) noexcept {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int VaultFolderLock::openLockFile(int folderFd) noexcept {
    if (folderFd < 0) return -1;
    const std::string name(fileName);
    int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A folder we may read but not write: the file someone else made still serves (flock
    // needs no write access).
    if (fd < 0 && errno == EACCES)
        fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    return fd;
}

VaultFolderLock::VaultFolderLock(const std::filesystem::path& folder) {
    const int folderFd = openFolder(folder);
    *this = VaultFolderLock(folderFd);
    if (folderFd >= 0) ::close(folderFd);
}

VaultFolderLock::VaultFolderLock(int folderFd) : fd_(openLockFile(folderFd)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);  // a file system without flock: there is nothing to hold
        fd_ = -1;
    }
}

std::optional<VaultFolderLock> VaultFolderLock::tryUntil(int folderFd, Deadline deadline) {
    VaultFolderLock lock;
    lock.fd_ = openLockFile(folderFd);
    if (lock.fd_ < 0) return lock;
    for (;;) {
        if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(std::exchange(lock.fd_, -1));
            return lock;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(5), deadline - now));
    }
}

VaultFolderLock::VaultFolderLock(VaultFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

VaultFolderLock& VaultFolderLock::operator=(VaultFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

VaultFolderLock::~VaultFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vaultstore
