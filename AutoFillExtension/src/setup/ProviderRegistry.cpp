/*
 * Keeps the AutoFill switch as a file in the vault folder: present means on, absent or unreadable
 * means off. directory() gives either the folder passed in, made on demand, or the shared vault
 * folder looked up on each call. Turning on writes the file atomically; turning off removes the
 * switch and then the published identities.
 */
#include "setup/ProviderRegistry.hpp"

#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"
#include "vaultstore/fill/PublishedIdentities.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/SharedContainer.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include <cerrno>
#include <cstdio>

namespace autofill {

namespace {

// A file that is already gone counts as removed, so turning off twice succeeds; any other failure
// throws with its errno.
void removeEntry(const std::filesystem::path& path) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        throw vaultstore::StorageError::fileSystem("remove", path, errno);
    }
}

}  // namespace

ProviderRegistry::ProviderRegistry(std::optional<std::filesystem::path> vaultDirectory)
    : vaultDirectory_(std::move(vaultDirectory)) {}

std::filesystem::path ProviderRegistry::directory(bool create) const {
    if (vaultDirectory_) {
        if (create) {
            std::error_code error;
            std::filesystem::create_directories(*vaultDirectory_, error);
            if (error) throw vaultstore::StorageError::fileSystem("mkdir", *vaultDirectory_, error.value());
        }
        return *vaultDirectory_;
    }
    // Only a write goes through the creating call; a read looks the folder up without making it.
    return create ? vaultstore::SharedContainer::createVaultDirectory() : vaultstore::SharedContainer::vaultDirectory();
}

bool ProviderRegistry::isEnabled() const {
    try {
        return vaultstore::AtomicFileWriter::entryExists(directory(false) /
                                                         vaultstore::LiveCredentialIdentityStore::enabledFileName);
    } catch (const std::exception&) {
        // Any failure to locate or check the folder reads as off, never as an exception.
        return false;
    }
}

void ProviderRegistry::setEnabled(bool enabled) const {
    if (enabled) {
        vaultstore::AtomicFileWriter::write(directory(true) / vaultstore::LiveCredentialIdentityStore::enabledFileName,
                                            std::string_view("1\n"));
        return;
    }
    // Turning off does not create a missing folder, and the missing entries inside it are then
    // simply skipped.
    const auto folder = directory(false);
    // The switch first: a publisher that runs in between sees AutoFill off and writes nothing.
    removeEntry(folder / vaultstore::LiveCredentialIdentityStore::enabledFileName);
    removeEntry(folder / vaultstore::PublishedIdentities::fileName);
}

}  // namespace autofill
