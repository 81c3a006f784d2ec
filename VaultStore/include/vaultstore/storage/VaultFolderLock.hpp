#pragma once
// The one lock the three programs share over the vault folder: an advisory flock on the
// file ".vault.lock" there, which is created on first use and never deleted (deleting it
// would let two holders lock two different files). A log-out holds it while it removes
// the cache; every writer of a vault-folder file holds it around its last check and its
// rename. So a write that checked the folder's state under the lock cannot land after a
// log-out that has completed.
//
// Held only for short steps (a check of a file's identity, a link and a rename, one
// keychain write); never across a network call or the writing of a file's content.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vaultstore {

class VaultFolderLock {
public:
    static constexpr std::string_view fileName = ".vault.lock";
    using Deadline = std::chrono::steady_clock::time_point;

    /// Waits as long as it takes. Where the lock file cannot be opened or created (a
    /// missing or read-only folder) nothing is held: no other process can hold it either.
    explicit VaultFolderLock(const std::filesystem::path& folder);
    /// The same for the folder open as `folderFd`.
    explicit VaultFolderLock(int folderFd);
    /// The lock, or nothing when another holder still has it at `deadline`. Tries without
    /// blocking, with short pauses in between, so the wait never outlasts the deadline by
    /// more than a pause.
    static std::optional<VaultFolderLock> tryUntil(int folderFd, Deadline deadline);

    VaultFolderLock(VaultFolderLock&& other) noexcept;
    VaultFolderLock& operator=(VaultFolderLock&& other) noexcept;
    VaultFolderLock(const VaultFolderLock&) = delete;
    VaultFolderLock& operator=(const VaultFolderLock&) = delete;
    /// Closing the lock file's descriptor releases the lock.
    ~VaultFolderLock();

private:
    VaultFolderLock() = default;
    static int openLockFile(int folderFd) noexcept;

    int fd_ = -1;
};

}  // namespace vaultstore
