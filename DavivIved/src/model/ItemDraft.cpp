/*
 * Builds an editable draft from a vault item and gives drafts and their custom-field edits
 * equality and hashing. fromItem copies the item's editable members and tags each custom field
 * with its position in the item. Equality compares texts by canonical equivalence, and hashValue
 * folds the same members in a fixed order, so drafts that compare equal also hash equally.
 */
#include "davivived/model/ItemDraft.hpp"

#include "davivived/text/CanonicalText.hpp"

#include <algorithm>

namespace davivived {
namespace {

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both absent counts as equal; otherwise both texts must be present and canonically
    // equivalent.
    return !a || text::canonicallyEquivalent(*a, *b);
}

void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashText(const std::optional<std::string>& text) {
    // This is the same absent-text constant that Attachment and VaultItem use.
    return text ? text::canonicalHash(*text) : 0x5bd1e995;
}

}  // namespace

std::size_t CustomFieldEdit::hashValue() const {
    std::size_t seed = field.hashValue();
    // An edit without a source index mixes a fixed constant in place of the index's hash.
    combine(seed, sourceIndex_ ? std::hash<std::int64_t>{}(*sourceIndex_) : 0x27d4eb2f);
    return seed;
}

ItemDraft ItemDraft::fromItem(const VaultItem& item) {
    ItemDraft draft{
        .name = item.name,
        .notes = item.notes,
        .favorite = item.favorite,
        .folderId = item.folderId,
        .customFields = {},
        .content = item.content,
    };
    draft.customFields.reserve(item.customFields.size());
    // The position is the field's index in item.customFields, so the item's third field gets
    // source index 2.
    for (std::size_t position = 0; position < item.customFields.size(); ++position) {
        draft.customFields.emplace_back(item.customFields[position], static_cast<std::int64_t>(position));
    }
    return draft;
}

bool operator==(const ItemDraft& a, const ItemDraft& b) {
    return text::canonicallyEquivalent(a.name, b.name) && sameText(a.notes, b.notes) && a.favorite == b.favorite &&
           sameText(a.folderId, b.folderId) && a.customFields == b.customFields && a.content == b.content &&
           a.reprompt == b.reprompt;
}

std::size_t ItemDraft::hashValue() const {
    std::size_t seed = text::canonicalHash(name);
    combine(seed, hashText(notes));
    combine(seed, favorite ? 1 : 2);
    combine(seed, hashText(folderId));
    // Mixing in the count as well as each edit keeps the list's length part of the hash.
    combine(seed, customFields.size());
    for (const auto& edit : customFields) combine(seed, edit.hashValue());
    combine(seed, davivived::hashValue(content));
    // An absent reprompt mixes its own constant, which differs from the ones used for absent texts
    // and sizes.
    combine(seed, reprompt ? std::hash<std::int64_t>{}(*reprompt) : 0x165667b1);
    return seed;
}

}  // namespace davivived
