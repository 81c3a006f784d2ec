#pragma once
// Unicode text operations on UTF-8 strings: trimming and locale-independent case
// mapping, one code point at a time (full mappings, so one character may become several).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace davivived::text {

/// Removes white space (general category Z, tab) and line breaks (U+000A...U+000D, U+0085) at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
/// Removes horizontal white space only (general category Zs and tab) at both ends.
std::string trimmingWhitespace(std::string_view text);
/// As trimmingWhitespaceAndNewlines, as a view into the text: nothing is copied, so a
/// secret can be trimmed straight into a wiped buffer.
std::string_view trimmedWhitespaceAndNewlinesView(std::string_view text) noexcept;

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
/// The first character upper-cased, the rest unchanged.
std::string uppercasingFirst(std::string_view text);
/// True when the texts are the same with only the letters A-Z folded to a-z: for names a
/// protocol defines in ASCII (HTTP header names, "localhost"). Every other byte must match
/// itself, so "\u00c9" never equals "\u00e9" here.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;

/// True when the code point is a letter, mark or digit (general categories L, M, N).
bool isLetterMarkOrNumber(char32_t codePoint) noexcept;
/// The Unicode property Alphabetic (letters, also Roman and Han numerals).
bool isAlphabetic(char32_t codePoint) noexcept;
/// True when the code point has a numeric type (decimal, digit or numeric): digits of
/// every script, fractions, superscripts, Roman numerals.
bool hasNumericType(char32_t codePoint) noexcept;

// ----- folding for searches and name orders --------------------------------------------

enum class Folding {
    /// Canonical decomposition (NFD), full case folding (the default mapping, not the
    /// Turkic one: "ß" folds to "ss"), NFD again: canonically equivalent texts fold alike.
    caseOnly,
    /// As caseOnly, then every nonspacing mark (general category Mn) dropped: "Café", "CAFE"
    /// and "cafe\u0301" all fold to "cafe".
    caseAndDiacritics,
};

/// The folded text as Unicode scalar values, the form every folded comparison and search
/// works on. Bytes that are not UTF-8 become values above U+10FFFF, one per byte, so that
/// they equal only the same bytes and sort after every character. Two folded texts compared
/// element by element compare by Unicode scalar value.
std::u32string foldedScalars(std::string_view text, Folding folding);
/// A byte string whose byte order (as unsigned bytes) is the order of foldedScalars: compute
/// it once per name when sorting many. ASCII text gives its lower-cased self.
std::string foldedSortKey(std::string_view text, Folding folding);
/// foldedSortKey appended to `key`: many keys in one buffer.
void appendFoldedSortKey(std::string& key, std::string_view text, Folding folding);

/// A search text folded once, then looked for as one piece (not split into words) in many
/// texts. A match never ends before a combining mark: "cafe" does not occur in "café" when
/// only case is folded, since the accent would be cut off.
class FoldedSearch {
public:
    using Folding = text::Folding;

    FoldedSearch(std::string_view query, Folding folding);

    /// True when the query is the empty text: it then occurs in every text. A query that
    /// folds to nothing (only accents, with accents folded away) occurs in none.
    bool isEmpty() const noexcept { return emptyQuery_; }
    bool occursIn(std::string_view text) const;
    /// As occursIn(text), given foldedSortKey(text) with the same folding instead: texts
    /// folded once are searched again and again without folding them anew.
    bool occursInSortKey(std::string_view key) const;

private:
    bool occursInFolded(std::string_view text) const;

    Folding folding_;
    bool emptyQuery_;
    std::u32string query_;
    std::string queryKey_;
    bool asciiQuery_;
};

/// The positions 0..n-1 of `names` in ascending order under the collation of a locale
/// (nullptr: the user's) with letter case ignored and accents counted, digits compared
/// one by one; names that compare the same keep their relative order.
std::vector<std::size_t> localizedCaseInsensitiveOrder(const std::vector<std::string_view>& names,
                                                       const char* locale = nullptr);

/// The user-perceived characters (extended grapheme clusters) of a text, in order, as
/// views into it. Bytes that are not valid UTF-8 become characters of their own.
std::vector<std::string_view> graphemeClusters(std::string_view text);

/// True when `needle` occurs in `haystack` with letter case ignored: both texts are compared
/// after canonical decomposition and full case folding (no locale), so canonically equivalent
/// spellings match, while accents and other marks must match ("e" is not found in "\u00e9").
/// A match never ends inside a character: one followed by a combining mark does not count.
/// Bytes that are not UTF-8 match only the same bytes. An empty needle is found nowhere.
/// The same as FoldedSearch(needle, Folding::caseOnly).occursIn(haystack) for a needle that
/// is not empty.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

/// As `containsIgnoringCase`, and with diacritics ignored too: nonspacing marks are dropped
/// after decomposition, so "e" is found in "\u00e9" and "\u00e9" in "E".
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

}  // namespace davivived::text
