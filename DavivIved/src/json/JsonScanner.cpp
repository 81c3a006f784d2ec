#include "json/JsonScanner.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/string.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace davivived::json {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t at) noexcept {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// `at` is at an opening quote; the position after the closing one. A quote closes the
// string when an even number of backslashes stands before it.
std::size_t skipString(std::string_view text, std::size_t at) noexcept {
    std::size_t from = at + 1;
    while (from < text.size()) {
        const void* found = std::memchr(text.data() + from, '"', text.size() - from);
        if (found == nullptr) return npos;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
    return npos;
}

// The position after the value that starts at `at`. Containers are matched bracket by
// bracket (the parse of the piece checks their inside); a bare word (number, true,
// false, null) runs to the next separator.
std::size_t skipValue(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return npos;
    const char first = text[at];
    if (first == '"') return skipString(text, at);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size();) {
            const char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                if (i == npos) return npos;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return npos;
    }
    std::size_t end = at;
    while (end < text.size() && !isSpace(text[end]) && text[end] != ',' && text[end] != ']' && text[end] != '}' &&
           text[end] != '"' && text[end] != '{' && text[end] != '[' && text[end] != ':') {
        ++end;
    }
    return end == at ? npos : end;
}

}  // namespace

std::optional<std::vector<MemberSpan>> scanObject(std::string_view object) {
    if (object.size() < 2 || object.front() != '{' || object.back() != '}') return std::nullopt;
    std::vector<MemberSpan> members;
    std::size_t at = skipSpace(object, 1);
    if (at == object.size() - 1) return members;
    while (true) {
        if (at >= object.size() || object[at] != '"') return std::nullopt;
        const std::size_t keyEnd = skipString(object, at);
        if (keyEnd == npos) return std::nullopt;
        MemberSpan member;
        member.key = object.substr(at + 1, keyEnd - at - 2);
        member.keyEscaped = member.key.find('\\') != npos;
        at = skipSpace(object, keyEnd);
        if (at >= object.size() || object[at] != ':') return std::nullopt;
        at = skipSpace(object, at + 1);
        const std::size_t valueEnd = skipValue(object, at);
        if (valueEnd == npos || valueEnd > object.size() - 1) return std::nullopt;
        member.value = object.substr(at, valueEnd - at);
        members.push_back(member);
        at = skipSpace(object, valueEnd);
        if (at >= object.size()) return std::nullopt;
        if (object[at] == ',') {
            at = skipSpace(object, at + 1);
            continue;
        }
        if (object[at] == '}' && at == object.size() - 1) return members;
        return std::nullopt;
    }
}

std::optional<std::vector<std::string_view>> scanArray(std::string_view list) {
    if (list.size() < 2 || list.front() != '[' || list.back() != ']') return std::nullopt;
    std::vector<std::string_view> elements;
    std::size_t at = skipSpace(list, 1);
    if (at == list.size() - 1) return elements;
    while (true) {
        const std::size_t end = skipValue(list, at);
        if (end == npos || end > list.size() - 1) return std::nullopt;
        elements.push_back(list.substr(at, end - at));
        at = skipSpace(list, end);
        if (at >= list.size()) return std::nullopt;
        if (list[at] == ',') {
            at = skipSpace(list, at + 1);
            continue;
        }
        if (list[at] == ']' && at == list.size() - 1) return elements;
        return std::nullopt;
    }
}

std::optional<std::string_view> scanDocument(std::string_view text) {
    const std::size_t at = skipSpace(text, 0);
    const std::size_t end = skipValue(text, at);
    if (end == npos || skipSpace(text, end) != text.size()) return std::nullopt;
    return text.substr(at, end - at);
}

namespace {

// The checks of the tree builder with nothing built: the same size limits, and the same
// refusal of a number beyond every double.
struct Validator {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using string_view = boost::json::string_view;
    using error_code = boost::system::error_code;

    std::string number;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t, error_code&) { return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t, error_code&) { return true; }
    bool on_key_part(string_view, std::size_t, error_code&) { return true; }
    bool on_key(string_view, std::size_t, error_code&) { return true; }
    bool on_string_part(string_view, std::size_t, error_code&) { return true; }
    bool on_string(string_view, std::size_t, error_code&) { return true; }
    bool on_number_part(string_view s, error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, string_view, error_code&) {
        number.clear();
        return true;
    }
    bool on_uint64(std::uint64_t, string_view, error_code&) {
        number.clear();
        return true;
    }
    bool on_double(double d, string_view s, error_code& ec) {
        number.append(s.data(), s.size());
        double exact = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), exact);
        if (result.ec == std::errc() && result.ptr == number.data() + number.size()) d = exact;
        number.clear();
        if (!std::isfinite(d)) {
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        return true;
    }
    bool on_bool(bool, error_code&) { return true; }
    bool on_null(error_code&) { return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

bool isValidJson(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = maxNestingDepth;
    options.allow_invalid_utf8 = false;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    boost::json::basic_parser<Validator> parser(options);
    boost::system::error_code error;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    return !error && consumed == text.size();
}

PieceParser::PieceParser()
    : buffer_(std::make_unique<unsigned char[]>(kBufferSize)), arena_(buffer_.get(), kBufferSize) {}

const boost::json::value& PieceParser::parse(std::string_view text, std::size_t maxDepth) {
    value_.reset();
    arena_.release();
    return value_.emplace(parseTree(text, boost::json::storage_ptr(&arena_), maxDepth));
}

}  // namespace davivived::json
