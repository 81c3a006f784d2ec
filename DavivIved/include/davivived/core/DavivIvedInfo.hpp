#pragma once
// Facts about the library itself.

#include <string_view>

namespace davivived::DavivIvedInfo {

/// The library's name.
inline constexpr std::string_view name = "DavivIved";

}  // namespace davivived::DavivIvedInfo
