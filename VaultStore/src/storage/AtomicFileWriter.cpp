#include "vaultstore/storage/AtomicFileWriter.hpp"

#include "vaultstore/storage/StorageError.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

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
    if (!target.has_filename()) throw StorageError::fileSystem("write", target, EISDIR);
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const auto name = target.filename().string();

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
        if (::renameat(folderFd.get(), temporaryName.c_str(), folderFd.get(), name.c_str()) != 0) {
            throw StorageError::fileSystem("rename", target, errno);
        }
    } catch (...) {
        ::unlinkat(folderFd.get(), temporaryName.c_str(), 0);
        throw;
    }
    // The rename is only durable once the folder's entry is on the disk too.
    if (::fsync(folderFd.get()) != 0 && errno != EINVAL) throw StorageError::fileSystem("fsync folder", folder, errno);
}

bool AtomicFileWriter::entryExists(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace vaultstore
