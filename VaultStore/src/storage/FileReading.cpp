#include "storage/FileReading.hpp"

#include "vaultstore/storage/StorageError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vaultstore::detail {

namespace {

/// An open file of the vault folder, closed when done with.
class OpenFile {
public:
    OpenFile(const std::filesystem::path& path, std::size_t maxSize)
        : path_(path),
          maxSize_(maxSize),
          fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) {
        if (fd_ < 0) {
            if (errno == ELOOP) throw StorageError::invalidContent(path, "a symbolic link, not a regular file");
            throw StorageError::fileSystem("open", path, errno);
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            const int error = errno;
            ::close(fd_);
            throw StorageError::fileSystem("stat", path, error);
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw StorageError::invalidContent(path, "not a regular file");
        }
        size_ = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
        if (size_ > maxSize_) {
            ::close(fd_);
            throw tooLarge();
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd_); }

    /// The size the file had when opened: a hint, since it may change while it is read.
    std::size_t sizeHint() const noexcept { return size_; }

    /// Throws when `size` bytes read so far are more than the cap (the file grew meanwhile).
    void checkSize(std::size_t size) const {
        if (size > maxSize_) throw tooLarge();
    }

    /// Reads into `buffer` up to `capacity`; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t capacity) const {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, capacity);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw StorageError::fileSystem("read", path_, errno);
        }
    }

private:
    StorageError tooLarge() const {
        return StorageError::invalidContent(path_, "larger than " + std::to_string(maxSize_) + " bytes");
    }

    const std::filesystem::path& path_;
    std::size_t maxSize_;
    std::size_t size_ = 0;
    int fd_;
};

}  // namespace

std::string readWholeFile(const std::filesystem::path& path, std::size_t maxSize) {
    const OpenFile file(path, maxSize);
    std::string content;
    // One byte more than the size lets the read that finds the end do so without growing
    // (and so copying) the buffer.
    content.resize(file.sizeHint() + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) content.resize(content.size() + 65536);
        const std::size_t got = file.read(content.data() + filled, content.size() - filled);
        if (got == 0) break;
        filled += got;
        file.checkSize(filled);
    }
    content.resize(filled);
    return content;
}

LargeFileText readLargeFile(const std::filesystem::path& path, std::size_t maxSize) {
    const OpenFile file(path, maxSize);
    LargeFileText text;
    std::size_t capacity = file.sizeHint() + 1;
    text.buffer = std::make_unique<davivived::LargeBuffer>(capacity);
    capacity = text.buffer->size();
    for (;;) {
        if (text.size == capacity) {
            // The file grew while it was read: a block twice as large, the text so far moved over.
            auto larger = std::make_unique<davivived::LargeBuffer>(capacity * 2);
            std::memcpy(larger->data(), text.buffer->data(), text.size);
            text.buffer = std::move(larger);
            capacity = text.buffer->size();
        }
        const std::size_t got = file.read(text.buffer->data() + text.size, capacity - text.size);
        if (got == 0) break;
        text.size += got;
        file.checkSize(text.size);
    }
    return text;
}

}  // namespace vaultstore::detail
