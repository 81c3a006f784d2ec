#pragma once
// How the AutoFill identities reach the store that offers them before the plug-in runs. The
// session and the unlocker hold a publisher through this interface and never learn whether
// it writes anything.

#include "vaultstore/fill/CredentialDescriptor.hpp"
#include "vaultstore/fill/PasskeyDescriptor.hpp"

#include <functional>
#include <vector>

namespace vaultstore {

class CredentialIdentityPublishing {
public:
    virtual ~CredentialIdentityPublishing() = default;

    /// Makes the given identities the complete set of this provider's identities. Returns at
    /// once and reports nothing: the work, and any failure, happen later and reach nobody.
    virtual void replaceAll(std::vector<CredentialDescriptor> credentials, std::vector<PasskeyDescriptor> passkeys) = 0;

    /// Runs a publication when it may still happen (for example: under the vault folder's
    /// lock, while the cache still belongs to the account), and says whether it ran.
    using Guard = std::function<bool(const std::function<void()>& publish)>;
    /// `replaceAll`, with the identities put in place only through `guard`, at the moment
    /// they would replace the published ones: a publication the guard refuses changes
    /// nothing. Returns at once and reports nothing. By default the guard runs here and
    /// now around `replaceAll`.
    virtual void replaceAllWhile(std::vector<CredentialDescriptor> credentials, std::vector<PasskeyDescriptor> passkeys,
                                 const Guard& guard) {
        guard([&] { replaceAll(std::move(credentials), std::move(passkeys)); });
    }

    /// Removes every identity of this provider. Returns at once and reports nothing.
    virtual void removeAll() = 0;
    /// `removeAll`, returning only once the removal has run (for the last step of a log-out,
    /// which must not end before the identities are gone). Never on the interface thread. By
    /// default `removeAll`, for publishers whose removal is done when it returns.
    virtual void removeAllAndWait() { removeAll(); }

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
