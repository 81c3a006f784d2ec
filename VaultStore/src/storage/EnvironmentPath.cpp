/*
 * Returns an environment variable as a path only when it is set, non-empty and absolute.
 */
#include "storage/EnvironmentPath.hpp"

#include <cstdlib>

namespace vaultstore::detail {

std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace vaultstore::detail
