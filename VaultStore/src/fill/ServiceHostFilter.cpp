#include "vaultstore/fill/ServiceHostFilter.hpp"

#include "HostPrefilter.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <algorithm>

namespace vaultstore {
namespace {

bool hasRelatedWebsite(const davivived::VaultItem::Login& login, const std::vector<std::string>& hosts,
                       const detail::HostPrefilter& prefilter) {
    for (const auto& uri : login.uris) {
        if (!prefilter.mayMatch(uri)) continue;
        const auto websiteHost = HostExtractor::host(uri);
        if (!websiteHost) continue;
        for (const auto& host : hosts) {
            if (HostExtractor::related(host, *websiteHost)) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<const davivived::VaultItem*> ServiceHostFilter::filter(
    const std::vector<const davivived::VaultItem*>& items, const std::vector<std::string>& serviceHosts) {
    std::vector<std::string> hosts;
    hosts.reserve(serviceHosts.size());
    std::transform(serviceHosts.begin(), serviceHosts.end(), std::back_inserter(hosts),
                   [](const std::string& host) { return davivived::text::lowercased(host); });

    const detail::HostPrefilter prefilter(hosts);
    std::vector<const davivived::VaultItem*> kept;
    for (const auto* item : items) {
        const auto* login = item->login();
        if (login == nullptr) continue;
        if (hosts.empty() || hasRelatedWebsite(*login, hosts, prefilter)) kept.push_back(item);
    }
    return kept;
}

std::vector<davivived::VaultItem> ServiceHostFilter::filter(const std::vector<davivived::VaultItem>& items,
                                                            const std::vector<std::string>& serviceHosts) {
    std::vector<const davivived::VaultItem*> pointers;
    pointers.reserve(items.size());
    for (const auto& item : items) pointers.push_back(&item);
    std::vector<davivived::VaultItem> kept;
    for (const auto* item : filter(pointers, serviceHosts)) kept.push_back(*item);
    return kept;
}

}  // namespace vaultstore
