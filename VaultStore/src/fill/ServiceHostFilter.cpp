/*
 * Picks the logins, not archived, that can serve a request naming service hosts. The requested
 * hosts are converted with AsciiHostName::ofGiven. A prefilter built from them skips URIs cheaply
 * before HostExtractor pulls a host and related() decides. An empty host list keeps every login
 * that is not archived, and the value overload wraps the pointer overload.
 */
#include "vaultstore/fill/ServiceHostFilter.hpp"

#include "AsciiHostName.hpp"
#include "HostPrefilter.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <algorithm>

namespace vaultstore {
namespace {

// Stops at the first related pair. URIs the prefilter rejects, or with no host, are skipped.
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
    // The given hosts in the form the host rule gives websites; one without such a form
    // matches nothing, and never turns the request into one without hosts.
    std::vector<std::string> hosts;
    hosts.reserve(serviceHosts.size());
    for (const auto& given : serviceHosts) {
        if (auto host = detail::AsciiHostName::ofGiven(given)) hosts.push_back(std::move(*host));
    }
    // For example, two given hosts that both fail to convert give an empty result, not every
    // login.
    if (!serviceHosts.empty() && hosts.empty()) return {};

    const detail::HostPrefilter prefilter(hosts);
    std::vector<const davivived::VaultItem*> kept;
    for (const auto* item : items) {
        const auto* login = item->login();
        if (login == nullptr || item->isArchived()) continue;
        // Tests the given list, not the converted one, so only a request with no hosts at all
        // keeps everything.
        if (serviceHosts.empty() || hasRelatedWebsite(*login, hosts, prefilter)) kept.push_back(item);
    }
    return kept;
}

std::vector<davivived::VaultItem> ServiceHostFilter::filter(const std::vector<davivived::VaultItem>& items,
                                                            const std::vector<std::string>& serviceHosts) {
    std::vector<const davivived::VaultItem*> pointers;
    pointers.reserve(items.size());
    for (const auto& item : items) pointers.push_back(&item);
    std::vector<davivived::VaultItem> kept;
    // Copies the kept items, in their input order.
    for (const auto* item : filter(pointers, serviceHosts)) kept.push_back(*item);
    return kept;
}

}  // namespace vaultstore
