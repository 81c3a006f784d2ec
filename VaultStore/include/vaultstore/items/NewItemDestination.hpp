#pragma once
// Where a new item goes: the person's own vault, or an organisation and the collections of it
// the item is created in. Every place that creates an item (the editor, a passkey
// registration's new login) offers the same choice under the same rules:
// - "Personal" unless an enabled policy makes new items the organisation's;
// - each organisation with a collection the person may write to (VaultSharing::saveTargets);
// - an organisation needs at least one of its collections ticked before anything is saved.

#include "davivived/model/VaultSharing.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vaultstore {

/// A new item of an organisation: the organisation and the collections it is created in.
struct SharedTarget {
    std::string organizationId;
    std::vector<std::string> collectionIds;

    friend bool operator==(const SharedTarget&, const SharedTarget&) = default;
};

class NewItemDestination {
public:
    /// The personal vault only: nothing to choose.
    NewItemDestination() = default;
    /// Where an organisation owns new items, its first target starts chosen.
    NewItemDestination(std::vector<davivived::SaveTarget> targets, bool organizationOwnsNewItems);
    explicit NewItemDestination(const davivived::VaultSharing& sharing);

    const std::vector<davivived::SaveTarget>& targets() const noexcept { return targets_; }
    /// Whether `target` names one of these organisations and at least one collection, each a
    /// collection of it the person may add to.
    bool accepts(const SharedTarget& target) const;
    /// Whether an organisation requires new items to be saved to it: no "Personal" then.
    bool organizationOwnsNewItems() const noexcept { return owned_; }
    /// Whether there is anything to choose (or to say): an organisation, or a policy.
    bool offersChoice() const noexcept { return !targets_.empty() || owned_; }

    /// Nothing = the personal vault.
    const std::optional<std::string>& organizationId() const noexcept { return organizationId_; }
    const std::set<std::string>& collectionIds() const noexcept { return collectionIds_; }
    /// The chosen organisation's target, or null.
    const davivived::SaveTarget* chosen() const noexcept;

    /// Chooses a vault, unticking every collection. An id that is not a target, or the personal
    /// vault where an organisation owns new items, is ignored; false then.
    bool setOrganization(std::optional<std::string> organizationId);
    /// Ticks or unticks a collection of the chosen organisation; others are ignored.
    void setCollection(const std::string& collectionId, bool ticked);

    /// An organisation is chosen and none of its collections is ticked.
    bool lacksCollection() const noexcept { return organizationId_ && collectionIds_.empty(); }
    /// Whether a save may go ahead: a collection for an organisation, an organisation where
    /// one owns new items.
    bool allowsSave() const noexcept;
    /// The organisation and ticked collections (in id order), or nothing for the personal vault.
    std::optional<SharedTarget> sharedTarget() const;

private:
    std::vector<davivived::SaveTarget> targets_;
    bool owned_ = false;
    std::optional<std::string> organizationId_;
    std::set<std::string> collectionIds_;
};

}  // namespace vaultstore
