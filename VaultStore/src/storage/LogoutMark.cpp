#include "vaultstore/storage/LogoutMark.hpp"

#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/StorageError.hpp"
#include "vaultstore/storage/VaultFolderLock.hpp"

#include <unistd.h>

#include <cerrno>

namespace vaultstore {

LogoutMark::LogoutMark(const std::filesystem::path& directory) : fileURL_(directory / fileName) {}

void LogoutMark::place() const {
    AtomicFileWriter::write(fileURL_, std::string_view());
}

bool LogoutMark::stands() const noexcept {
    return AtomicFileWriter::entryExists(fileURL_);
}

void LogoutMark::removeHeld() const {
    if (::unlink(fileURL_.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw StorageError::fileSystem("unlink", fileURL_, errno);
}

void LogoutMark::remove() const {
    const VaultFolderLock lock(fileURL_.parent_path());
    removeHeld();
}

}  // namespace vaultstore
