#pragma once
// The fixed names the three programs share, and the rule that finds the vault folder.
//
// The vault folder is `$XDG_DATA_HOME/corvanta`, or `~/.local/share/corvanta` when that
// variable is unset, empty or not an absolute path (the XDG base-directory rule). Every
// program resolves it the same way, so they all meet in one folder; tests point
// XDG_DATA_HOME at a temporary folder. It is created 0700: it holds the encrypted vault
// cache and nothing in it is meant for other users.

#include <filesystem>
#include <string_view>

namespace vaultstore {

class SharedContainer {
public:
    SharedContainer() = delete;

    /// The shared group's identifier, kept as the vault folder's owner name.
    static constexpr std::string_view appGroup = "group.com.corvanta";
    /// The service of every key-store item, whatever its account.
    static constexpr std::string_view keychainService = "com.corvanta.userkey";
    /// The access group of every key-store item. Linux has no application-identifier
    /// prefix, so the group is the bare shared name.
    static constexpr std::string_view keychainAccessGroup = "com.corvanta.shared";
    /// The vault folder's name under the data folder.
    static constexpr std::string_view folderName = "corvanta";

    /// Resolves the vault folder afresh on every call; nothing is created. The home folder
    /// comes from HOME when it is absolute, else from the password database. Throws
    /// StorageError (noVaultDirectory) only when neither names an absolute folder.
    static std::filesystem::path vaultDirectory();

    /// Resolves the vault folder and creates it with any missing parent folders, each new
    /// one 0700. An existing vault folder that other users can reach is narrowed to 0700.
    /// Throws StorageError when the folder cannot be made, or when what is there is not a
    /// folder of the current user (a link to the user's own folder is accepted).
    static std::filesystem::path createVaultDirectory();
};

}  // namespace vaultstore
