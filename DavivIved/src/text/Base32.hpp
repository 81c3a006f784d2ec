#pragma once
// Lenient Base32 (RFC 4648 alphabet) for one-time-code secrets typed or pasted by people.

#include "davivived/core/Bytes.hpp"

#include <optional>
#include <string_view>

namespace davivived {

/// Upper-cases the text, skips "=", " " and "-" anywhere, and decodes the rest; any other
/// character outside A-Z and 2-7 gives nothing, trailing bits short of a byte are dropped,
/// and an empty result gives nothing.
std::optional<SecureBytes> base32Decode(std::string_view text);

}  // namespace davivived
