/*
 * Classifies a single character by its first Unicode scalar as letter, digit or symbol, and splits
 * text into grapheme clusters so that each shown character can be classed.
 */
#include "vaultstore/items/LargeType.hpp"

#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"

namespace vaultstore {

LargeType::CharacterClass LargeType::characterClass(std::string_view character) noexcept {
    std::size_t offset = 0;
    const auto scalar = davivived::utf8::next(character, offset);
    // Empty or undecodable input counts as a symbol.
    if (!scalar) return CharacterClass::symbol;
    if (davivived::text::isAlphabetic(*scalar)) return CharacterClass::letter;
    if (davivived::text::hasNumericType(*scalar)) return CharacterClass::digit;
    return CharacterClass::symbol;
}

std::vector<std::string_view> LargeType::characters(std::string_view value) {
    return davivived::text::graphemeClusters(value);
}

}  // namespace vaultstore
