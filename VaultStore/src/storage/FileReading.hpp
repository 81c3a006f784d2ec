#pragma once
// Reading a whole file of the vault folder into memory, with the path and errno in the error.

#include "davivived/core/LargeBuffer.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vaultstore::detail {

/// The whole content of `path`. Throws StorageError (fileSystem) naming the failed step.
std::string readWholeFile(const std::filesystem::path& path);

/// The content of a large file (the cache of a whole vault) in a block of its own advised to
/// huge pages: tens of megabytes read once, with a few hundred times fewer page faults than
/// fresh heap memory would take, and given back whole when dropped.
struct LargeFileText {
    std::unique_ptr<davivived::LargeBuffer> buffer;
    std::size_t size = 0;

    std::string_view view() const noexcept { return {buffer ? buffer->data() : nullptr, size}; }
};

/// `readWholeFile` into a LargeFileText, with the same errors.
LargeFileText readLargeFile(const std::filesystem::path& path);

}  // namespace vaultstore::detail
