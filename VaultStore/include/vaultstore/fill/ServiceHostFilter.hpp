#pragma once
// The logins that belong to the hosts of a fill request. The AutoFill lookup and the browser
// protocol both narrow the vault with this one filter; the unlocker they share exposes it.

#include "davivived/model/VaultItem.hpp"

#include <string>
#include <vector>

namespace vaultstore {

class ServiceHostFilter final {
public:
    ServiceHostFilter() = delete;

    /// The logins among `items`, in list order, that have a website related to one of the
    /// hosts: each website turned into a host by the host rule (those without one skipped),
    /// each given host lower-cased, one trailing dot dropped (a single label with one, "com.",
    /// matches nothing, as it gives no host under the rule) and taken in its ASCII form as
    /// the rule takes website hosts (no trimming, no "www." removal; one without an ASCII
    /// form matches nothing), and a website matching when HostExtractor::related holds for
    /// the two. A login is listed once. With no hosts, every login. Items of other kinds are
    /// never listed.
    static std::vector<davivived::VaultItem> filter(const std::vector<davivived::VaultItem>& items,
                                                    const std::vector<std::string>& serviceHosts);

    /// The same choice over items the caller holds, as pointers into them, in list order.
    static std::vector<const davivived::VaultItem*> filter(const std::vector<const davivived::VaultItem*>& items,
                                                           const std::vector<std::string>& serviceHosts);
};

}  // namespace vaultstore
