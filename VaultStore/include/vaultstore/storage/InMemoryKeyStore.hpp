#pragma once
// A key store that keeps its bytes in process memory (wiped when replaced or dropped),
// for tests and for callers that must not touch the keyring. None of its operations fails.

#include "vaultstore/storage/KeyStore.hpp"

#include <mutex>

namespace vaultstore {

class InMemoryKeyStore final : public KeyStore {
public:
    InMemoryKeyStore() = default;
    InMemoryKeyStore(const InMemoryKeyStore&) = delete;
    InMemoryKeyStore& operator=(const InMemoryKeyStore&) = delete;

    using KeyStore::retrieve;
    void store(davivived::ByteView userKey) override;
    std::optional<davivived::SecureBytes> retrieve() override;
    void remove() override;
    bool hasKey() const override;

private:
    mutable std::mutex lock_;
    std::optional<davivived::SecureBytes> key_;
};

}  // namespace vaultstore
