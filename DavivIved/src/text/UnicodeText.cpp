#include "davivived/text/UnicodeText.hpp"

#include "davivived/text/Utf8.hpp"
#include "text/LocalizedCompare.hpp"

#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace davivived::text {
namespace {

bool isWhitespace(char32_t cp) {
    if (cp == U'\t') return true;
    if (cp < 0x80) return cp == U' ';
    return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    if (cp == 0x85) return true;
    if (cp < 0x80) return cp == U' ';
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

/// A byte that is a whole ASCII character other than white space, line breaks and controls.
bool isPlainAsciiByte(char c) noexcept {
    return c > ' ' && c < 0x7F;
}

template <typename Predicate>
std::string_view trimming(std::string_view text, Predicate shouldTrim) {
    // Nothing to trim when both ends are plain ASCII characters: the common case, without
    // decoding the text in between.
    if (text.empty() || (isPlainAsciiByte(text.front()) && isPlainAsciiByte(text.back()))) return text;
    // Find the first and last code points that stay; invalid bytes always stay.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t offset = begin;
        const auto cp = utf8::next(text, offset);
        if (!cp || !shouldTrim(*cp)) break;
        begin = offset;
    }
    std::size_t end = begin;
    std::size_t offset = begin;
    while (offset < text.size()) {
        const auto cp = utf8::next(text, offset);
        if (!cp) {
            ++offset;
            end = offset;
            continue;
        }
        if (!shouldTrim(*cp)) end = offset;
    }
    return text.substr(begin, end - begin);
}

enum class Mapping { lower, upper };

void appendMapped(std::string& out, char32_t cp, Mapping mapping) {
    if (cp < 0x80) {
        char c = static_cast<char>(cp);
        if (mapping == Mapping::lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (mapping == Mapping::upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
        return;
    }
    UChar source[2];
    int32_t sourceLength = 0;
    U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(cp));
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    // The root locale ("") gives the locale-independent full mapping; mapping one
    // code point at a time keeps the result free of context rules.
    const int32_t length = mapping == Mapping::lower ? u_strToLower(mapped, 8, source, sourceLength, "", &status)
                                                     : u_strToUpper(mapped, 8, source, sourceLength, "", &status);
    if (U_FAILURE(status)) {
        utf8::append(out, cp);
        return;
    }
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
        U16_NEXT(mapped, i, length, c);
#pragma GCC diagnostic pop
        utf8::append(out, static_cast<char32_t>(c));
    }
}

std::string mapping(std::string_view text, Mapping kind, bool firstOnly) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !firstOnly) {
        // ASCII maps to ASCII, one byte for one byte.
        std::string out(text);
        const char from = kind == Mapping::lower ? 'A' : 'a';
        const char to = kind == Mapping::lower ? 'a' : 'A';
        for (char& c : out) {
            if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
        }
        return out;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    bool first = true;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const auto cp = utf8::next(text, offset);
        if (!cp) {
            out += text[start];
            offset = start + 1;
        } else if (!firstOnly || first) {
            appendMapped(out, *cp, kind);
        } else {
            out.append(text.substr(start, offset - start));
        }
        if (firstOnly && first) {
            out.append(text.substr(offset));
            break;
        }
        first = false;
    }
    return out;
}

// ----- Containment --------------------------------------------------------------

const icu::Normalizer2& nfdNormalizer() {
    // ICU builds the instance once per process and keeps it; it is thread-safe to use.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) throw std::runtime_error("ICU NFD normalizer unavailable");
    return *normalizer;
}

// Bytes that are not UTF-8 become values above the last code point, one per byte, so that
// they match only the same bytes and never a character.
constexpr char32_t kRawByteBase = 0x110000;
// ICU takes lengths as int32_t; longer runs of text are folded in pieces of this size.
constexpr std::size_t kFoldPiece = std::size_t{1} << 24;

bool isAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isMark(char32_t cp) noexcept {
    return cp < kRawByteBase && (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_M_MASK) != 0;
}

// Canonical caseless form of valid UTF-8: NFD, full case folding, NFD again (folding can
// produce characters that decompose), optionally without nonspacing marks.
void appendFolded(std::u32string& out, std::string_view valid, bool dropDiacritics) {
    const icu::Normalizer2& nfd = nfdNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    icu::UnicodeString folded = nfd.normalize(source, status);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString result = nfd.normalize(folded, status);
    const icu::UnicodeString& chosen = U_SUCCESS(status) ? result : source;
    for (int32_t i = 0; i < chosen.length();) {
        const UChar32 c = chosen.char32At(i);
        i += U16_LENGTH(c);
        if (dropDiacritics && u_charType(c) == U_NON_SPACING_MARK) continue;
        out.push_back(static_cast<char32_t>(c));
    }
}

std::u32string comparisonForm(std::string_view text, bool dropDiacritics) {
    std::u32string out;
    out.reserve(text.size());
    if (isAscii(text)) {
        // Case folding of ASCII is ASCII lower-casing; nothing decomposes and nothing is a mark.
        for (const char c : text) out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return out;
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t runStart = offset;
        while (offset < text.size() && offset - runStart < kFoldPiece) {
            std::size_t next = offset;
            if (!utf8::next(text, next)) break;
            offset = next;
        }
        if (offset > runStart) appendFolded(out, text.substr(runStart, offset - runStart), dropDiacritics);
        if (offset < text.size() && offset - runStart < kFoldPiece) {
            out.push_back(kRawByteBase + static_cast<unsigned char>(text[offset]));
            ++offset;
        }
    }
    return out;
}

bool asciiOnly(const std::u32string& folded) noexcept {
    return std::all_of(folded.begin(), folded.end(), [](char32_t c) { return c < 0x80; });
}

char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return std::string(trimming(text, isWhitespaceOrNewline));
}
std::string trimmingWhitespace(std::string_view text) {
    return std::string(trimming(text, isWhitespace));
}
std::string_view trimmedWhitespaceAndNewlinesView(std::string_view text) noexcept {
    return trimming(text, isWhitespaceOrNewline);
}

std::string lowercased(std::string_view text) {
    return mapping(text, Mapping::lower, false);
}
std::string uppercased(std::string_view text) {
    return mapping(text, Mapping::upper, false);
}
std::string uppercasingFirst(std::string_view text) {
    return mapping(text, Mapping::upper, true);
}
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool isLetterMarkOrNumber(char32_t codePoint) noexcept {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(codePoint));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isAlphabetic(char32_t codePoint) noexcept {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC) != 0;
}

bool hasNumericType(char32_t codePoint) noexcept {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::u32string foldedScalars(std::string_view text, Folding folding) {
    return comparisonForm(text, folding == Folding::caseAndDiacritics);
}

void appendFoldedSortKey(std::string& key, std::string_view text, Folding folding) {
    if (isAscii(text)) {
        for (const char c : text) key += asciiLower(c);
        return;
    }
    // Each value in the bit layout of UTF-8, extended past U+10FFFF for the values that
    // stand for stray bytes: byte order then is value order.
    for (const char32_t value : foldedScalars(text, folding)) {
        if (value < 0x80) {
            key += static_cast<char>(value);
        } else if (value < 0x800) {
            key += static_cast<char>(0xC0 | (value >> 6));
            key += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            key += static_cast<char>(0xE0 | (value >> 12));
            key += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            key += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            key += static_cast<char>(0xF0 | (value >> 18));
            key += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            key += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            key += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
}

std::string foldedSortKey(std::string_view text, Folding folding) {
    std::string key;
    key.reserve(text.size());
    appendFoldedSortKey(key, text, folding);
    return key;
}

FoldedSearch::FoldedSearch(std::string_view query, Folding folding)
    : folding_(folding),
      emptyQuery_(query.empty()),
      query_(foldedScalars(query, folding)),
      queryKey_(foldedSortKey(query, folding)),
      asciiQuery_(asciiOnly(query_)) {}

bool FoldedSearch::occursInSortKey(std::string_view key) const {
    if (emptyQuery_) return true;
    if (queryKey_.empty()) return false;
    // The key's byte layout is that of UTF-8: a whole encoded query found in it starts at
    // a value's first byte, so byte matches are exactly the matches of the values.
    for (std::size_t at = key.find(queryKey_); at != std::string_view::npos; at = key.find(queryKey_, at + 1)) {
        const std::size_t end = at + queryKey_.size();
        if (end == key.size()) return true;
        const auto lead = static_cast<unsigned char>(key[end]);
        if (lead < 0x80) return true;
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (end + length > key.size()) return true;
        char32_t value = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
        for (std::size_t i = 1; i < length; ++i) {
            value = (value << 6) | (static_cast<unsigned char>(key[end + i]) & 0x3Fu);
        }
        if (!isMark(value)) return true;
    }
    return false;
}

bool FoldedSearch::occursIn(std::string_view text) const {
    if (emptyQuery_) return true;
    if (query_.empty()) return false;
    if (asciiQuery_) {
        // The common case, in one pass without a copy: while the text is ASCII, its folded
        // form is the text lower-cased, character for character. A match is certain once it
        // is followed by ASCII or nothing; the first byte beyond ASCII (a character that may
        // fold to ASCII, or a mark after a match) hands the text to the full search.
        const std::size_t length = query_.size();
        for (std::size_t start = 0; start < text.size(); ++start) {
            if (static_cast<unsigned char>(text[start]) >= 0x80) return occursInFolded(text);
            if (static_cast<char32_t>(asciiLower(text[start])) != query_[0]) continue;
            std::size_t i = 1;
            while (i < length && start + i < text.size() &&
                   static_cast<char32_t>(asciiLower(text[start + i])) == query_[i]) {
                ++i;
            }
            if (i < length) continue;
            const std::size_t end = start + length;
            if (end == text.size() || static_cast<unsigned char>(text[end]) < 0x80) return true;
            return occursInFolded(text);
        }
        return false;
    }
    return occursInFolded(text);
}

bool FoldedSearch::occursInFolded(std::string_view text) const {
    const std::u32string haystack = foldedScalars(text, folding_);
    for (std::size_t at = haystack.find(query_); at != std::u32string::npos; at = haystack.find(query_, at + 1)) {
        // A match that stops before a combining mark would split a character ("e" in "e\u0301").
        const std::size_t end = at + query_.size();
        if (end == haystack.size() || !isMark(haystack[end])) return true;
    }
    return false;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return !needle.empty() && FoldedSearch(needle, Folding::caseOnly).occursIn(haystack);
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
    return !needle.empty() && FoldedSearch(needle, Folding::caseAndDiacritics).occursIn(haystack);
}

std::vector<std::size_t> localizedCaseInsensitiveOrder(const std::vector<std::string_view>& names, const char* locale) {
    const LocalizedStandardComparator comparator(locale == nullptr ? uloc_getDefault() : locale, false);
    return localizedStandardOrder(names, comparator);
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    if (text.empty()) return clusters;
    if (isAscii(text)) {
        // Only CR LF joins two ASCII characters into one.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            clusters.push_back(text.substr(i, length));
            i += length - 1;
        }
        return clusters;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> ownedText(utext, &utext_close);
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> ownedIterator(iterator, &ubrk_close);
    if (U_SUCCESS(status)) ubrk_setUText(iterator, utext, &status);
    if (U_FAILURE(status)) {
        // Without break data, every code point (or stray byte) is its own character.
        std::size_t offset = 0;
        while (offset < text.size()) {
            const std::size_t start = offset;
            if (!utf8::next(text, offset)) offset = start + 1;
            clusters.push_back(text.substr(start, offset - start));
        }
        return clusters;
    }
    int32_t start = ubrk_first(iterator);
    for (int32_t end = ubrk_next(iterator); end != UBRK_DONE; start = end, end = ubrk_next(iterator)) {
        clusters.push_back(text.substr(static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(end) - static_cast<std::size_t>(start)));
    }
    return clusters;
}

}  // namespace davivived::text
