#pragma once
// Access to the committed test data and small byte helpers shared by the tests.

#include "davivived/core/Bytes.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanta::testing {

std::filesystem::path dataPath(std::string_view relative);
std::string readDataFile(std::string_view relative);

davivived::Bytes fromHex(std::string_view hex);
std::string toHex(davivived::ByteView bytes);

}  // namespace corvanta::testing
