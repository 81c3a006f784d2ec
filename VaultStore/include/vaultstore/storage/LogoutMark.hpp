#pragma once
// The log-out mark ".logout" in the vault folder: written first thing by a log-out, removed
// only once every removal of that log-out has run. While it stands, the folder's account is
// logged out whatever files are still there: the application starts on its login screen and
// finishes the removals, the browser host and the AutoFill plug-in do not open "vault.json",
// and no write that checks the folder's state under the vault folder's lock goes in. So a
// log-out is final even when the program ends, or is killed, before its removals are done.
//
// The mark is empty; only its presence counts. A folder of that name is no mark and never
// keeps a login out; a log-out makes room for its mark by removing such a folder when empty,
// otherwise by renaming it aside to ".logout (folder N)" with everything in it kept.

#include <filesystem>
#include <string_view>

namespace vaultstore {

class LogoutMark {
public:
    static constexpr std::string_view fileName = ".logout";

    /// The mark of the vault folder `directory`; nothing is touched yet.
    explicit LogoutMark(const std::filesystem::path& directory);

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    /// Puts the mark in place atomically, without the vault folder's lock, so that it never
    /// waits for another program; a folder standing there gives way first (see above).
    /// Throws StorageError when it cannot be written.
    void place() const;
    /// Whether an entry other than a folder exists where the mark goes. Never fails.
    bool stands() const noexcept;
    /// Removes the mark; the caller holds the vault folder's lock, so that no writer that
    /// checked the mark can come between. A missing mark is not an error. Throws StorageError.
    void removeHeld() const;
    /// `removeHeld` under the vault folder's lock, waiting for it as long as it takes.
    void remove() const;

private:
    std::filesystem::path fileURL_;
};

}  // namespace vaultstore
