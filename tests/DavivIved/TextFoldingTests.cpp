// Case and diacritic folding, folded search, case-insensitive collation and characters.

#include "davivived/text/UnicodeText.hpp"

#include "davivived/text/Utf8.hpp"

#include <gtest/gtest.h>

using namespace davivived::text;

namespace {

// The scalars of valid UTF-8 text.
std::u32string scalars(std::string_view text) {
    return *davivived::utf8::decode(text);
}

TEST(TextFolding, FoldsCaseFullyAndDiacriticsOnRequest) {
    struct Case {
        std::string_view text;
        std::string_view caseOnly;
        std::string_view caseAndDiacritics;
    };
    // clang-format off
    const Case cases[] = {
        {"CAFE",              "cafe",              "cafe"},
        {"Caf\xC3\xA9",       "cafe\xCC\x81",      "cafe"},          // decomposed, then the accent dropped
        {"cafe\xCC\x81",      "cafe\xCC\x81",      "cafe"},
        {"Stra\xC3\x9F" "e",  "strasse",           "strasse"},       // ß folds to ss
        {"\xE2\x84\xAA",      "k",                 "k"},             // Kelvin sign
        {"\xCE\xA3\xCE\x91",  "\xCF\x83\xCE\xB1",  "\xCF\x83\xCE\xB1"},  // ΣΑ
        {"\xC3\x85ngstr\xC3\xB6m", "a\xCC\x8Angstro\xCC\x88m", "angstrom"},
        {"",                  "",                  ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(foldedScalars(c.text, Folding::caseOnly), scalars(c.caseOnly)) << c.text;
        EXPECT_EQ(foldedScalars(c.text, Folding::caseAndDiacritics), scalars(c.caseAndDiacritics)) << c.text;
    }
    // Bytes that are not UTF-8 stay apart from every character, each byte its own value.
    EXPECT_EQ(foldedScalars("\xFF"
                            "A\xE2\x82",
                            Folding::caseOnly),
              (std::u32string{0x1100FF, U'a', 0x1100E2, 0x110082}));
}

TEST(TextFolding, SearchFindsTheQueryAsOnePieceWithoutCuttingACharacter) {
    struct Case {
        std::string_view query;
        std::string_view text;
        bool caseOnly;
        bool caseAndDiacritics;
    };
    // clang-format off
    const Case cases[] = {
        {"caf\xC3\xA9",    "CAFE",                 false, true},
        {"CAFE",           "le caf\xC3\xA9",       false, true},   // the accent would be cut off
        {"CAF\xC3\x89",    "le caf\xC3\xA9",       true,  true},
        {"caf\xC3\xA9",    "cafe\xCC\x81 au lait", true,  true},   // canonically equivalent
        {"e",              "\xC3\xA9t\xC3\xA9",    false, true},
        {"ss",             "Stra\xC3\x9F" "e",     true,  true},
        {"abc",            "xxABCxx",              true,  true},
        {"abd",            "abcabd",               true,  true},
        {"two words",      "two  words",           false, false},
        {"words two",      "two words",            false, false},
        {"long query",     "long",                 false, false},
        {"",               "anything",             true,  true},   // no query occurs everywhere
        {"",               "",                     true,  true},
        {"x",              "",                     false, false},
        {"\xCC\x81",       "cafe",                 false, false},  // folds to nothing: occurs nowhere
        {"\xFF",           "a\xFF",                true,  true},   // a stray byte matches itself ...
        {"\xFF",           "\xEF\xBF\xBD",          false, false},  // ... and no character
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " in " + std::string(c.text));
        EXPECT_EQ(FoldedSearch(c.query, Folding::caseOnly).occursIn(c.text), c.caseOnly);
        EXPECT_EQ(FoldedSearch(c.query, Folding::caseAndDiacritics).occursIn(c.text), c.caseAndDiacritics);
    }
    EXPECT_TRUE(FoldedSearch("", Folding::caseOnly).isEmpty());
    EXPECT_FALSE(FoldedSearch("\xCC\x81", Folding::caseAndDiacritics).isEmpty());
}

TEST(TextFolding, CaseInsensitiveOrderCountsAccentsAndKeepsTiesInPlace) {
    const std::vector<std::string_view> names = {"b", "A", "a", "\xC3\xA4", "B", "Item 10", "Item 9"};
    // a and A tie and keep their order; ä after a (accents count); digits one by one.
    EXPECT_EQ(localizedCaseInsensitiveOrder(names, ""), (std::vector<std::size_t>{1, 2, 3, 0, 4, 5, 6}));
    EXPECT_TRUE(localizedCaseInsensitiveOrder({}, "").empty());
}

TEST(TextFolding, GraphemeClustersAreUserPerceivedCharacters) {
    EXPECT_EQ(graphemeClusters("e\xCC\x81x"), (std::vector<std::string_view>{"e\xCC\x81", "x"}));
    EXPECT_EQ(graphemeClusters("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB!"),  // woman technologist
              (std::vector<std::string_view>{"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "!"}));
    EXPECT_EQ(graphemeClusters("a\r\nb"), (std::vector<std::string_view>{"a", "\r\n", "b"}));
    EXPECT_TRUE(graphemeClusters("").empty());
}

TEST(TextFolding, TrimmedViewPointsIntoTheText) {
    const std::string_view text = " \t\xC2\xA0secret value\r\n\xE2\x80\xA8";
    const std::string_view trimmed = trimmedWhitespaceAndNewlinesView(text);
    EXPECT_EQ(trimmed, "secret value");
    EXPECT_EQ(trimmed.data(), text.data() + 4);
    EXPECT_EQ(trimmedWhitespaceAndNewlinesView(" \n "), "");
}

TEST(TextFolding, ScalarPropertiesForLargeType) {
    EXPECT_TRUE(isAlphabetic(U'a'));
    EXPECT_TRUE(isAlphabetic(U'\u2160'));  // Roman numeral one
    EXPECT_FALSE(isAlphabetic(U'7'));
    EXPECT_TRUE(hasNumericType(U'\u0663'));  // Arabic-Indic three
    EXPECT_TRUE(hasNumericType(U'\u00BD'));  // one half
    EXPECT_FALSE(hasNumericType(U'x'));
}

}  // namespace
