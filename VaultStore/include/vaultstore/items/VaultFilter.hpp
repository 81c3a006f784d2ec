#pragma once
// The one rule by which the application narrows and orders the vault for display: the
// kinds to show, favourites only or not, a free-text search and one of four orders. An
// archived item shows only in the archive's list, and nothing else shows there.
//
// The search ignores case and accents (full case folding, then the accents removed from
// the decomposed text) and looks for the query, trimmed, as one piece of text in an
// item's name, its folder name and, for a login, its user name and each website. Notes,
// passwords, card, identity and custom fields are never searched.
//
// Names are ordered by Unicode scalar value after the same folding, without a locale;
// ties fall back to the ids in scalar order, so the order is total for distinct ids.

#include "davivived/core/Instant.hpp"
#include "davivived/model/ItemKind.hpp"
#include "davivived/model/VaultItem.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vaultstore {

/// The last use of each item, by item id.
using UsageDates = std::unordered_map<std::string, davivived::Instant>;

/// What the filter reads of a list of items, folded once and laid out in one piece: the
/// searchable texts, the name keys, the kinds, favourite marks, revision dates and ids.
/// Build it when the items change (an unlock, a sync, a save) and filter it at every
/// keystroke: a search then scans contiguous memory instead of every item's texts. It
/// keeps no reference to the items; positions it gives are positions in that list.
class VaultFilterIndex {
public:
    explicit VaultFilterIndex(const std::vector<davivived::VaultItem>& items);

    /// The number of items indexed.
    std::size_t size() const noexcept { return entries_.size(); }

private:
    friend struct VaultFilter;
    friend class VaultFilterSortKeys;

    struct Entry {
        /// The first eight bytes of the folded name, big-endian, zero-padded: most names
        /// are told apart by this number alone.
        std::uint64_t namePrefix;
        /// The folded searchable texts are text(k) for k from firstText up to endText; the
        /// first of them is the name.
        std::size_t firstText;
        std::size_t endText;
        std::size_t idOffset;
        std::size_t idLength;
        std::int64_t revisionDate;
        davivived::ItemKind kind;
        bool favorite;
        bool archived;
        bool asciiId;
    };

    std::string_view text(std::size_t k) const noexcept;
    std::string_view nameKey(const Entry& entry) const noexcept { return text(entry.firstText); }
    std::string_view id(const Entry& entry) const noexcept {
        return std::string_view(ids_).substr(entry.idOffset, entry.idLength);
    }

    std::vector<Entry> entries_;
    std::string texts_;
    std::vector<std::size_t> textEnds_;
    std::string ids_;
    /// Positions by id.
    std::unordered_multimap<std::string, std::size_t> byId_;
};

struct VaultFilter {
    class Sort {
    public:
        /// In the order the sort menu lists them.
        enum Value : std::uint8_t { nameAscending, nameDescending, recentlyUpdated, recentlyUsed };

        constexpr Sort(Value value) noexcept : value_(value) {}       // NOLINT: a sort is its case
        constexpr operator Value() const noexcept { return value_; }  // NOLINT: switch and compare as the case

        static constexpr std::array<Sort, 4> allCases() noexcept {
            return {nameAscending, nameDescending, recentlyUpdated, recentlyUsed};
        }

        /// The case name, which the application keeps as the stored sort order.
        constexpr std::string_view rawValue() const noexcept {
            switch (value_) {
                case nameAscending:
                    return "nameAscending";
                case nameDescending:
                    return "nameDescending";
                case recentlyUpdated:
                    return "recentlyUpdated";
                case recentlyUsed:
                    return "recentlyUsed";
            }
            return {};
        }

        /// Exactly one of the four raw values (case-sensitive, no trimming), else nothing.
        static constexpr std::optional<Sort> fromRawValue(std::string_view rawValue) noexcept {
            for (const Sort sort : allCases()) {
                if (sort.rawValue() == rawValue) return sort;
            }
            return std::nullopt;
        }

        /// The menu text; the name orders use an en dash (U+2013): "Name (A–Z)".
        constexpr std::string_view label() const noexcept {
            switch (value_) {
                case nameAscending:
                    return "Name (A\u2013Z)";
                case nameDescending:
                    return "Name (Z\u2013A)";
                case recentlyUpdated:
                    return "Recently updated";
                case recentlyUsed:
                    return "Recently used";
            }
            return {};
        }

    private:
        Value value_;
    };

    /// The search text as typed; trimmed of white space and line breaks when applied.
    std::string query;
    /// The kinds to show; empty shows every kind.
    std::set<davivived::ItemKind> types;
    bool favoritesOnly;
    Sort sort;
    /// The archive's list: only archived items pass. Otherwise archived items never do.
    bool archived = false;

    /// The items that pass, in the filter's order, copied. Pure; never fails.
    std::vector<davivived::VaultItem> apply(const std::vector<davivived::VaultItem>& items,
                                            const UsageDates& usage) const;

    /// The positions in `items` of the items that pass, in the filter's order: what a
    /// list shows, without copying any item.
    std::vector<std::size_t> positions(const std::vector<davivived::VaultItem>& items, const UsageDates& usage) const;
    /// The same over an index of the items, built once for many filters.
    std::vector<std::size_t> positions(const VaultFilterIndex& index, const UsageDates& usage) const;

    friend bool operator==(const VaultFilter&, const VaultFilter&) = default;
};

/// A stored item-type text read back as a kind.
class StoredTypeFilter {
public:
    StoredTypeFilter() = delete;

    /// Spaces and tabs trimmed at both ends (not line breaks), then exactly one kind's raw
    /// value ("login", "secureNote", "card", "identity"), case-sensitive. A text holding
    /// "," (a list of kinds) gives nothing.
    static std::optional<davivived::ItemKind> parse(std::string_view value);
    /// The raw value of the kind parse() finds, or the empty text.
    static std::string canonicalize(std::string_view value);
};

}  // namespace vaultstore
