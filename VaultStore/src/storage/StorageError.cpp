/*
 * Builds the storage error in one of three cases: a failed file-system call with its errno, a file
 * whose content cannot be read, or no known vault folder. Each factory fills only the fields its
 * case uses and leaves the others empty or zero. The message is formatted once, at construction,
 * from those fields.
 */
#include "vaultstore/storage/StorageError.hpp"

#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace vaultstore {

namespace {
std::string describe(StorageError::Case c, const std::string& operation, const std::filesystem::path& path,
                     int errorNumber, const std::string& reason) {
    switch (c) {
        case StorageError::Case::fileSystem:
            // For example, an operation of "mkdir" with EACCES gives: mkdir of "/path" failed:
            // Permission denied.
            return fmt::format("{} of \"{}\" failed: {}", operation, path.string(), std::strerror(errorNumber));
        case StorageError::Case::invalidContent:
            return fmt::format("\"{}\" cannot be read: {}", path.string(), reason);
        case StorageError::Case::noVaultDirectory:
            return fmt::format("no vault folder: {}", reason);
    }
    // Reached only by a Case value outside the enumerators.
    return "StorageError";
}
}  // namespace

StorageError::StorageError(Case c, std::string operation, std::filesystem::path path, int errorNumber,
                           std::string reason)
    : case_(c),
      operation_(std::move(operation)),
      path_(std::move(path)),
      errorNumber_(errorNumber),
      reason_(std::move(reason)),
      message_(describe(case_, operation_, path_, errorNumber_, reason_)) {}

StorageError StorageError::fileSystem(std::string operation, std::filesystem::path path, int errorNumber) {
    return StorageError(Case::fileSystem, std::move(operation), std::move(path), errorNumber, {});
}

StorageError StorageError::invalidContent(std::filesystem::path path, std::string reason) {
    return StorageError(Case::invalidContent, {}, std::move(path), 0, std::move(reason));
}

StorageError StorageError::noVaultDirectory(std::string reason) {
    return StorageError(Case::noVaultDirectory, {}, {}, 0, std::move(reason));
}

}  // namespace vaultstore
