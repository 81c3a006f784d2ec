#pragma once
// Text equality as users see it: two texts are the same when they are canonically
// equivalent Unicode (a precomposed "é" equals "e" followed by a combining acute).
// Bytes are compared first; normalisation (NFC) runs only when they differ.

#include <cstddef>
#include <string>
#include <string_view>

namespace davivived::text {

/// True when both texts are canonically equivalent (equal after NFC normalisation).
/// Bytes that are not valid UTF-8 are equivalent only to the very same bytes.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

/// The NFC form of valid UTF-8 text (invalid sequences are replaced by U+FFFD).
std::string nfc(std::string_view text);

/// A hash that agrees with `canonicallyEquivalent`: equivalent texts hash equally.
std::size_t canonicalHash(std::string_view text);

}  // namespace davivived::text
