#pragma once
// The cache file "vault.json": the last full sync of the vault exactly as the server sent
// it (still encrypted item by item) with what the master password needs to open it again
// (server, e-mail, key-derivation settings, the protected user key). With it a program
// unlocks without the network.
//
// Format: one compact JSON object, UTF-8, written as
//   {"metadata":{"serverURL":"https://vault.example","email":"a@b.c",
//                "kdf":{"algorithm":0,"iterations":600000},"protectedUserKey":"2.x|y|z"},
//    "syncData":"<standard base64 of the sync body, \"\" for no bytes>"}
// "metadata" may also hold "twoStepLogin":true (written only when true; a file without it
// reads as false). Every other listed member is required when reading and never null; other
// members are ignored;
// readers must not depend on member order. "serverURL" must be an absolute URL, "kdf"'s
// "algorithm" 0 or 1, "syncData" strict standard base64 (padding, no line breaks). The
// file carries no version or time stamp: its age is its modification time.
//
// The file holds no secret in the clear (the user key inside is encrypted under the
// master key); it is still written 0600 into the 0700 vault folder, atomically.

#include "vaultstore/storage/AtomicFileWriter.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/core/LargeBuffer.hpp"
#include "davivived/crypto/KdfConfig.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

struct VaultMetadata {
    /// The vault server's base URL, in its absolute text form.
    std::string serverURL;
    /// The account's e-mail address as the login recorded it.
    std::string email;
    davivived::KdfConfig kdf;
    /// The user key as an encrypted string under the stretched master key.
    std::string protectedUserKey;
    /// The login needed a second step (a two-step code, or the remember token standing in for
    /// one): a master-password unlock then runs no password grant of its own, unless the
    /// device holds a remember token, since the server would ask for a code nobody is there
    /// to type.
    bool twoStepLogin = false;

    friend bool operator==(const VaultMetadata&, const VaultMetadata&) = default;
};

struct CachedVault {
    VaultMetadata metadata;
    /// The full-sync response body, byte for byte as received.
    davivived::Bytes syncData;
};

class VaultCache {
public:
    /// "vault.json" read and checked as `load` does, except that the sync body stays in its
    /// base64 form until `syncData` decodes it: the metadata is at hand first (an unlock
    /// derives its key from it while the bulk is decoded).
    class Opened {
    public:
        const VaultMetadata& metadata() const noexcept { return metadata_; }
        /// The sync body. Throws davivived::DecodingError, as `load` does, when "syncData"
        /// is not strict standard base64.
        davivived::Bytes syncData() const;
        /// Throws as `syncData` would, without keeping the bytes: for callers that need
        /// only the metadata of a file `load` would accept.
        void checkSyncData() const;
        /// Whether the file's sync body is byte for byte `syncData` (false also when the
        /// base64 is not strict).
        bool holdsSyncData(davivived::ByteView syncData) const;

    private:
        friend class VaultCache;
        VaultMetadata metadata_;
        std::unique_ptr<davivived::LargeBuffer> text_;  // the file's text, `textSize_` bytes
        std::size_t textSize_ = 0;
        std::string syncCopy_;  // the base64 text when it does not stand as it is in the file
        std::size_t syncOffset_ = 0;
        std::size_t syncLength_ = 0;
        bool syncInText_ = true;

        std::string_view syncText() const noexcept;
    };

    static constexpr std::string_view fileName = "vault.json";
    /// A larger file is refused as damaged, unread.
    static constexpr std::size_t maxFileSize = std::size_t{1} << 30;

    /// A handle on "vault.json" inside `directory`; nothing is touched yet.
    explicit VaultCache(const std::filesystem::path& directory);

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    /// Writes the file atomically (0600, fsync, rename), the rename under the vault folder's
    /// lock. Throws StorageError; a failed save leaves the previous file byte for byte and no
    /// temporary file.
    void save(const CachedVault& vault) const;
    /// The slow part of `save` (the file written and flushed, not yet named); the returned
    /// value's `commit` puts it in place under the vault folder's lock. Throws StorageError
    /// as `save` does.
    AtomicFileWriter::Staged stage(const CachedVault& vault) const;
    /// `save`, but only while the file still belongs to `owner`: a file that loads and holds
    /// `owner`'s metadata, checked again under the vault folder's lock right before the
    /// rename. Returns whether the file was replaced; after a log-out (no file) or a login
    /// to another account nothing is written. Throws StorageError when the write fails.
    bool saveIfOwnedBy(const CachedVault& vault, const VaultMetadata& owner) const;
    /// Runs `action` under the vault folder's lock while the file belongs to `owner` (as for
    /// `saveIfOwnedBy`), so that no log-out can come between the check and the action. The
    /// whole file is checked outside the lock; under it, only that it is still the very
    /// file checked (otherwise the check is made again, a few times at most). Returns
    /// whether the action ran; its exceptions pass through. While a log-out mark stands in
    /// the folder (LogoutMark, checked under the lock) the file belongs to nobody.
    bool whileOwnedBy(const VaultMetadata& owner, const std::function<void()>& action) const;
    /// Nothing when no entry exists at fileURL (a dangling link is an entry, and fails to
    /// read). Throws StorageError when the file cannot be read and davivived::DecodingError
    /// when its content is not a cached vault; the file is never deleted or repaired here.
    std::optional<CachedVault> load() const;
    /// `load` up to the sync body's decoding, with the same errors so far.
    std::optional<Opened> open() const;
    /// Sets the file's modification time to now, for a sync just received that the file
    /// already holds byte for byte: its age is then that of the sync, as a rewrite would
    /// leave it. Throws StorageError.
    void markCurrent() const;
    /// Removes the file, under the vault folder's lock, so that no writer of another process
    /// that checked the file before can bring it back; then sweeps the folder's temporaries
    /// that no live writer holds. A missing file is not an error. Throws StorageError.
    void clear() const;
    /// Removes the file as `clear` does, but only when `stillWanted` (asked under the vault
    /// folder's lock) says so. Returns whether it asked for the removal. Throws as `clear`.
    bool clearIf(const std::function<bool()>& stillWanted) const;
    /// Removes the file as `clear` does, but only when no one holds the vault folder's lock
    /// at this moment; never waits for it, and leaves the temporaries to a later sweep. False
    /// when the lock is taken (nothing was done). Throws StorageError as `clear` does.
    bool removeIfLockFree() const;
    /// Removes the vault folder's temporaries that no live writer holds (left by writers
    /// that were killed). For start-up; never fails.
    void sweepTemporaries() const;
    /// The file's modification time, or nothing when there is no entry.
    std::optional<davivived::Instant> savedAt() const;
    /// Whether any entry exists at fileURL, whatever its content.
    bool hasCache() const;

    /// The file's bytes for a cached vault. Throws davivived::json::EncodingError for texts
    /// that are not valid UTF-8.
    static std::string encode(const CachedVault& vault);
    /// Reads the file's bytes. Throws davivived::DecodingError naming the member at fault.
    static CachedVault decode(std::string_view bytes);

private:
    std::filesystem::path fileURL_;
};

}  // namespace vaultstore
