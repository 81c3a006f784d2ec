#pragma once
// Making room for a file of the vault folder where a folder of its name stands. A rename can
// replace any entry but a folder, so such a folder would keep every write of the file out.
// It is removed when empty; one with anything in it is never deleted but renamed, whole,
// beside it to "<name> (folder N)" under the first free N.

#include <filesystem>

namespace vaultstore::detail {

/// How many folders of one name may be kept aside before a new one is left where it stands.
inline constexpr int maxFoldersAside = 1000;

/// Moves a folder standing at `file` out of the way as above; anything else there, or
/// nothing, is left as it is. Never fails: the write that follows shows whether room was made.
void moveFolderAside(const std::filesystem::path& file) noexcept;

}  // namespace vaultstore::detail
