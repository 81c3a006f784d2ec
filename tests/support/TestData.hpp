#pragma once
// Access to the committed test data (and, through Hex.hpp, the hexadecimal helpers).

#include "Hex.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanta::testing {

std::filesystem::path dataPath(std::string_view relative);
std::string readDataFile(std::string_view relative);

}  // namespace corvanta::testing
