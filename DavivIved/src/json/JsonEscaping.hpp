#pragma once
// The one way text becomes a JSON string literal, shared by the general writer and the
// export writer (which writes into wiped memory).

#include "davivived/json/EncodingError.hpp"
#include "davivived/text/Utf8.hpp"

#include <string_view>

namespace davivived::json {

/// Appends `text` as a quoted JSON string through `append(std::string_view)`: quotes,
/// backslashes and control characters escaped, "/" as "\/" only when asked.
/// Text that is not valid UTF-8 throws EncodingError.
template <typename Append>
void appendQuotedText(std::string_view text, bool escapeSlashes, Append&& append) {
    if (!utf8::isValid(text)) throw EncodingError("cannot write text that is not valid UTF-8 as JSON");
    static constexpr char hex[] = "0123456789abcdef";
    append(std::string_view("\""));
    std::size_t run = 0;  // the first byte not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string_view escape;
        char unicode[6] = {'\\', 'u', '0', '0', '0', '0'};
        switch (c) {
            case '"':
                escape = "\\\"";
                break;
            case '\\':
                escape = "\\\\";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\b':
                escape = "\\b";
                break;
            case '\f':
                escape = "\\f";
                break;
            case '/':
                if (escapeSlashes) escape = "\\/";
                break;
            default:
                if (c < 0x20) {
                    unicode[4] = hex[c >> 4];
                    unicode[5] = hex[c & 0x0F];
                    escape = std::string_view(unicode, sizeof unicode);
                }
                break;
        }
        if (escape.empty()) continue;
        append(text.substr(run, i - run));
        append(escape);
        run = i + 1;
    }
    append(text.substr(run));
    append(std::string_view("\""));
}

}  // namespace davivived::json
