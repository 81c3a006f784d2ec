#pragma once
// Keys for sets of texts that compare as the model compares texts: canonically equivalent
// Unicode is one key, and bytes that are not UTF-8 are a key of their own.

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/Utf8.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace vaultstore::detail {

/// False when the text is its own key: ASCII (which NFC leaves alone) or not UTF-8 (NFC's
/// output is always UTF-8, so such bytes never meet a normalised key).
inline bool needsNormalisedKey(std::string_view text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && davivived::utf8::isValid(text);
}

inline std::string textKey(std::string_view text) {
    return needsNormalisedKey(text) ? davivived::text::nfc(text) : std::string(text);
}

}  // namespace vaultstore::detail
