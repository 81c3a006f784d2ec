#pragma once
// Keys for sets of texts that compare as the model compares texts: canonically equivalent
// Unicode is one key, and bytes that are not UTF-8 are a key of their own.

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/Utf8.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace vaultstore::detail {

inline std::string textKey(std::string_view text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // NFC leaves ASCII alone, and its output is valid UTF-8, so it never meets invalid bytes.
    if (ascii || !davivived::utf8::isValid(text)) return std::string(text);
    return davivived::text::nfc(text);
}

}  // namespace vaultstore::detail
