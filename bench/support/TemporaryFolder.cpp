/*
 * Makes a new, uniquely named folder under the system's temporary directory with POSIX mkdtemp.
 */
#include "TemporaryFolder.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace corvanta::bench {

std::filesystem::path makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvanta-bench-XXXXXX").string();
    // mkdtemp overwrites the six X's in the string's own buffer, so the returned pattern is the
    // created folder's real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

}  // namespace corvanta::bench
