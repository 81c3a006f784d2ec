#pragma once
// Turns the decrypted items into the password (and one-time-code) identities of the AutoFill store.

#include "davivived/model/VaultItem.hpp"
#include "vaultstore/fill/CredentialDescriptor.hpp"

#include <vector>

namespace vaultstore {

class CredentialIdentityBuilder final {
public:
    CredentialIdentityBuilder() = delete;

    /// One descriptor per login and website host, in item order and then website order.
    /// Logins without a user name (absent or empty; spaces count as a name) give none, and
    /// websites without a host by the host rule are passed over. A record identifier is
    /// emitted once per call: two websites of one login with the same host give one
    /// descriptor. Never throws for any item content.
    static std::vector<CredentialDescriptor> descriptors(const std::vector<davivived::VaultItem>& from);
};

}  // namespace vaultstore
