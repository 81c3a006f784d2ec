#pragma once
// A publisher of AutoFill identities that records every call, for tests of the components
// that publish (the session, the unlocker). Safe to call from any thread.

#include "vaultstore/fill/CredentialIdentityPublishing.hpp"

#include <mutex>
#include <vector>

namespace corvanta::testing {

class RecordingIdentityPublisher final : public vaultstore::CredentialIdentityPublishing {
public:
    struct Call {
        enum class Kind { replaceAll, removeAll };
        Kind kind;
        std::vector<vaultstore::CredentialDescriptor> credentials{};
        std::vector<vaultstore::PasskeyDescriptor> passkeys{};
        friend bool operator==(const Call&, const Call&) = default;
    };

    void replaceAll(std::vector<vaultstore::CredentialDescriptor> credentials,
                    std::vector<vaultstore::PasskeyDescriptor> passkeys) override {
        const std::lock_guard lock(mutex_);
        calls_.push_back(Call{Call::Kind::replaceAll, std::move(credentials), std::move(passkeys)});
    }

    void removeAll() override {
        const std::lock_guard lock(mutex_);
        calls_.push_back(Call{Call::Kind::removeAll});
    }

    std::vector<Call> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace corvanta::testing
