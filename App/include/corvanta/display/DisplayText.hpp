#pragma once
// The decisions of the item display kit, as plain functions without widgets: how a code is
// grouped, what a masked secret shows, the accessible names of the row controls, the
// countdown ring's fraction, when the codes list warns, a card's expiry, an identity's
// address lines, a custom field's caption and the codes list's empty-state texts. The
// widgets only show what these return.

#include "corvanta/text/LiteralLabel.hpp"
#include "corvanta/text/Wipe.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/model/VaultItem.hpp"
#include "vaultstore/items/LargeType.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class DisplayText final {
public:
    DisplayText() = delete;

    /// What a masked secret shows, whatever its length (an empty one included): ten
    /// U+2022 BULLET characters.
    static QString maskedSecret();

    /// A one-time code for display: the first n / 2 characters, one space, the rest
    /// (123456 → "123 456", 1234567 → "123 4567"). Only ever shown, never copied.
    static QString groupedCode(std::string_view code);

    /// "Copy " + label.
    static QString copyAccessibleName(const QString& label);
    /// "Reveal " + label while hidden, "Hide " + label while revealed.
    static QString revealAccessibleName(const QString& label, bool revealed);

    /// The live code row's spoken text: "One-time code 123456, 17 seconds remaining".
    static QString codeRowAccessibleLabel(std::string_view code, std::int64_t remaining);
    /// A codes-list row's spoken text: name + ", code " + code + ", " + remaining +
    /// " seconds remaining".
    static QString codesListAccessibleLabel(std::string_view name, std::string_view code, std::int64_t remaining);

    /// The share of the countdown ring's circle that is drawn: remaining / period, capped
    /// at 1, and 0 below 0 (or for a period that is not positive).
    static double ringFraction(std::int64_t remaining, std::int64_t period) noexcept;

    /// The codes list draws a code in orange from this many seconds left on; the ring and
    /// the detail's code row have no such warning.
    static constexpr std::int64_t expiringSeconds = 5;
    static bool codeIsExpiring(std::int64_t remaining) noexcept { return remaining <= expiringSeconds; }

    /// A card's "Expires" value from month and year as stored (nothing is trimmed or read
    /// as a number): "month/year" when both are non-empty; a lone month or year only when
    /// the other is not stored at all; nothing otherwise.
    static std::optional<std::string> cardExpiry(const davivived::VaultItem::Card& card);

    /// An identity's address lines: address 1 to 3, city, state, postal code and country,
    /// in that order, each one that is stored and not empty, unchanged.
    static std::vector<std::string> addressLines(const davivived::VaultItem::Identity& identity);

    /// A custom field's caption: its name when stored (an empty one included), else "Field".
    static QString customFieldLabel(const davivived::VaultItem::CustomField& field);

    /// What the codes list shows when it has no rows.
    struct EmptyState {
        QString title;
        /// The symbol's name ("clock.badge.questionmark" or "magnifyingglass").
        QString symbol;
        QString description;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };
    /// No search text (as typed, not trimmed): "No One-Time Codes"; any search text, spaces
    /// included: "No Matches" quoting the text exactly as typed.
    static EmptyState codesEmptyState(const QString& query);

    /// One cell of the large-type view: a user-perceived character, its class (which
    /// colours it) and its position counted from 1.
    struct LargeTypeCell {
        QString character;
        vaultstore::LargeType::CharacterClass characterClass;
        int position;
        friend bool operator==(const LargeTypeCell&, const LargeTypeCell&) = default;
    };
    static std::vector<LargeTypeCell> largeTypeCells(std::string_view value);
};

/// UTF-8 text as Qt text.
QString qText(std::string_view text);

/// Qt text as UTF-8 in a wiped string; the temporary UTF-8 copy is wiped too.
davivived::SecureString toSecureString(const QString& text);

}  // namespace corvanta
