#pragma once
// How the AutoFill identities reach the store that offers them before the plug-in runs. The
// session and the unlocker hold a publisher through this interface and never learn whether
// it writes anything.

#include "vaultstore/fill/CredentialDescriptor.hpp"
#include "vaultstore/fill/PasskeyDescriptor.hpp"

#include <vector>

namespace vaultstore {

class CredentialIdentityPublishing {
public:
    virtual ~CredentialIdentityPublishing() = default;

    /// Makes the given identities the complete set of this provider's identities. Returns at
    /// once and reports nothing: the work, and any failure, happen later and reach nobody.
    virtual void replaceAll(std::vector<CredentialDescriptor> credentials, std::vector<PasskeyDescriptor> passkeys) = 0;

    /// Removes every identity of this provider. Returns at once and reports nothing.
    virtual void removeAll() = 0;

protected:
    CredentialIdentityPublishing() = default;
    CredentialIdentityPublishing(const CredentialIdentityPublishing&) = default;
    CredentialIdentityPublishing& operator=(const CredentialIdentityPublishing&) = default;
};

/// The publisher of a program that must never touch the identity store (the browser host).
class NoOpCredentialIdentityPublisher final : public CredentialIdentityPublishing {
public:
    NoOpCredentialIdentityPublisher() = default;
    void replaceAll(std::vector<CredentialDescriptor>, std::vector<PasskeyDescriptor>) override {}
    void removeAll() override {}
};

}  // namespace vaultstore
