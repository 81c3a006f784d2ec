#include "davivived/text/UnicodeText.hpp"

#include "davivived/text/Utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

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

template <typename Predicate>
std::string trimming(std::string_view text, Predicate shouldTrim) {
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
    return std::string(text.substr(begin, end - begin));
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

}  // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}
std::string trimmingWhitespace(std::string_view text) {
    return trimming(text, isWhitespace);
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

bool isLetterMarkOrNumber(char32_t codePoint) noexcept {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(codePoint));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace davivived::text
