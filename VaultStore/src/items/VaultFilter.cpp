#include "vaultstore/items/VaultFilter.hpp"

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace vaultstore {
namespace {

using davivived::Instant;
using davivived::VaultItem;
namespace text = davivived::text;

bool isAscii(std::string_view value) noexcept {
    return std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Ids in Unicode scalar order, canonically equivalent ids equal. Server ids are ASCII,
// where the bytes already are the scalars.
int compareIds(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a.compare(b);
    return text::nfc(a).compare(text::nfc(b));
}

bool matches(const VaultItem& item, const text::FoldedSearch& search) {
    if (search.occursIn(item.name)) return true;
    if (item.folderName && search.occursIn(*item.folderName)) return true;
    if (const VaultItem::Login* login = item.login()) {
        if (login->username && search.occursIn(*login->username)) return true;
        for (const std::string& uri : login->uris) {
            if (search.occursIn(uri)) return true;
        }
    }
    return false;
}

struct SortEntry {
    const VaultItem* item;
    std::u32string nameKey;
    std::optional<Instant> lastUse;
};

// Negative when a's folded name orders first, by Unicode scalar value.
int compareNames(const SortEntry& a, const SortEntry& b) {
    const int order = a.nameKey.compare(b.nameKey);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Whether a comes before b; ties on every key are left to the stable sort.
bool before(const SortEntry& a, const SortEntry& b, VaultFilter::Sort sort) {
    int order = 0;
    switch (sort) {
        case VaultFilter::Sort::nameAscending:
            order = compareNames(a, b);
            break;
        case VaultFilter::Sort::nameDescending:
            order = -compareNames(a, b);
            break;
        case VaultFilter::Sort::recentlyUpdated:
            if (a.item->revisionDate != b.item->revisionDate) return a.item->revisionDate > b.item->revisionDate;
            order = compareNames(a, b);
            break;
        case VaultFilter::Sort::recentlyUsed:
            if (a.lastUse.has_value() != b.lastUse.has_value()) return a.lastUse.has_value();
            if (a.lastUse && *a.lastUse != *b.lastUse) return *a.lastUse > *b.lastUse;
            order = compareNames(a, b);
            break;
    }
    if (order != 0) return order < 0;
    return compareIds(a.item->id, b.item->id) < 0;
}

}  // namespace

std::vector<std::size_t> VaultFilter::positions(const std::vector<VaultItem>& items, const UsageDates& usage) const {
    const text::FoldedSearch search(text::trimmingWhitespaceAndNewlines(query), text::Folding::caseAndDiacritics);
    std::vector<std::size_t> kept;
    for (std::size_t position = 0; position < items.size(); ++position) {
        const VaultItem& item = items[position];
        if (!types.empty() && types.count(item.kind()) == 0) continue;
        if (favoritesOnly && !item.favorite) continue;
        if (!search.isEmpty() && !matches(item, search)) continue;
        kept.push_back(position);
    }

    std::vector<SortEntry> entries;
    entries.reserve(kept.size());
    for (const std::size_t position : kept) {
        const VaultItem& item = items[position];
        SortEntry entry{.item = &item,
                        .nameKey = text::foldedScalars(item.name, text::Folding::caseAndDiacritics),
                        .lastUse = std::nullopt};
        if (sort == Sort::recentlyUsed) {
            const auto found = usage.find(item.id);
            if (found != usage.end()) entry.lastUse = found->second;
        }
        entries.push_back(std::move(entry));
    }
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const Sort chosen = sort;
    std::stable_sort(order.begin(), order.end(), [&entries, chosen](std::size_t a, std::size_t b) {
        return before(entries[a], entries[b], chosen);
    });
    for (std::size_t& entry : order) entry = kept[entry];
    return order;
}

std::vector<VaultItem> VaultFilter::apply(const std::vector<VaultItem>& items, const UsageDates& usage) const {
    const std::vector<std::size_t> order = positions(items, usage);
    std::vector<VaultItem> result;
    result.reserve(order.size());
    for (const std::size_t position : order) result.push_back(items[position]);
    return result;
}

std::optional<davivived::ItemKind> StoredTypeFilter::parse(std::string_view value) {
    if (value.find(',') != std::string_view::npos) return std::nullopt;
    return davivived::ItemKind::fromRawValue(text::trimmingWhitespace(value));
}

std::string StoredTypeFilter::canonicalize(std::string_view value) {
    const auto kind = parse(value);
    return kind ? std::string(kind->rawValue()) : std::string();
}

}  // namespace vaultstore
