#pragma once
// Members a password grant sends after its eight: a code the server asked for. Their
// values are secrets for as long as they are held.

#include "davivived/core/Bytes.hpp"

#include <string>
#include <utility>
#include <vector>

namespace davivived {

using GrantMembers = std::vector<std::pair<std::string, SecureString>>;

}  // namespace davivived
