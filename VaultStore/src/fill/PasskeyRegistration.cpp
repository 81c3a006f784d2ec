#include "vaultstore/fill/PasskeyRegistration.hpp"

#include "AsciiHostName.hpp"
#include "HostRelation.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <set>

namespace vaultstore {

std::vector<davivived::VaultItem> PasskeyRegistration::destinations(std::string_view forRelyingParty,
                                                                    const std::vector<davivived::VaultItem>& in) {
    // In the form the host rule gives websites, so that the two meet however either was written.
    const auto relyingParty = detail::AsciiHostName::ofGiven(forRelyingParty);
    std::vector<davivived::VaultItem> result;
    if (!relyingParty) return result;
    for (const auto& item : in) {
        const auto* login = item.login();
        // A login its organisation lets the person only read takes no passkey; an archived
        // one is in no list of the AutoFill driver.
        if (login == nullptr || !item.canEdit || item.isArchived()) continue;
        for (const auto& uri : login->uris) {
            const auto host = HostExtractor::host(uri);
            if (host && detail::sameOrSubdomain(*host, *relyingParty)) {
                result.push_back(item);
                break;
            }
        }
    }
    return result;
}

bool PasskeyRegistration::isExcluded(const std::vector<davivived::Bytes>& excludedCredentialIDs,
                                     const std::vector<davivived::VaultItem>& in) {
    if (excludedCredentialIDs.empty()) return false;
    std::set<davivived::Bytes> stored;
    for (const auto& item : in) {
        const auto* login = item.login();
        // A login its organisation lets the person only read takes no passkey.
        if (login == nullptr || !item.canEdit) continue;
        for (const auto& passkey : login->passkeys) stored.insert(passkey.credentialID());
    }
    for (const auto& excluded : excludedCredentialIDs) {
        if (stored.contains(excluded)) return true;
    }
    return false;
}

std::string PasskeyRegistration::suggestedName(std::string_view forRelyingParty) {
    return std::string(forRelyingParty);
}

}  // namespace vaultstore
