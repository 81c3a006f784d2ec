/*
 * Answers questions about the organizations a user belongs to: whether a policy type applies,
 * where an item can be saved, lookup by id, and the texts shown for organizations and items that
 * cannot be shown. saveTargets pairs each organization with its writable collections by matching
 * organizationId.
 */
#include "davivived/model/VaultSharing.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace davivived {

bool VaultSharing::applies(std::int64_t policyType) const noexcept {
    // True when any policy has this type, and false for an empty policy list.
    return std::any_of(policies.begin(), policies.end(),
                       [policyType](const OrganizationPolicy& policy) { return policy.type == policyType; });
}

std::vector<SaveTarget> VaultSharing::saveTargets() const {
    std::vector<SaveTarget> targets;
    for (const Organization& organization : organizations) {
        SaveTarget target{organization.id, organization.name, {}};
        for (const Collection& collection : collections) {
            // Read-only collections cannot receive an item, so they are not offered.
            if (collection.organizationId == organization.id && !collection.readOnly) {
                target.collections.emplace_back(collection.id, collection.name);
            }
        }
        // An organization whose collections are all read-only, or that has none, offers nowhere to
        // save and is dropped. Targets keep the order of organizations, and collections keep their
        // own order.
        if (!target.collections.empty()) targets.push_back(std::move(target));
    }
    return targets;
}

const Organization* VaultSharing::organization(std::string_view id) const noexcept {
    const auto found = std::find_if(organizations.begin(), organizations.end(),
                                    [id](const Organization& organization) { return organization.id == id; });
    // The pointer points into organizations and becomes invalid if that vector changes.
    return found == organizations.end() ? nullptr : &*found;
}

std::string VaultSharing::notice(const UnavailableOrganization& organization) {
    switch (organization.reason) {
        case UnavailableOrganization::Reason::waiting:
            return fmt::format("{}: waiting for an administrator to confirm you.", organization.name);
        case UnavailableOrganization::Reason::suspended:
            return fmt::format("{} is suspended; its shared items are not available.", organization.name);
        case UnavailableOrganization::Reason::unreadable:
            // unreadable breaks to the shared text after the switch, which also covers any value
            // outside the enum.
            break;
    }
    return fmt::format("Shared items of {} could not be opened.", organization.name);
}

std::vector<std::string> VaultSharing::notices() const {
    std::vector<std::string> lines;
    // Reserves one line per unavailable organization plus at most the two count lines.
    lines.reserve(unavailable.size() + 2);
    for (const UnavailableOrganization& organization : unavailable) lines.push_back(notice(organization));
    // A count of 1 gets the singular text, a larger count gets the plural, and zero adds no line.
    if (unreadableItems == 1) {
        lines.emplace_back("1 shared item could not be opened.");
    } else if (unreadableItems > 1) {
        lines.push_back(fmt::format("{} shared items could not be opened.", unreadableItems));
    }
    if (unshownItems == 1) {
        lines.emplace_back("1 item is stored in a form Corvanta cannot show yet.");
    } else if (unshownItems > 1) {
        lines.push_back(fmt::format("{} items are stored in a form Corvanta cannot show yet.", unshownItems));
    }
    return lines;
}

}  // namespace davivived
