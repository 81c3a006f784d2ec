#pragma once
// The class of one character in the large-type view, which colours letters, digits and
// other symbols apart. Decided on the character's first Unicode scalar, letters first:
// Alphabetic gives a letter (so Roman and Han numerals are letters), then any numeric
// type gives a digit (digits of every script, fractions), and everything else a symbol.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vaultstore {

class LargeType {
public:
    LargeType() = delete;

    enum class CharacterClass : std::uint8_t { letter, digit, symbol };

    /// `character` is one user-perceived character (a grapheme cluster) in UTF-8; an empty
    /// text or bytes that are not UTF-8 give `symbol`.
    static CharacterClass characterClass(std::string_view character) noexcept;

    /// The characters of a value, in order, as the view shows them one by one.
    static std::vector<std::string_view> characters(std::string_view value);
};

}  // namespace vaultstore
