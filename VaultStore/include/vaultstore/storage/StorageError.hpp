#pragma once
// The error of every file operation of the vault folder: a system call that failed
// (with its errno and the path it was working on) or a file whose content cannot be
// read as the record it should hold. It never carries file content, so a damaged
// cache cannot leak a secret into a log through its error message.

#include <exception>
#include <filesystem>
#include <string>

namespace vaultstore {

class StorageError : public std::exception {
public:
    enum class Case {
        /// A system call failed; `operation()` names it and `errorNumber()` holds errno.
        fileSystem,
        /// The file was read but its content is not the expected record.
        invalidContent,
        /// No folder could be found for the vault (no usable environment, no home folder).
        noVaultDirectory,
    };

    static StorageError fileSystem(std::string operation, std::filesystem::path path, int errorNumber);
    static StorageError invalidContent(std::filesystem::path path, std::string reason);
    static StorageError noVaultDirectory(std::string reason);

    Case kind() const noexcept { return case_; }
    /// The system call or step that failed, e.g. "rename" (fileSystem only).
    const std::string& operation() const noexcept { return operation_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    /// errno of a fileSystem failure; 0 otherwise.
    int errorNumber() const noexcept { return errorNumber_; }
    /// What was wrong with the content, or why no folder was found.
    const std::string& reason() const noexcept { return reason_; }

    /// e.g. `rename of "/home/u/.local/share/corvanta/vault.json" failed: No space left on device`.
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const StorageError& a, const StorageError& b) noexcept {
        return a.case_ == b.case_ && a.operation_ == b.operation_ && a.path_ == b.path_ &&
               a.errorNumber_ == b.errorNumber_ && a.reason_ == b.reason_;
    }

private:
    StorageError(Case c, std::string operation, std::filesystem::path path, int errorNumber, std::string reason);

    Case case_;
    std::string operation_;
    std::filesystem::path path_;
    int errorNumber_ = 0;
    std::string reason_;
    std::string message_;
};

}  // namespace vaultstore
