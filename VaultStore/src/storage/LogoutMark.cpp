#include "vaultstore/storage/LogoutMark.hpp"

#include "storage/FolderAside.hpp"

#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/StorageError.hpp"
#include "vaultstore/storage/VaultFolderLock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vaultstore {

LogoutMark::LogoutMark(const std::filesystem::path& directory) : fileURL_(directory / fileName) {}

void LogoutMark::place() const {
    // A rename cannot replace a folder: one standing here gives way first, so that a
    // log-out always stands.
    detail::moveFolderAside(fileURL_);
    AtomicFileWriter::write(fileURL_, std::string_view());
}

bool LogoutMark::stands() const noexcept {
    struct stat info {};
    return ::lstat(fileURL_.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void LogoutMark::removeHeld() const {
    // A folder of that name is not ours and no mark: it stays as it is.
    if (::unlink(fileURL_.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR && errno != EISDIR)
        throw StorageError::fileSystem("unlink", fileURL_, errno);
}

void LogoutMark::remove() const {
    const VaultFolderLock lock(fileURL_.parent_path());
    removeHeld();
}

}  // namespace vaultstore
