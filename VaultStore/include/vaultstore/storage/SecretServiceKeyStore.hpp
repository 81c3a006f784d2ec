#pragma once
// One secret in the freedesktop Secret Service (gnome-keyring, KeePassXC, KWallet's
// bridge), named by the attributes "service", "account" and, when there is one,
// "accessGroup", under a schema named after the service. The item lives in the default
// collection; the keyring encrypts it at rest. Nothing ever falls back to a plain file:
// without a Secret Service every operation that needs one fails with its code.
//
// The biometric gate: the Secret Service has no per-item access control, so when
// `requireBiometry` is set this store enforces it itself. A read returns the secret only
// with an authentication context that an Authenticator has evaluated (under either
// policy). Given no context, or one not yet evaluated, the store asks its authenticator,
// as the system would raise its prompt; a context it had to evaluate counts as evaluated
// from then on, so the next read with the same context does not prompt again. An absent
// item is reported without a prompt.
//
// Status codes of the thrown KeyStoreError: see KeyStoreError.hpp. Gate refusals map
// to: prompt dismissed -128, authentication failed or no authenticator -25293, a context
// that forbids prompts -25308.

#include "vaultstore/storage/KeyStore.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Authenticator;
}

namespace vaultstore {

class SecretServiceKeyStore final : public KeyStore {
public:
    /// `useDataProtectionKeychain` has no counterpart in the Secret Service and is only kept.
    /// `authenticator` guards reads when `requireBiometry` is set; without one such reads fail.
    SecretServiceKeyStore(std::string service, std::optional<std::string> accessGroup, bool requireBiometry,
                          std::string account, bool useDataProtectionKeychain,
                          std::shared_ptr<platform::Authenticator> authenticator);

    /// The longest hasKey waits for the Secret Service before it answers "absent".
    static constexpr std::chrono::milliseconds hasKeyTimeLimit{250};
    /// The reason the gate's prompt shows.
    static constexpr const char* promptReason = "Unlock your vault";

    const std::string& service() const noexcept { return service_; }
    const std::optional<std::string>& accessGroup() const noexcept { return accessGroup_; }
    bool requireBiometry() const noexcept { return requireBiometry_; }
    const std::string& account() const noexcept { return account_; }
    bool useDataProtectionKeychain() const noexcept { return useDataProtectionKeychain_; }

    /// Replaces the item whole in one step (the Secret Service's replace), so that a reader
    /// in another process sees the old bytes or the new ones, never no item.
    void store(davivived::ByteView userKey) override;
    /// Same as retrieve(nullptr).
    std::optional<davivived::SecureBytes> retrieve() override;
    std::optional<davivived::SecureBytes> retrieve(platform::AuthContext* context) override;
    void remove() override;
    /// True for an item that exists, locked or not; false for none and for every failure,
    /// including a Secret Service that does not answer within hasKeyTimeLimit. Never prompts.
    bool hasKey() const override;

private:
    void passGate(platform::AuthContext* context) const;

    std::string service_;
    std::optional<std::string> accessGroup_;
    bool requireBiometry_;
    std::string account_;
    bool useDataProtectionKeychain_;
    std::shared_ptr<platform::Authenticator> authenticator_;
};

}  // namespace vaultstore
