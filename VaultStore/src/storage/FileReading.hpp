#pragma once
// Reading a whole file of the vault folder into memory, with the path and errno in the error.
// Only a regular file is read, and only up to its cap: the file is opened without blocking
// and without following a link at its end, so a FIFO, a device, a folder or a link put in
// its place is refused at once (as damaged content, StorageError invalidContent) and left
// as it is, and so is a file larger than its cap.

#include "davivived/core/LargeBuffer.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vaultstore::detail {

/// The whole content of `path`, at most `maxSize` bytes. Throws StorageError: fileSystem
/// naming the failed step, invalidContent for anything but a regular file of at most
/// `maxSize` bytes.
std::string readWholeFile(const std::filesystem::path& path, std::size_t maxSize);

/// The content of a large file (the cache of a whole vault) in a block of its own advised to
/// huge pages: tens of megabytes read once, with a few hundred times fewer page faults than
/// fresh heap memory would take, and given back whole when dropped.
struct LargeFileText {
    std::unique_ptr<davivived::LargeBuffer> buffer;
    std::size_t size = 0;

    std::string_view view() const noexcept { return {buffer ? buffer->data() : nullptr, size}; }
};

/// `readWholeFile` into a LargeFileText, with the same errors.
LargeFileText readLargeFile(const std::filesystem::path& path, std::size_t maxSize);

}  // namespace vaultstore::detail
