#pragma once
// What the AutoFill plug-in decides before it creates a passkey: whether the vault already
// holds a credential the relying party excludes, which logins may receive the new passkey,
// and the name of a new login when the user picks none of them.

#include "davivived/core/Bytes.hpp"
#include "davivived/model/VaultItem.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

class PasskeyRegistration final {
public:
    PasskeyRegistration() = delete;

    /// The logins, in list order and each once, with a website whose host (by the host rule)
    /// is the relying party or a subdomain of it. The relying party is lower-cased, loses one
    /// trailing dot and is taken in its ASCII form as website hosts are; nothing else (no
    /// trimming, no "www." removal). A single label with a trailing dot ("com.") is no host
    /// and has no destinations. A website on a parent domain of the relying party does not
    /// qualify. A login the person may not edit (an organisation's, read-only) is never one.
    static std::vector<davivived::VaultItem> destinations(std::string_view forRelyingParty,
                                                          const std::vector<davivived::VaultItem>& in);

    /// True when one of the excluded credential IDs is, byte for byte, the ID of a passkey
    /// stored in any login, whatever its relying party. False for an empty list.
    static bool isExcluded(const std::vector<davivived::Bytes>& excludedCredentialIDs,
                           const std::vector<davivived::VaultItem>& in);

    /// The relying-party identifier unchanged.
    static std::string suggestedName(std::string_view forRelyingParty);
};

}  // namespace vaultstore
