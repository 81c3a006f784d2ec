// The display kit's decisions without any widget: code grouping, masks, spoken labels, the
// ring's fraction, the list's warning threshold, card expiry, address lines, custom-field
// captions, the codes list's empty states and the large-type cells.

#include "corvanta/display/DisplayText.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>

using corvanta::DisplayText;
using davivived::VaultItem;
using CharacterClass = vaultstore::LargeType::CharacterClass;

namespace {

TEST(DisplayText, GroupsACodeInTwoHalvesWithTheShorterFirst) {
    const struct {
        const char* code;
        const char* shown;
    } cases[] = {
        {"123456", "123 456"}, {"12345678", "1234 5678"}, {"1234567", "123 4567"}, {"1", " 1"}, {"", " "},
        {"000001", "000 001"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayText::groupedCode(c.code), QString::fromUtf8(c.shown)) << c.code;
}

TEST(DisplayText, MaskIsTenBulletsWhateverTheSecret) {
    EXPECT_EQ(DisplayText::maskedSecret(), QString(10, QChar(0x2022)));
    EXPECT_EQ(DisplayText::maskedSecret().size(), 10);
}

TEST(DisplayText, AccessibleNamesOfTheRowControls) {
    EXPECT_EQ(DisplayText::copyAccessibleName(QStringLiteral("Password")), QStringLiteral("Copy Password"));
    EXPECT_EQ(DisplayText::copyAccessibleName(QStringLiteral("website")), QStringLiteral("Copy website"));
    EXPECT_EQ(DisplayText::revealAccessibleName(QStringLiteral("Number"), false), QStringLiteral("Reveal Number"));
    EXPECT_EQ(DisplayText::revealAccessibleName(QStringLiteral("Number"), true), QStringLiteral("Hide Number"));
    EXPECT_EQ(DisplayText::codeRowAccessibleLabel("123456", 17),
              QStringLiteral("One-time code 123456, 17 seconds remaining"));
    EXPECT_EQ(DisplayText::codesListAccessibleLabel("Bänk", "12345678", 5),
              QString::fromUtf8("Bänk, code 12345678, 5 seconds remaining"));
}

TEST(DisplayText, RingFractionIsCappedAndNeverNegative) {
    const struct {
        std::int64_t remaining;
        std::int64_t period;
        double fraction;
    } cases[] = {
        {30, 30, 1.0}, {1, 30, 1.0 / 30}, {15, 30, 0.5}, {60, 60, 1.0}, {45, 30, 1.0},
        {-3, 30, 0.0}, {0, 30, 0.0},      {1, 0, 1.0},   {0, 0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DisplayText::ringFraction(c.remaining, c.period), c.fraction)
            << c.remaining << "/" << c.period;
    }
}

TEST(DisplayText, CodesListTurnsOrangeAtFiveSecondsLeft) {
    EXPECT_FALSE(DisplayText::codeIsExpiring(6));
    EXPECT_TRUE(DisplayText::codeIsExpiring(5));
    EXPECT_TRUE(DisplayText::codeIsExpiring(1));
    EXPECT_FALSE(DisplayText::codeIsExpiring(30));
}

TEST(DisplayText, CardExpiryFromMonthAndYearAsStored) {
    using Opt = std::optional<std::string>;
    const struct {
        Opt month;
        Opt year;
        Opt expiry;
    } cases[] = {
        {"12", "2030", "12/2030"},        {"3", "2027", "3/2027"},
        {"12", std::nullopt, "12"},       {std::nullopt, "2030", "2030"},
        {"12", "", std::nullopt},         {"", "2030", std::nullopt},
        {"", "", std::nullopt},           {"", std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt}, {std::nullopt, std::nullopt, std::nullopt},
        {" 1", "30 ", " 1/30 "},
    };
    for (const auto& c : cases) {
        VaultItem::Card card;
        card.expMonth = c.month;
        card.expYear = c.year;
        EXPECT_EQ(DisplayText::cardExpiry(card), c.expiry)
            << c.month.value_or("<missing>") << " " << c.year.value_or("<missing>");
    }
}

TEST(DisplayText, AddressLinesKeepOrderAndSkipMissingAndEmptyParts) {
    VaultItem::Identity identity;
    identity.address1 = "1 Main St";
    identity.address2 = "";
    identity.city = "Springfield";
    identity.country = "Freedonia";
    EXPECT_EQ(DisplayText::addressLines(identity), (std::vector<std::string>{"1 Main St", "Springfield", "Freedonia"}));

    VaultItem::Identity full;
    full.address1 = "a1";
    full.address2 = "a2";
    full.address3 = "a3";
    full.city = "c";
    full.state = "s";
    full.postalCode = "p";
    full.country = " k ";
    EXPECT_EQ(DisplayText::addressLines(full), (std::vector<std::string>{"a1", "a2", "a3", "c", "s", "p", " k "}));
    EXPECT_TRUE(DisplayText::addressLines(VaultItem::Identity{}).empty());
}

TEST(DisplayText, CustomFieldCaption) {
    VaultItem::CustomField unnamed;
    EXPECT_EQ(DisplayText::customFieldLabel(unnamed), QStringLiteral("Field"));
    VaultItem::CustomField empty{.name = std::string()};
    EXPECT_EQ(DisplayText::customFieldLabel(empty), QString());
    VaultItem::CustomField named{.name = std::string("PIN")};
    EXPECT_EQ(DisplayText::customFieldLabel(named), QStringLiteral("PIN"));
}

TEST(DisplayText, CodesEmptyStateQuotesTheSearchTextAsTyped) {
    const auto none = DisplayText::codesEmptyState(QString());
    EXPECT_EQ(none.title, QStringLiteral("No One-Time Codes"));
    EXPECT_EQ(none.symbol, QStringLiteral("clock.badge.questionmark"));
    EXPECT_EQ(none.description,
              QStringLiteral("Items with a verification-code secret appear here. Add one to a login and sync."));

    const auto matches = DisplayText::codesEmptyState(QStringLiteral(" bank "));
    EXPECT_EQ(matches.title, QStringLiteral("No Matches"));
    EXPECT_EQ(matches.symbol, QStringLiteral("magnifyingglass"));
    EXPECT_EQ(matches.description, QString::fromUtf8("No code matches \u201C bank \u201D."));
    EXPECT_EQ(DisplayText::codesEmptyState(QStringLiteral("  ")).description,
              QString::fromUtf8("No code matches \u201C  \u201D."));
}

TEST(DisplayText, LargeTypeCellsNumberEveryCharacterWithItsClass) {
    const auto cells = DisplayText::largeTypeCells("a1! ");
    ASSERT_EQ(cells.size(), 4U);
    const DisplayText::LargeTypeCell expected[] = {
        {QStringLiteral("a"), CharacterClass::letter, 1},
        {QStringLiteral("1"), CharacterClass::digit, 2},
        {QStringLiteral("!"), CharacterClass::symbol, 3},
        {QStringLiteral(" "), CharacterClass::symbol, 4},
    };
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i], expected[i]) << i;

    // A letter with a combining accent and an emoji family are one cell each.
    const auto clusters = DisplayText::largeTypeCells("e\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9x");
    ASSERT_EQ(clusters.size(), 3U);
    EXPECT_EQ(clusters[0].characterClass, CharacterClass::letter);
    EXPECT_EQ(clusters[1].characterClass, CharacterClass::symbol);
    EXPECT_EQ(clusters[2].position, 3);
    EXPECT_TRUE(DisplayText::largeTypeCells("").empty());
}

}  // namespace
