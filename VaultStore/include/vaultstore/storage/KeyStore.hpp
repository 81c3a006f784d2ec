#pragma once
// One stored secret byte string (the user key, the refresh token, a draft): store it,
// read it with or without an authentication context, remove it, and ask whether one is
// there without asking the user anything. Callers hold stores through this interface.

#include "davivived/core/Bytes.hpp"

#include <optional>

namespace platform {
class AuthContext;
}

namespace vaultstore {

class KeyStore {
public:
    virtual ~KeyStore() = default;

    /// Stores these bytes, replacing whatever was stored. Despite the name any byte string
    /// is accepted. Throws KeyStoreError.
    virtual void store(davivived::ByteView userKey) = 0;
    /// The stored bytes, or nothing when none are stored. Throws KeyStoreError.
    virtual std::optional<davivived::SecureBytes> retrieve() = 0;
    /// As retrieve(), using the given authentication context where the store can use one;
    /// a store that gates reading may evaluate the context itself (so it counts as
    /// evaluated afterwards). The default ignores the context. Throws KeyStoreError.
    virtual std::optional<davivived::SecureBytes> retrieve(platform::AuthContext* context) {
        static_cast<void>(context);
        return retrieve();
    }
    /// Deletes the stored bytes; no failure when none are stored. Throws KeyStoreError.
    virtual void remove() = 0;
    /// Whether bytes are stored, without prompting; never fails.
    virtual bool hasKey() const = 0;

protected:
    KeyStore() = default;
    KeyStore(const KeyStore&) = default;
    KeyStore& operator=(const KeyStore&) = default;
};

}  // namespace vaultstore
