#pragma once
// Folders named by environment variables, as the base directory rules read them: only an
// absolute path counts, an empty or relative value is as good as unset.

#include <filesystem>
#include <optional>

namespace vaultstore::detail {

/// The value of the variable `name` when it is an absolute path, nothing otherwise.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name);

}  // namespace vaultstore::detail
