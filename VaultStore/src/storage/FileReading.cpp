#include "storage/FileReading.hpp"

#include "vaultstore/storage/StorageError.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vaultstore::detail {

namespace {

/// An open file of the vault folder, closed when done with.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw StorageError::fileSystem("open", path, errno);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd_); }

    /// The size the file has now: a hint, since it may change while it is read.
    std::size_t sizeHint() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw StorageError::fileSystem("stat", path_, errno);
        if (S_ISDIR(info.st_mode)) throw StorageError::fileSystem("read", path_, EISDIR);
        return info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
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
    const std::filesystem::path& path_;
    int fd_;
};

}  // namespace

std::string readWholeFile(const std::filesystem::path& path) {
    const OpenFile file(path);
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
    }
    content.resize(filled);
    return content;
}

LargeFileText readLargeFile(const std::filesystem::path& path) {
    const OpenFile file(path);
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
    }
    return text;
}

}  // namespace vaultstore::detail
