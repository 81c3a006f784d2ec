#pragma once
// Unicode text operations on UTF-8 strings: trimming and locale-independent case
// mapping, one code point at a time (full mappings, so one character may become several).

#include <string>
#include <string_view>

namespace davivived::text {

/// Removes white space (general category Z, tab) and line breaks (U+000A...U+000D, U+0085) at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
/// Removes horizontal white space only (general category Zs and tab) at both ends.
std::string trimmingWhitespace(std::string_view text);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
/// The first character upper-cased, the rest unchanged.
std::string uppercasingFirst(std::string_view text);

/// True when the code point is a letter, mark or digit (general categories L, M, N).
bool isLetterMarkOrNumber(char32_t codePoint) noexcept;

}  // namespace davivived::text
