/*
 * Tracks where a new item will be saved: either personally, or in one offered organization
 * together with the ticked collections of that organization. Choosing an organization clears the
 * ticked collections, and each tick is checked against the collections the chosen organization
 * offers. allowsSave and sharedTarget then report the outcome. When policy makes the organization
 * own new items, the first offered target is preselected and switching back to personal is
 * refused.
 */
#include "vaultstore/items/NewItemDestination.hpp"

#include <algorithm>
#include <utility>

namespace vaultstore {

NewItemDestination::NewItemDestination(std::vector<davivived::SaveTarget> targets, bool organizationOwnsNewItems)
    : targets_(std::move(targets)), owned_(organizationOwnsNewItems) {
    // With ownership enforced, the first offered target is chosen at once; with no targets nothing
    // is chosen and allowsSave stays false.
    if (owned_ && !targets_.empty()) organizationId_ = targets_.front().organizationId;
}

NewItemDestination::NewItemDestination(const davivived::VaultSharing& sharing)
    : NewItemDestination(sharing.saveTargets(), sharing.applies(davivived::OrganizationPolicy::personalOwnership)) {}

const davivived::SaveTarget* NewItemDestination::chosen() const noexcept {
    if (!organizationId_) return nullptr;
    const auto found = std::find_if(targets_.begin(), targets_.end(), [this](const davivived::SaveTarget& target) {
        return target.organizationId == *organizationId_;
    });
    return found == targets_.end() ? nullptr : &*found;
}

bool NewItemDestination::setOrganization(std::optional<std::string> organizationId) {
    // Choosing the current organization again keeps the ticked collections.
    if (organizationId == organizationId_) return true;
    if (!organizationId && owned_) return false;
    if (organizationId && std::none_of(targets_.begin(), targets_.end(), [&](const davivived::SaveTarget& target) {
            return target.organizationId == *organizationId;
        }))
        return false;
    organizationId_ = std::move(organizationId);
    // The ticked ids belong to the previous organization, so they are dropped.
    collectionIds_.clear();
    return true;
}

void NewItemDestination::setCollection(const std::string& collectionId, bool ticked) {
    const davivived::SaveTarget* target = chosen();
    if (target == nullptr) return;
    const bool known = std::any_of(target->collections.begin(), target->collections.end(),
                                   [&](const auto& collection) { return collection.first == collectionId; });
    // Ticks are ignored when no organization is chosen or when the chosen organization does not
    // offer that collection id.
    if (!known) return;
    if (ticked) {
        collectionIds_.insert(collectionId);
    } else {
        collectionIds_.erase(collectionId);
    }
}

bool NewItemDestination::allowsSave() const noexcept {
    // An organization needs at least one ticked collection; personal saving is allowed only when
    // the organization does not own new items.
    if (organizationId_) return !collectionIds_.empty();
    return !owned_;
}

bool NewItemDestination::accepts(const SharedTarget& target) const {
    const auto found = std::find_if(targets_.begin(), targets_.end(), [&](const davivived::SaveTarget& offered) {
        return offered.organizationId == target.organizationId;
    });
    // Accepts only an offered organization with at least one collection, where that organization
    // offers every one of those collections.
    if (found == targets_.end() || target.collectionIds.empty()) return false;
    return std::all_of(target.collectionIds.begin(), target.collectionIds.end(), [&](const std::string& id) {
        return std::any_of(found->collections.begin(), found->collections.end(),
                           [&](const auto& collection) { return collection.first == id; });
    });
}

std::optional<SharedTarget> NewItemDestination::sharedTarget() const {
    if (!organizationId_) return std::nullopt;
    return SharedTarget{*organizationId_, std::vector<std::string>(collectionIds_.begin(), collectionIds_.end())};
}

}  // namespace vaultstore
