#pragma once
// A key store over memory whose store, read or removal fails as a test says: with a keyring
// status (a KeyStoreError), or with an error that is no key store's. Every call that is not
// told to fail works as the in-memory store does.

#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace corvanta::testing {

class FailingKeyStore final : public vaultstore::KeyStore {
public:
    /// How a call fails: with the keyring's `status`, or, without one, with an error that is
    /// no key store's.
    struct Failure {
        std::optional<std::int32_t> status;
    };
    static Failure status(std::int32_t code) { return {code}; }
    static Failure otherError() { return {}; }

    /// The failure of each kind of call; none = it works.
    std::optional<Failure> failStore;
    std::optional<Failure> failRetrieve;
    std::optional<Failure> failRemove;
    /// How many removals were asked, the failed ones included.
    int removals = 0;

    using vaultstore::KeyStore::retrieve;
    void store(davivived::ByteView bytes) override {
        fail(failStore);
        memory_.store(bytes);
    }
    std::optional<davivived::SecureBytes> retrieve() override {
        fail(failRetrieve);
        return memory_.retrieve();
    }
    void remove() override {
        ++removals;
        fail(failRemove);
        memory_.remove();
    }
    bool hasKey() const override { return memory_.hasKey(); }

private:
    static void fail(const std::optional<Failure>& failure) {
        if (!failure) return;
        if (failure->status) throw vaultstore::KeyStoreError::unexpectedStatus(*failure->status);
        throw std::runtime_error("the store went away");
    }

    vaultstore::InMemoryKeyStore memory_;
};

}  // namespace corvanta::testing
