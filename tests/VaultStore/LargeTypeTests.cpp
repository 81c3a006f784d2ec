// Large type: the class of each character, and a value split into characters.

#include "vaultstore/items/LargeType.hpp"

#include <gtest/gtest.h>

using vaultstore::LargeType;

namespace {

using Class = LargeType::CharacterClass;

TEST(LargeTypeTests, LettersFirstThenEveryNumericCharacterThenSymbols) {
    struct Case {
        std::string_view character;
        Class expected;
    };
    // clang-format off
    const Case cases[] = {
        {"a",                Class::letter},
        {"Z",                Class::letter},
        {"e\xCC\x81",        Class::letter},  // e with a combining acute
        {"\xC3\x9F",         Class::letter},  // ß
        {"\xE2\x85\xA0",     Class::letter},  // Roman numeral one: alphabetic and numeric
        {"\xE4\xB8\x89",     Class::letter},  // Han three
        {"7",                Class::digit},
        {"\xD9\xA3",         Class::digit},   // Arabic-Indic three
        {"\xC2\xBD",         Class::digit},   // one half
        {"\xC2\xB2",         Class::digit},   // superscript two
        {" ",                Class::symbol},
        {"\xC2\xA0",         Class::symbol},  // no-break space
        {"!",                Class::symbol},
        {"\xE2\x82\xAC",     Class::symbol},  // euro sign
        {"\xF0\x9F\x98\x80", Class::symbol},  // emoji
        {"",                 Class::symbol},
        {"\xFF",             Class::symbol},  // not UTF-8
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(LargeType::characterClass(c.character), c.expected) << c.character;
}

TEST(LargeTypeTests, ValueSplitsIntoUserPerceivedCharacters) {
    const std::string_view value =
        "a\xCC\x81"
        "1\xF0\x9F\x87\xB3\xF0\x9F\x87\xBF\r\n!";
    const std::vector<std::string_view> expected = {"a\xCC\x81", "1", "\xF0\x9F\x87\xB3\xF0\x9F\x87\xBF", "\r\n", "!"};
    EXPECT_EQ(LargeType::characters(value), expected);
    EXPECT_EQ(LargeType::characters("ab\r\nc"), (std::vector<std::string_view>{"a", "b", "\r\n", "c"}));
    EXPECT_TRUE(LargeType::characters("").empty());
    // Bytes that are not UTF-8 stay in the value, as characters of their own.
    std::string joined;
    for (const std::string_view c : LargeType::characters("x\xFFy")) joined += c;
    EXPECT_EQ(joined, "x\xFFy");
}

}  // namespace
