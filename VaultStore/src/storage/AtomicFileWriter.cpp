#include "vaultstore/storage/AtomicFileWriter.hpp"

#include "vaultstore/storage/StorageError.hpp"
#include "vaultstore/storage/VaultFolderLock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vaultstore {

namespace {

constexpr std::string_view temporaryMark = ".tmp-";
constexpr std::size_t suffixLength = 10;

std::atomic<bool> unnamedAllowed{true};

std::mutex hookMutex;
std::shared_ptr<const std::function<void(AtomicFileWriter::Testing::Step, const std::filesystem::path&)>> stepHook;

void reach(AtomicFileWriter::Testing::Step step, const std::filesystem::path& target) {
    std::shared_ptr<const std::function<void(AtomicFileWriter::Testing::Step, const std::filesystem::path&)>> hook;
    {
        const std::lock_guard guard(hookMutex);
        hook = stepHook;
    }
    if (hook) (*hook)(step, target);
}

/// Closes a descriptor once, unless it was handed over.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    /// Hands the descriptor over; it is no longer closed here.
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    // Uniqueness, not secrecy, is what matters here; an existing name is never reused (the
    // link and O_EXCL refuse it), and the counter keeps names apart should the random
    // source not answer.
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    }
    std::string suffix;
    // 36^10 < 2^64: always exactly ten characters, the form the sweep looks for.
    for (std::size_t i = 0; i < suffixLength; ++i) {
        suffix.push_back(alphabet[random % (sizeof alphabet - 1)]);
        random /= sizeof alphabet - 1;
    }
    return suffix;
}

std::string temporaryPrefix(std::string_view name) {
    std::string prefix = ".";
    prefix += name;
    prefix += temporaryMark;
    return prefix;
}

void lockOwnFile(int fd) noexcept {
    // A fresh file nobody else holds for long (a sweep takes it only to look), so this waits
    // at most for one sweep's look.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::filesystem::path& temporary) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw StorageError::fileSystem("write", temporary, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

/// Removes the entry `name` when it is a temporary file nobody holds: its lock can be
/// taken, and the entry is still the file that was locked.
bool removeIfStale(int folderFd, const char* name) noexcept {
    const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        removed = ::unlinkat(folderFd, name, 0) == 0;
    }
    ::close(fd);  // releases the lock
    return removed;
}

/// The name of the file whose temporary `entry` is, when `entry` has the one form a writer
/// gives its temporaries: "." + that name + ".tmp-" + ten characters from a-z and 0-9.
/// Anything else (a person's ".notes.tmp-mine" among them) is no temporary of ours.
std::optional<std::string_view> targetOfTemporary(std::string_view entry) noexcept {
    if (entry.size() < 2 + temporaryMark.size() + suffixLength || entry.front() != '.') return std::nullopt;
    for (const char c : entry.substr(entry.size() - suffixLength)) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    }
    const auto named = entry.substr(1, entry.size() - 1 - suffixLength);
    if (!named.ends_with(temporaryMark)) return std::nullopt;
    return named.substr(0, named.size() - temporaryMark.size());  // not empty, by the size
}

/// Removes the stale temporaries in the folder of the files that `isTarget` accepts.
template <typename IsTarget>
std::size_t sweep(int folderFd, const IsTarget& isTarget) noexcept {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return 0;
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    try {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view entryName(entry->d_name);
            const auto target = targetOfTemporary(entryName);
            if (!target || !isTarget(*target)) continue;
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            candidates.emplace_back(entryName);
        }
    } catch (...) {
        // Out of memory while listing, or a rule that failed: what was found so far is
        // still swept.
    }
    ::closedir(folder);
    std::size_t removed = 0;
    for (const auto& candidate : candidates) {
        if (removeIfStale(folderFd, candidate.c_str())) ++removed;
    }
    return removed;
}

/// The rule for the temporaries of the file `name`, or of every file when no name is given.
auto namedOrAny(std::optional<std::string_view> name) noexcept {
    return [name](std::string_view target) noexcept { return !name || target == *name; };
}

/// `sweep` in the folder at `folder`; nothing when it cannot be opened.
template <typename IsTarget>
std::size_t sweepFolder(const std::filesystem::path& folder, const IsTarget& isTarget) noexcept {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    const std::size_t removed = sweep(folderFd, isTarget);
    ::close(folderFd);
    return removed;
}

std::filesystem::path folderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace

void AtomicFileWriter::Testing::allowUnnamedTemporaries(bool allowed) noexcept {
    unnamedAllowed = allowed;
}

void AtomicFileWriter::Testing::setStepHook(std::function<void(Step, const std::filesystem::path&)> hook) {
    auto shared = hook
                      ? std::make_shared<const std::function<void(Step, const std::filesystem::path&)>>(std::move(hook))
                      : nullptr;
    const std::lock_guard guard(hookMutex);
    stepHook = std::move(shared);
}

void AtomicFileWriter::write(const std::filesystem::path& target, std::string_view bytes, const Options& options) {
    write(target, davivived::asBytes(bytes), options);
}

void AtomicFileWriter::write(const std::filesystem::path& target, davivived::ByteView bytes, const Options& options) {
    write(
        target, [bytes](const Sink& sink) { sink(bytes); }, options);
}

void AtomicFileWriter::write(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce,
                             const Options& options) {
    stage(target, produce, options).commit();
}

AtomicFileWriter::Staged AtomicFileWriter::stage(const std::filesystem::path& target,
                                                 const std::function<void(const Sink&)>& produce,
                                                 const Options& options) {
    if (!target.has_filename()) throw StorageError::fileSystem("write", target, EISDIR);
    const auto folder = folderOf(target);
    const auto name = target.filename().string();
    auto kept = target;  // copied before there is a temporary file to leave behind

    Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) throw StorageError::fileSystem("open folder", folder, errno);

    // What an earlier writer of this file left when it was killed between naming its
    // temporary and the rename (or, without unnamed files, at any point).
    sweep(folderFd.get(), namedOrAny(name));

    // The temporary file is born 0600 (the umask can only narrow it) and locked before it
    // ever has a name, so that no sweep takes it for a dead writer's.
    std::string temporaryName;
    int fd = -1;
    if (unnamedAllowed) {
        fd = ::openat(folderFd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
        const int error = errno;
        if (fd < 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
            throw StorageError::fileSystem("create temporary file", folder, error);
        }
    }
    if (fd >= 0) {
        lockOwnFile(fd);
    } else {
        // A named temporary: O_EXCL makes sure it is a new file of ours, never someone's
        // link or an older file. A sweep may still remove it between its creation and the
        // lock; then another name is taken.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            temporaryName = temporaryPrefix(name) + randomSuffix();
            fd = ::openat(folderFd.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
            if (fd < 0) {
                if (errno != EEXIST) break;
                continue;
            }
            lockOwnFile(fd);
            struct stat opened {};
            struct stat named {};
            if (::fstat(fd, &opened) != 0 ||
                ::fstatat(folderFd.get(), temporaryName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0) throw StorageError::fileSystem("create temporary file", folder / temporaryName, errno);
    }
    // From here on the staged value owns the file: any failure drops it, and with it the
    // temporary file.
    Staged staged(folderFd.release(), fd, std::move(kept), std::move(temporaryName), options);
    const auto temporary = folder / (staged.temporaryName_.empty() ? "." + name + " (unnamed)" : staged.temporaryName_);
    bool started = false;
    produce([&](davivived::ByteView piece) {
        writeAll(staged.fileFd_, piece.data(), piece.size(), temporary);
        if (!started) {
            started = true;
            reach(Testing::Step::contentStarted, staged.target_);
        }
    });
    if (::fsync(staged.fileFd_) != 0) throw StorageError::fileSystem("fsync", temporary, errno);
    reach(Testing::Step::contentFlushed, staged.target_);
    return staged;
}

std::size_t AtomicFileWriter::sweepTemporaries(const std::filesystem::path& folder,
                                               std::optional<std::string_view> name) noexcept {
    return sweepFolder(folder, namedOrAny(name));
}

std::size_t AtomicFileWriter::sweepTemporariesOf(const std::filesystem::path& folder,
                                                 const std::function<bool(std::string_view)>& isTarget) noexcept {
    return sweepFolder(folder, isTarget);
}

AtomicFileWriter::Staged::Staged(int folderFd, int fileFd, std::filesystem::path target, std::string temporaryName,
                                 Options options) noexcept
    : folderFd_(folderFd),
      fileFd_(fileFd),
      target_(std::move(target)),
      temporaryName_(std::move(temporaryName)),
      options_(options) {}

AtomicFileWriter::Staged::Staged(Staged&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)),
      fileFd_(std::exchange(other.fileFd_, -1)),
      target_(std::move(other.target_)),
      temporaryName_(std::exchange(other.temporaryName_, std::string())),
      options_(other.options_) {}

AtomicFileWriter::Staged& AtomicFileWriter::Staged::operator=(Staged&& other) noexcept {
    if (this != &other) {
        discard();
        folderFd_ = std::exchange(other.folderFd_, -1);
        fileFd_ = std::exchange(other.fileFd_, -1);
        target_ = std::move(other.target_);
        temporaryName_ = std::exchange(other.temporaryName_, std::string());
        options_ = other.options_;
    }
    return *this;
}

AtomicFileWriter::Staged::~Staged() {
    discard();
}

void AtomicFileWriter::Staged::discard() noexcept {
    // The name goes while the file is still locked, so no sweep looks at it meanwhile.
    if (folderFd_ >= 0 && !temporaryName_.empty()) ::unlinkat(folderFd_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
    if (fileFd_ >= 0) ::close(std::exchange(fileFd_, -1));  // an unnamed file goes with it
    if (folderFd_ >= 0) ::close(std::exchange(folderFd_, -1));
}

void AtomicFileWriter::Staged::linkInPlace() {
    const auto name = target_.filename().string();
    int result = 0;
    if (temporaryName_.empty()) {
        // The unnamed file gets the target's name directly, or none at all.
        const std::string source = "/proc/self/fd/" + std::to_string(fileFd_);
        result = ::linkat(AT_FDCWD, source.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW);
        if (result != 0 && errno == ENOENT) result = ::linkat(fileFd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH);
    } else {
        result = ::linkat(folderFd_, temporaryName_.c_str(), folderFd_, name.c_str(), 0);
    }
    if (result != 0) {
        const int error = errno;
        discard();
        throw StorageError::fileSystem("link", target_, error);
    }
    // The temporary name goes while the file is still locked; the target keeps the file.
    if (!temporaryName_.empty()) ::unlinkat(folderFd_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
}

void AtomicFileWriter::Staged::putInPlace() {
    if (options_.keepExisting) {
        linkInPlace();
        return;
    }
    const auto name = target_.filename().string();
    if (temporaryName_.empty()) {
        // Named only now, so that a crash before this point leaves nothing; the link needs
        // the descriptor's path under /proc (a plain link of the descriptor is refused).
        const std::string source = "/proc/self/fd/" + std::to_string(fileFd_);
        int result = -1;
        for (int attempt = 0; attempt < 16 && result != 0; ++attempt) {
            temporaryName_ = temporaryPrefix(name) + randomSuffix();
            result = ::linkat(AT_FDCWD, source.c_str(), folderFd_, temporaryName_.c_str(), AT_SYMLINK_FOLLOW);
            // Without /proc, the descriptor itself (which needs a privilege most users lack).
            if (result != 0 && errno == ENOENT)
                result = ::linkat(fileFd_, "", folderFd_, temporaryName_.c_str(), AT_EMPTY_PATH);
            if (result != 0 && errno != EEXIST) break;
        }
        if (result != 0) {
            const int error = errno;
            temporaryName_.clear();
            discard();
            throw StorageError::fileSystem("link temporary file", target_, error);
        }
    }
    reach(Testing::Step::named, target_);
    if (::renameat(folderFd_, temporaryName_.c_str(), folderFd_, name.c_str()) != 0) {
        const int error = errno;
        discard();
        throw StorageError::fileSystem("rename", target_, error);
    }
    temporaryName_.clear();
}

void AtomicFileWriter::Staged::commit() {
    if (!commitIf({})) throw std::logic_error("a commit without a condition always happens");
}

bool AtomicFileWriter::Staged::commitIf(const std::function<bool()>& stillWanted) {
    if (folderFd_ < 0 || fileFd_ < 0) throw std::logic_error("a staged file is committed at most once");
    {
        std::optional<VaultFolderLock> lock;
        if (options_.vaultFolderLock) {
            if (options_.lockDeadline) {
                lock = VaultFolderLock::tryUntil(folderFd_, *options_.lockDeadline);
                if (!lock) {
                    discard();
                    throw StorageError::fileSystem("lock", folderOf(target_), EWOULDBLOCK);
                }
            } else {
                lock.emplace(folderFd_);
            }
        }
        if (stillWanted && !stillWanted()) return false;
        putInPlace();
    }  // the lock goes before the slow flush: a log-out need not wait for the disk
    ::close(std::exchange(fileFd_, -1));
    // The rename is only durable once the folder's entry is on the disk too.
    const int result = ::fsync(folderFd_);
    const int error = errno;
    discard();
    if (result != 0 && error != EINVAL) throw StorageError::fileSystem("fsync folder", folderOf(target_), error);
    return true;
}

bool AtomicFileWriter::entryExists(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace vaultstore
