#include "vaultstore/storage/AtomicFileWriter.hpp"

#include "vaultstore/storage/StorageError.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace vaultstore {

namespace {

/// Closes a descriptor once; close errors of a descriptor that was only read are of no interest.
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
    /// Closes now and reports close's own result (a deferred write error shows up here).
    int close() noexcept {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    // Uniqueness, not secrecy, is what matters here; O_EXCL catches any clash, and the
    // counter keeps names apart should the random source not answer.
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
    }
    std::string suffix;
    for (int i = 0; i < 10; ++i) {
        suffix.push_back(alphabet[random % (sizeof alphabet - 1)]);
        random /= sizeof alphabet - 1;
    }
    return suffix;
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

}  // namespace

void AtomicFileWriter::write(const std::filesystem::path& target, std::string_view bytes) {
    write(target, davivived::asBytes(bytes));
}

void AtomicFileWriter::write(const std::filesystem::path& target, davivived::ByteView bytes) {
    write(target, [bytes](const Sink& sink) { sink(bytes); });
}

void AtomicFileWriter::write(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce) {
    stage(target, produce).commit();
}

AtomicFileWriter::Staged AtomicFileWriter::stage(const std::filesystem::path& target,
                                                 const std::function<void(const Sink&)>& produce) {
    if (!target.has_filename()) throw StorageError::fileSystem("write", target, EISDIR);
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const auto name = target.filename().string();
    auto kept = target;  // copied before there is a temporary file to leave behind

    Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) throw StorageError::fileSystem("open folder", folder, errno);

    // The temporary file is born 0600 (the umask can only narrow it) and O_EXCL makes sure
    // it is a new file of ours, never someone's link or an older file.
    std::string temporaryName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporaryName = "." + name + ".tmp-" + randomSuffix();
        fd = ::openat(folderFd.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) break;
    }
    const auto temporary = folder / temporaryName;
    if (fd < 0) throw StorageError::fileSystem("create temporary file", temporary, errno);
    Descriptor file(fd);

    try {
        produce([&](davivived::ByteView piece) { writeAll(file.get(), piece.data(), piece.size(), temporary); });
        if (::fsync(file.get()) != 0) throw StorageError::fileSystem("fsync", temporary, errno);
        if (file.close() != 0) throw StorageError::fileSystem("close", temporary, errno);
    } catch (...) {
        ::unlinkat(folderFd.get(), temporaryName.c_str(), 0);
        throw;
    }
    return Staged(folderFd.release(), std::move(kept), std::move(temporaryName));
}

AtomicFileWriter::Staged::Staged(int folderFd, std::filesystem::path target, std::string temporaryName) noexcept
    : folderFd_(folderFd), target_(std::move(target)), temporaryName_(std::move(temporaryName)) {}

AtomicFileWriter::Staged::Staged(Staged&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)),
      target_(std::move(other.target_)),
      temporaryName_(std::exchange(other.temporaryName_, std::string())) {}

AtomicFileWriter::Staged& AtomicFileWriter::Staged::operator=(Staged&& other) noexcept {
    if (this != &other) {
        discard();
        folderFd_ = std::exchange(other.folderFd_, -1);
        target_ = std::move(other.target_);
        temporaryName_ = std::exchange(other.temporaryName_, std::string());
    }
    return *this;
}

AtomicFileWriter::Staged::~Staged() {
    discard();
}

void AtomicFileWriter::Staged::discard() noexcept {
    if (folderFd_ < 0) return;
    if (!temporaryName_.empty()) ::unlinkat(folderFd_, temporaryName_.c_str(), 0);
    ::close(folderFd_);
    folderFd_ = -1;
    temporaryName_.clear();
}

void AtomicFileWriter::Staged::commit() {
    if (folderFd_ < 0 || temporaryName_.empty()) throw std::logic_error("a staged file is committed at most once");
    const auto name = target_.filename().string();
    if (::renameat(folderFd_, temporaryName_.c_str(), folderFd_, name.c_str()) != 0) {
        const int error = errno;
        discard();
        throw StorageError::fileSystem("rename", target_, error);
    }
    temporaryName_.clear();
    // The rename is only durable once the folder's entry is on the disk too.
    const int result = ::fsync(folderFd_);
    const int error = errno;
    discard();
    if (result != 0 && error != EINVAL) {
        const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
        throw StorageError::fileSystem("fsync folder", folder, error);
    }
}

bool AtomicFileWriter::entryExists(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace vaultstore
