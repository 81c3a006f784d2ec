#include "vaultstore/fill/CredentialIdentityBuilder.hpp"

#include "TextKey.hpp"
#include "davivived/auth/Totp.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace vaultstore {
namespace {

// Below this many websites one thread finds the hosts sooner than starting others would.
constexpr std::size_t kWebsitesPerThread = 2048;

/// The host of each website, in order. Each is a URL parse, most of the cost of the
/// identities of a large vault; the websites are independent, so a large vault's are
/// parsed on several threads.
std::vector<std::optional<std::string>> hostsOf(const std::vector<std::string_view>& websites) {
    std::vector<std::optional<std::string>> hosts(websites.size());
    const auto parse = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) hosts[i] = HostExtractor::host(websites[i]);
    };
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t threads = std::min(cores, websites.size() / kWebsitesPerThread);
    if (threads <= 1) {
        parse(0, websites.size());
        return hosts;
    }
    const std::size_t share = (websites.size() + threads - 1) / threads;
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(parse, t * share, std::min(websites.size(), (t + 1) * share));
        }
        parse(0, std::min(websites.size(), share));
    }  // the helpers are joined here
    return hosts;
}

}  // namespace

std::vector<CredentialDescriptor> CredentialIdentityBuilder::descriptors(
    const std::vector<davivived::VaultItem>& from) {
    // Reserved for every website, so that the descriptors never move and the set can refer
    // to their record identifiers instead of holding copies.
    std::size_t websites = 0;
    for (const auto& item : from) {
        if (const auto* login = item.login()) websites += login->uris.size();
    }
    std::vector<CredentialDescriptor> result;
    result.reserve(websites);
    // One set for the whole call: a record identifier is emitted once, whichever item made it.
    // Identifiers outside ASCII are kept in their normalised form in `normalised`.
    std::unordered_set<std::string_view> emitted;
    emitted.reserve(websites);
    std::deque<std::string> normalised;
    const auto hasUser = [](const davivived::VaultItem& item) {
        const auto* login = item.login();
        return login != nullptr && !item.isArchived() && login->username && !login->username->empty();
    };
    std::vector<std::string_view> uris;
    uris.reserve(websites);
    for (const auto& item : from) {
        if (!hasUser(item)) continue;
        for (const auto& uri : item.login()->uris) uris.emplace_back(uri);
    }
    auto hosts = hostsOf(uris);
    auto nextHost = hosts.begin();
    for (const auto& item : from) {
        if (!hasUser(item)) continue;
        const auto* login = item.login();
        const std::string_view username = *login->username;
        const bool hasOneTimeCode =
            login->totpSeed && davivived::Totp::config(std::string_view(*login->totpSeed)).has_value();
        for (std::size_t website = 0; website < login->uris.size(); ++website) {
            auto host = std::move(*nextHost++);
            if (!host) continue;
            std::string recordIdentifier;
            recordIdentifier.reserve(item.id.size() + 1 + host->size());
            recordIdentifier.append(item.id).append(1, '|').append(*host);
            const bool normalise = detail::needsNormalisedKey(recordIdentifier);
            std::string key = normalise ? davivived::text::nfc(recordIdentifier) : std::string();
            if (emitted.contains(normalise ? std::string_view(key) : std::string_view(recordIdentifier))) continue;
            result.push_back(CredentialDescriptor{std::move(*host), std::string(username), std::move(recordIdentifier),
                                                  hasOneTimeCode});
            emitted.insert(normalise ? std::string_view(normalised.emplace_back(std::move(key)))
                                     : std::string_view(result.back().recordIdentifier));
        }
    }
    return result;
}

}  // namespace vaultstore
