#include "vaultstore/fill/CredentialIdentityBuilder.hpp"

#include "TextKey.hpp"
#include "davivived/auth/Totp.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <deque>
#include <string_view>
#include <unordered_set>

namespace vaultstore {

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
    for (const auto& item : from) {
        const auto* login = item.login();
        if (login == nullptr || !login->username || login->username->empty()) continue;
        const std::string_view username = *login->username;
        const bool hasOneTimeCode =
            login->totpSeed && davivived::Totp::config(std::string_view(*login->totpSeed)).has_value();
        for (const auto& uri : login->uris) {
            auto host = HostExtractor::host(uri);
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
