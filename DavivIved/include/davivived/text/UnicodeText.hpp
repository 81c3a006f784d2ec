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

/// True when `needle` occurs in `haystack` with letter case ignored: both texts are compared
/// after canonical decomposition and full case folding (no locale), so canonically equivalent
/// spellings match, while accents and other marks must match ("e" is not found in "\u00e9").
/// A match never ends inside a character: one followed by a combining mark does not count.
/// Bytes that are not UTF-8 match only the same bytes. An empty needle is found nowhere.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

/// As `containsIgnoringCase`, and with diacritics ignored too: nonspacing marks are dropped
/// after decomposition, so "e" is found in "\u00e9" and "\u00e9" in "E".
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

}  // namespace davivived::text
