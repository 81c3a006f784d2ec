#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <optional>
#include <string>
#include <string_view>

namespace davivived::utf8 {

bool isValid(std::string_view bytes) noexcept;

/// The code points of valid UTF-8, or nothing.
std::optional<std::u32string> decode(std::string_view bytes);

/// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t codePoint);

/// Reads one code point at `offset` and advances it; invalid input yields nothing
/// and leaves the offset unchanged.
std::optional<char32_t> next(std::string_view bytes, std::size_t& offset) noexcept;

}  // namespace davivived::utf8
