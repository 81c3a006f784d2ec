#include "vaultstore/fill/CredentialIdentityBuilder.hpp"

#include "TextKey.hpp"
#include "davivived/auth/Totp.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <string_view>
#include <unordered_set>

namespace vaultstore {

std::vector<CredentialDescriptor> CredentialIdentityBuilder::descriptors(
    const std::vector<davivived::VaultItem>& from) {
    std::vector<CredentialDescriptor> result;
    // One set for the whole call: a record identifier is emitted once, whichever item made it.
    std::unordered_set<std::string> emitted;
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
            if (!emitted.insert(detail::textKey(recordIdentifier)).second) continue;
            result.push_back(CredentialDescriptor{std::move(*host), std::string(username), std::move(recordIdentifier),
                                                  hasOneTimeCode});
        }
    }
    return result;
}

}  // namespace vaultstore
