#pragma once
// The token a server gives a device that asked to be remembered at a two-step login. With
// it, a later password grant for the same account on the same server skips the second
// step. It lives in the freedesktop Secret Service only, never in a file, under the service
// of the other items, account "twoFactorRemember", with attributes for the server address
// (as the vault cache stores it) and the normalised e-mail, so accounts and servers never
// share one.
//
// It is read without the device owner's check: without the master password it is worth
// nothing, and a login must never ask for the system password. A log-out leaves it: the
// person asked the server to remember this device, and it holds nothing of the vault.
//
// Every password grant of every program sends it when there is one (grantMembers). A
// keyring that cannot be reached counts as holding none; the grant then asks for a code.

#include "davivived/core/Bytes.hpp"
#include "davivived/net/GrantMembers.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

class TwoFactorTokenStore {
public:
    /// The store under the service of every other item.
    TwoFactorTokenStore();
    /// The store under `service` (tests keep theirs apart).
    explicit TwoFactorTokenStore(std::string service);

    static constexpr std::string_view account = "twoFactorRemember";

    /// The token for this server and account. Throws KeyStoreError when the keyring fails.
    std::optional<davivived::SecureString> retrieve(std::string_view serverURL, std::string_view email) const;
    /// Keeps `token`, replacing an earlier one. Throws KeyStoreError.
    void store(std::string_view serverURL, std::string_view email, std::string_view token) const;
    /// Forgets the token (none is not an error). Throws KeyStoreError.
    void remove(std::string_view serverURL, std::string_view email) const;

    /// The members a password grant adds to send the stored token ("twoFactorToken",
    /// "twoFactorProvider" = "5", "twoFactorRemember" = "0"); none when no token is stored or
    /// the keyring cannot be read. Never throws.
    davivived::GrantMembers grantMembers(std::string_view serverURL, std::string_view email) const;

private:
    std::string service_;
};

}  // namespace vaultstore
