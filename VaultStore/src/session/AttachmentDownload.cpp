/*
 * Downloads an encrypted attachment to `destination` in two passes through temporary files in the
 * destination's own folder. The first pass streams the fetched ciphertext into a locked temporary
 * while the decryptor absorbs it for its MAC. Only after `verify` succeeds does the second pass
 * read that file back in `kChunk` pieces past the header, decrypt into a second temporary and
 * rename it over the destination. `Temporary` owns each file's descriptor and path and unlinks the
 * file when destroyed unless `putInPlace` took it, so a throw at any step leaves no partial file
 * behind. `sweepLeftovers` relies on the same `flock` to remove earlier runs' temporaries without
 * touching a live one.
 */
#include "vaultstore/session/AttachmentDownload.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/FileBodyDecryptor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace vaultstore {
namespace {

using Failure = AttachmentDownload::Failure;

// The chunk the decryption reads back: the most of the file ever held in memory at once.
constexpr std::size_t kChunk = std::size_t{1} << 20;
// "XXXXXX" of mkostemp: six letters and digits.
constexpr std::size_t kSuffixLength = 6;

// Throws a file-system failure whose message reads "step path: reason", for example "cannot write
// <path>: No space left on device".
[[noreturn]] void fail(std::string_view step, const std::filesystem::path& path, int error) {
    throw Failure(Failure::Kind::fileSystem, std::string(step) + " " + path.string() + ": " + std::strerror(error));
}

/// One temporary in the destination's folder: created 0600, locked, removed unless released.
class Temporary {
public:
    // `mkostemp` replaces the trailing "XXXXXX" in the buffer itself, so `name` holds the real
    // path afterwards. `path_` is set only once the file exists, so a failed creation leaves
    // nothing to remove.
    explicit Temporary(const std::filesystem::path& folder) {
        std::string name = (folder / std::string(AttachmentDownload::kTemporaryPrefix)).string() + "XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) fail("cannot create a temporary file in", folder, errno);
        path_ = name;
        // Held while in use: a sweep by another program never takes a live download's file.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            // Saved before `discard`, whose `unlink` and `close` may overwrite `errno`.
            const int error = errno;
            discard();
            fail("cannot lock", path_, error);
        }
    }
    // Removes the file unless `putInPlace` cleared `path_`, then closes the descriptor.
    ~Temporary() { discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const noexcept { return fd_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // `write` may take fewer bytes than offered, so the loop resends the rest; an `EINTR`
    // interruption is retried rather than treated as an error.
    void write(davivived::ByteView bytes) const {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail("cannot write", path_, errno);
            }
            // Moves past what the kernel accepted, e.g. 4096 of 10000 bytes leaves 5904 for the
            // next call.
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }

    /// Renames the flushed file over `target` and keeps it.
    void putInPlace(const std::filesystem::path& target) {
        // Flushed before the rename, so the destination name only ever points at data already
        // written to disk.
        if (::fsync(fd_) != 0) fail("cannot flush", path_, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("cannot rename into", target, errno);
        // Cleared so that `discard` no longer unlinks the file, which now lives at `target`; the
        // descriptor is still closed by the destructor.
        path_.clear();
        // Syncing the folder makes the rename itself durable. A failure here is ignored because
        // the file is already in place.
        const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);
            ::close(folder);
        }
    }

private:
    // Safe to call twice: the cleared path and `fd_ = -1` make a second call do nothing.
    void discard() noexcept {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::filesystem::path path_;
};

// Accepts only the prefix followed by exactly six ASCII letters or digits. With the prefix P,
// "Pa1B2c3" matches, while "Pa1B2c" (five letters) and "Pa1B2c-" do not.
bool isLeftoverName(std::string_view name) {
    const std::string_view prefix = AttachmentDownload::kTemporaryPrefix;
    if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

void AttachmentDownload::run(const davivived::AttachmentFetcher& fetcher, std::string_view cipherId,
                             const davivived::Attachment& attachment, const std::filesystem::path& destination,
                             const StopCheck& stop, const ProgressHandler& progress) {
    // Without a file key nothing can be decrypted, so the attachment is reported as damaged before
    // any file is created.
    if (!attachment.fileKey) throw Failure(Failure::Kind::damaged, std::string(kDamagedSentence));
    // A bare name such as "file.bin" gets ".", which keeps both temporaries beside the destination
    // so that the final rename stays within one file system.
    const std::filesystem::path folder =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    // An empty `StopCheck` never stops the download.
    const auto stopped = [&] { return stop && stop(); };
    const auto cancelled = [] { return Failure(Failure::Kind::cancelled, "the download was cancelled"); };

    try {
        // First pass: the encrypted body to disk, its MAC computed on the way.
        Temporary body(folder);
        davivived::FileBodyDecryptor decryptor(*attachment.fileKey);
        // The callback returns false once stopped; the check right after the fetch turns that into
        // a cancel.
        fetcher.fetch(cipherId, attachment.id, [&](davivived::ByteView chunk) {
            if (stopped()) return false;
            decryptor.absorb(chunk);
            body.write(chunk);
            // Reports the count of ciphertext bytes received so far.
            if (progress) progress(decryptor.absorbed());
            return true;
        });
        if (stopped()) throw cancelled();
        // A MAC mismatch throws `CryptoError`, which is caught below and reported as damaged; no
        // plaintext is ever written for it.
        decryptor.verify();

        // Second pass, only after the MAC matched: the plaintext, chunk by chunk.
        Temporary plain(folder);
        std::vector<std::uint8_t> buffer(kChunk);
        // Decryption starts past the header, which was already consumed while absorbing.
        off_t offset = static_cast<off_t>(davivived::FileBodyDecryptor::kHeaderSize);
        for (;;) {
            if (stopped()) throw cancelled();
            // `pread` takes an explicit offset, so the descriptor's position left by the writes
            // does not matter.
            const ssize_t read = ::pread(body.fd(), buffer.data(), buffer.size(), offset);
            if (read < 0) {
                if (errno == EINTR) continue;
                fail("cannot read", body.path(), errno);
            }
            // Zero bytes means the end of the file.
            if (read == 0) break;
            offset += read;
            plain.write(decryptor.decrypt(davivived::ByteView(buffer.data(), static_cast<std::size_t>(read))));
        }
        // The bytes read back plus the header must equal what was absorbed; a shorter or longer
        // file on disk is treated as damaged.
        if (static_cast<std::uint64_t>(offset) != decryptor.absorbed())
            throw Failure(Failure::Kind::damaged, std::string(kDamagedSentence));
        // `finish` yields the decryptor's final output, which is appended after the last chunk.
        plain.write(decryptor.finish());
        // Last check before the rename, so a cancelled download never replaces the destination.
        if (stopped()) throw cancelled();
        plain.putInPlace(destination);
    } catch (const davivived::CryptoError&) {
        throw Failure(Failure::Kind::damaged, std::string(kDamagedSentence));
    } catch (const davivived::TransportError&) {
        // A transfer the stop check ended reads as a cancel, not as a network failure.
        if (stopped()) throw cancelled();
        // Any other transport error passes on unchanged.
        throw;
    }
}

// Returns how many leftovers were removed; the count is 0 when the folder cannot be opened.
std::size_t AttachmentDownload::sweepLeftovers(const std::filesystem::path& folder) noexcept {
    std::size_t removed = 0;
    try {
        // The folder descriptor anchors `openat` and `unlinkat`, so each name is resolved inside
        // this folder.
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) return 0;
        std::error_code error;
        // The `error_code` form does not throw when the folder cannot be listed; the loop then
        // simply runs no iterations.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (!isLeftoverName(name)) continue;
            // `O_NOFOLLOW` skips symbolic links, and `O_NONBLOCK` keeps the open from blocking on
            // a special file.
            const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            // Only a regular file of ours that nobody holds.
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // The lock is still held while unlinking, so a file whose download holds its lock
                // fails the `flock` above and is never removed.
                if (::unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
            }
            ::close(fd);
        }
        ::close(folderFd);
    } catch (...) {
        // A folder that cannot be read has nothing removed.
    }
    return removed;
}

}  // namespace vaultstore
