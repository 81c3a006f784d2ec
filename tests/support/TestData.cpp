/*
 * Resolves paths under the configured test data folder and reads files from it, throwing with the
 * relative name when a file is missing.
 */
#include "TestData.hpp"

#include "Files.hpp"

#include <stdexcept>

namespace corvanta::testing {

std::filesystem::path dataPath(std::string_view relative) {
    return std::filesystem::path(CORVANTA_TEST_DATA_DIR) / std::filesystem::path(relative);
}

std::string readDataFile(std::string_view relative) {
    const auto path = dataPath(relative);
    if (!std::filesystem::exists(path)) throw std::runtime_error("missing test data: " + std::string(relative));
    return readFile(path);
}

}  // namespace corvanta::testing
