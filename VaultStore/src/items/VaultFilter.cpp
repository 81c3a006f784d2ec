/*
 * Filters and sorts vault items by kind, archive state, favorite flag and a search folded for case
 * and diacritics, and returns positions into the item list. VaultFilterIndex precomputes each
 * item's folded search texts in one shared buffer, along with its id, a packed name prefix, its
 * flags and a map from id to positions. positions walks the index, builds small SortEntry records
 * and stable-sorts them with VaultFilterSortKeys. apply copies the items in the resulting order.
 */
#include "vaultstore/items/VaultFilter.hpp"

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <algorithm>

namespace vaultstore {
namespace {

using davivived::VaultItem;
namespace text = davivived::text;

constexpr auto kFolding = text::Folding::caseAndDiacritics;

bool isAscii(std::string_view value) noexcept {
    // In UTF-8, any multibyte sequence contains a byte of 0x80 or more, so checking bytes is
    // enough.
    return std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint64_t prefixOf(std::string_view key) noexcept {
    std::uint64_t prefix = 0;
    // Packs the first eight bytes big-endian and pads with zeros, so comparing prefixes as
    // integers orders them like comparing those bytes: ab gives 0x6162000000000000.
    for (std::size_t i = 0; i < 8; ++i) {
        prefix <<= 8;
        if (i < key.size()) prefix |= static_cast<unsigned char>(key[i]);
    }
    return prefix;
}

// What the sort compares of one kept item, small and together.
struct SortEntry {
    // The first eight bytes of the folded name, packed by prefixOf.
    std::uint64_t namePrefix;
    /// The revision date, or the last use, in milliseconds.
    std::int64_t date;
    /// For the last use: whether there is one.
    bool hasDate;
    // The item's index in the index entries and in the item list.
    std::size_t position;
};

}  // namespace

// The comparisons of the four orders; ties on every key are left to the stable sort.
class VaultFilterSortKeys {
public:
    explicit VaultFilterSortKeys(const VaultFilterIndex& index) : index_(index) {}

    // Negative when a's folded name orders first, by Unicode scalar value.
    int compareNames(const SortEntry& a, const SortEntry& b) const {
        // Differing prefixes decide at once; equal prefixes fall back to comparing the full folded
        // names.
        if (a.namePrefix != b.namePrefix) return a.namePrefix < b.namePrefix ? -1 : 1;
        const int order = index_.nameKey(entry(a)).compare(index_.nameKey(entry(b)));
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }

    // Ids in Unicode scalar order, canonically equivalent ids equal. Server ids are ASCII,
    // where the bytes already are the scalars.
    int compareIds(const SortEntry& a, const SortEntry& b) const {
        const auto& left = entry(a);
        const auto& right = entry(b);
        if (left.asciiId && right.asciiId) return index_.id(left).compare(index_.id(right));
        return text::nfc(index_.id(left)).compare(text::nfc(index_.id(right)));
    }

    bool before(const SortEntry& a, const SortEntry& b, VaultFilter::Sort sort) const {
        int order = 0;
        switch (sort) {
            case VaultFilter::Sort::nameAscending:
                order = compareNames(a, b);
                break;
            case VaultFilter::Sort::nameDescending:
                // Only the name order is reversed; equal names still fall back to ascending ids.
                order = -compareNames(a, b);
                break;
            case VaultFilter::Sort::recentlyUpdated:
                // Newer revisions come first; equal dates fall back to ascending names.
                if (a.date != b.date) return a.date > b.date;
                order = compareNames(a, b);
                break;
            case VaultFilter::Sort::recentlyUsed:
                // Used items come before unused ones, and newer uses come first among used items;
                // unused items and equal dates are ordered by name.
                if (a.hasDate != b.hasDate) return a.hasDate;
                if (a.hasDate && a.date != b.date) return a.date > b.date;
                order = compareNames(a, b);
                break;
        }
        if (order != 0) return order < 0;
        return compareIds(a, b) < 0;
    }

private:
    // SortEntry positions index entries_ of this same index.
    const VaultFilterIndex::Entry& entry(const SortEntry& e) const { return index_.entries_[e.position]; }

    const VaultFilterIndex& index_;
};

VaultFilterIndex::VaultFilterIndex(const std::vector<VaultItem>& items) {
    entries_.reserve(items.size());
    // Each text's folded sort key is appended to the one buffer and its end offset is recorded, so
    // text k spans from the previous end to its own end.
    const auto addText = [this](std::string_view value) {
        text::appendFoldedSortKey(texts_, value, kFolding);
        textEnds_.push_back(texts_.size());
    };
    for (const VaultItem& item : items) {
        // The search texts, name first: the name, the folder name, for a login its user name
        // and every website as stored, for an SSH key its fingerprint.
        const std::size_t firstText = textEnds_.size();
        addText(item.name);
        if (item.folderName) addText(*item.folderName);
        if (const VaultItem::Login* login = item.login()) {
            if (login->username) addText(*login->username);
            for (const std::string& uri : login->uris) addText(uri);
        } else if (const auto* key = std::get_if<VaultItem::SshKey>(&item.content)) {
            if (key->keyFingerprint) addText(*key->keyFingerprint);
        }
        // The name is the item's first text, so its prefix is taken from text firstText.
        const Entry entry{.namePrefix = prefixOf(text(firstText)),
                          .firstText = firstText,
                          .endText = textEnds_.size(),
                          .idOffset = ids_.size(),
                          .idLength = item.id.size(),
                          .revisionDate = item.revisionDate.time_since_epoch().count(),
                          .kind = item.kind(),
                          .favorite = item.favorite,
                          .archived = item.isArchived(),
                          .asciiId = isAscii(item.id)};
        // Ids are concatenated into one string; idOffset and idLength locate each one.
        ids_ += item.id;
        entries_.push_back(entry);
    }
    byId_.reserve(entries_.size());
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        // Each position is entered under its id for the usage lookup.
        byId_.emplace(std::string(id(entries_[position])), position);
    }
}

std::string_view VaultFilterIndex::text(std::size_t k) const noexcept {
    // Text 0 starts at offset 0; for example, with ends 3 and 7, text 1 covers bytes 3 to 6.
    const std::size_t begin = k == 0 ? 0 : textEnds_[k - 1];
    return std::string_view(texts_).substr(begin, textEnds_[k] - begin);
}

std::vector<std::size_t> VaultFilter::positions(const VaultFilterIndex& index, const UsageDates& usage) const {
    const text::FoldedSearch search(text::trimmedWhitespaceAndNewlinesView(query), kFolding);

    // The last uses, looked up from the usage side: a vault has far more items than uses.
    std::vector<std::int64_t> lastUse;
    std::vector<bool> used;
    if (sort == Sort::recentlyUsed) {
        // These arrays are sized to the index and filled only for this sort. Ids in usage that are
        // not in the vault find no position and are skipped.
        lastUse.assign(index.size(), 0);
        used.assign(index.size(), false);
        for (const auto& [id, date] : usage) {
            const auto [first, last] = index.byId_.equal_range(id);
            for (auto it = first; it != last; ++it) {
                lastUse[it->second] = date.time_since_epoch().count();
                used[it->second] = true;
            }
        }
    }

    std::vector<SortEntry> kept;
    for (std::size_t position = 0; position < index.size(); ++position) {
        const VaultFilterIndex::Entry& entry = index.entries_[position];
        // An empty type set admits every kind. Archived items appear only when archived is asked
        // for, and unarchived items only when it is not.
        if (!types.empty() && types.count(entry.kind) == 0) continue;
        if (entry.archived != archived) continue;
        if (favoritesOnly && !entry.favorite) continue;
        if (!search.isEmpty()) {
            bool found = false;
            // Any one matching text keeps the item, and the scan stops at the first match.
            for (std::size_t k = entry.firstText; k < entry.endText && !found; ++k) {
                found = search.occursInSortKey(index.text(k));
            }
            if (!found) continue;
        }
        SortEntry sortEntry{
            .namePrefix = entry.namePrefix, .date = entry.revisionDate, .hasDate = false, .position = position};
        if (sort == Sort::recentlyUsed) {
            sortEntry.hasDate = used[position];
            sortEntry.date = lastUse[position];
        }
        kept.push_back(sortEntry);
    }

    const VaultFilterSortKeys keys(index);
    const Sort chosen = sort;
    std::stable_sort(kept.begin(), kept.end(),
                     [&keys, chosen](const SortEntry& a, const SortEntry& b) { return keys.before(a, b, chosen); });
    std::vector<std::size_t> order;
    order.reserve(kept.size());
    for (const SortEntry& entry : kept) order.push_back(entry.position);
    return order;
}

std::vector<std::size_t> VaultFilter::positions(const std::vector<VaultItem>& items, const UsageDates& usage) const {
    // A fresh index is built on each call.
    return positions(VaultFilterIndex(items), usage);
}

std::vector<VaultItem> VaultFilter::apply(const std::vector<VaultItem>& items, const UsageDates& usage) const {
    const std::vector<std::size_t> order = positions(items, usage);
    std::vector<VaultItem> result;
    result.reserve(order.size());
    for (const std::size_t position : order) result.push_back(items[position]);
    return result;
}

std::optional<davivived::ItemKind> StoredTypeFilter::parse(std::string_view value) {
    // A comma means several types, which parse as none.
    if (value.find(',') != std::string_view::npos) return std::nullopt;
    return davivived::ItemKind::fromRawValue(text::trimmingWhitespace(value));
}

std::string StoredTypeFilter::canonicalize(std::string_view value) {
    const auto kind = parse(value);
    // Unknown values canonicalize to the empty string.
    return kind ? std::string(kind->rawValue()) : std::string();
}

}  // namespace vaultstore
