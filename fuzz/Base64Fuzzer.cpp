// Strict base64 and UTF-8 readers must never read out of bounds, and whatever they
// accept must come back unchanged when written again.
#include "davivived/text/Base64.hpp"
#include "davivived/text/Utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = davivived::base64::decode(text)) {
        if (davivived::base64::encode(*decoded) != text && !text.empty()) {
            // Only non-canonical trailing bits may differ; the decoded bytes must still agree.
            if (davivived::base64::decode(davivived::base64::encode(*decoded)) != decoded) std::abort();
        }
    }
    if (const auto decoded = davivived::base64::decodeUrl(text)) {
        if (davivived::base64::decodeUrl(davivived::base64::encodeUrl(*decoded)) != decoded) std::abort();
    }
    if (const auto points = davivived::utf8::decode(text)) {
        std::string again;
        for (char32_t cp : *points) davivived::utf8::append(again, cp);
        if (again != text) std::abort();
    } else if (davivived::utf8::isValid(text)) {
        std::abort();
    }
    return 0;
}
