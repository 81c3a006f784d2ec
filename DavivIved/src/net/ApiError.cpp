#include "davivived/net/ApiError.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonParser.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"
#include "net/JsonMembers.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace davivived {

ApiError::ApiError(Case c, int status, std::string body, std::string endpoint, std::string text)
    : case_(c), status_(status), body_(std::move(body)), endpoint_(std::move(endpoint)), text_(std::move(text)) {
    description_ = case_ == Case::http ? fmt::format("http(status: {}, endpoint: \"{}\")", status_, endpoint_)
                                       : fmt::format("invalidResponse(\"{}\")", text_);
}

ApiError ApiError::http(int status, std::string body, std::string endpoint) {
    return {Case::http, status, std::move(body), std::move(endpoint), {}};
}

ApiError ApiError::invalidResponse(std::string text) {
    return {Case::invalidResponse, 0, {}, {}, std::move(text)};
}

bool ApiError::isStaleRevision() const {
    if (case_ != Case::http || status_ != 400) return false;
    return text::lowercased(body_).find("out of date") != std::string::npos;
}

namespace {

/// The longest sentence of a server shown, in user-perceived characters.
constexpr std::size_t kMaxMessageCharacters = 300;
/// What a server says when a request's values did not pass its checks; the first of those
/// checks' own texts says more.
constexpr std::string_view kInvalidModel = "the model state is invalid.";

using detail::memberIgnoringCase;

/// A text member that says something: not empty once white space is trimmed.
std::optional<std::string_view> textMember(const boost::json::object& object, std::string_view name) {
    const auto* value = memberIgnoringCase(object, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::string_view text = value->get_string();
    if (text::trimmedWhitespaceAndNewlinesView(text).empty()) return std::nullopt;
    return text;
}

/// The first text of "validationErrors", a map from a field's name to that field's texts.
std::optional<std::string_view> firstValidationText(const boost::json::object& object) {
    const auto* errors = memberIgnoringCase(object, "validationErrors");
    if (errors == nullptr || !errors->is_object()) return std::nullopt;
    for (const auto& field : errors->get_object()) {
        const auto& texts = field.value();
        if (texts.is_string() && !text::trimmedWhitespaceAndNewlinesView(texts.get_string()).empty())
            return std::string_view(texts.get_string());
        if (!texts.is_array()) continue;
        for (const auto& entry : texts.get_array()) {
            if (entry.is_string() && !text::trimmedWhitespaceAndNewlinesView(entry.get_string()).empty())
                return std::string_view(entry.get_string());
        }
    }
    return std::nullopt;
}

/// The "message" of `object` (spelt `name`), or for an invalid model its first check's text.
std::optional<std::string_view> messageOf(const boost::json::object& object, std::string_view name) {
    const auto message = textMember(object, name);
    if (!message) return std::nullopt;
    if (text::equalsIgnoringAsciiCase(text::trimmedWhitespaceAndNewlinesView(*message), kInvalidModel)) {
        if (const auto detail = firstValidationText(object)) return detail;
    }
    return message;
}

/// One line of plain text: control characters and line breaks become a space (a run of
/// them one space), white space at both ends goes, and the text is cut after its 300th
/// character, never inside one (and trimmed again where the cut leaves a space at its end).
std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const auto codePoint = utf8::next(text, offset);
        if (!codePoint) break;  // the parser let only valid UTF-8 through
        const bool control = *codePoint < 0x20 || (*codePoint >= 0x7F && *codePoint <= 0x9F) || *codePoint == 0x2028 ||
                             *codePoint == 0x2029;
        if (!control) {
            line.append(text.substr(start, offset - start));
        } else if (line.empty() || line.back() != ' ') {
            line.push_back(' ');
        }
    }
    line = text::trimmingWhitespaceAndNewlines(line);
    const auto characters = text::graphemeClusters(line);
    if (characters.size() > kMaxMessageCharacters) {
        const auto& last = characters[kMaxMessageCharacters - 1];
        line.resize(static_cast<std::size_t>(last.data() + last.size() - line.data()));
        // The cut may fall just after a space.
        line = text::trimmingWhitespaceAndNewlines(line);
    }
    return line;
}

/// The body as a JSON object, when it is one.
std::optional<boost::json::object> bodyObject(const std::string& body) {
    try {
        auto value = json::parse(std::string_view(body));
        if (!value.is_object()) return std::nullopt;
        return std::move(value.get_object());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> ApiError::serverMessage() const {
    if (case_ != Case::http) return std::nullopt;
    const auto object = bodyObject(body_);
    if (!object) return std::nullopt;
    std::optional<std::string_view> found;
    if (const auto* model = memberIgnoringCase(*object, "ErrorModel"); model != nullptr && model->is_object())
        found = messageOf(model->get_object(), "Message");
    if (!found) found = messageOf(*object, "message");
    if (!found) {
        // A description is shown only when it is a sentence: a bare code such as
        // "invalid_username_or_password" tells a person nothing.
        const auto description = textMember(*object, "error_description");
        if (description && text::trimmedWhitespaceAndNewlinesView(*description).find(' ') != std::string_view::npos)
            found = description;
    }
    if (!found) return std::nullopt;
    return oneLine(*found);
}

std::optional<std::string> ApiError::errorCode() const {
    if (case_ != Case::http) return std::nullopt;
    const auto object = bodyObject(body_);
    if (!object) return std::nullopt;
    const auto code = textMember(*object, "error");
    if (!code) return std::nullopt;
    return std::string(*code);
}

}  // namespace davivived
