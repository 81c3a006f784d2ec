#pragma once
// Reading a whole file of the vault folder into memory, with the path and errno in the error.

#include <filesystem>
#include <string>

namespace vaultstore::detail {

/// The whole content of `path`. Throws StorageError (fileSystem) naming the failed step.
std::string readWholeFile(const std::filesystem::path& path);

}  // namespace vaultstore::detail
