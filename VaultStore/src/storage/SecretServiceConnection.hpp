#pragma once
// A proxy of our own on the freedesktop Secret Service of the session bus, for one
// key-store operation. It deliberately avoids libsecret's process-wide shared service,
// which would keep a proxy bound to whatever bus the process met first; it runs on a
// private main context, so that an operation can be bounded in time and cancelled (a
// D-Bus activated keyring can keep a caller waiting for many seconds); and it keeps the
// process alive when the session bus goes away.
//
// Failures are reported as KeyStoreError status codes (see KeyStoreError.hpp).

#include "davivived/core/Bytes.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vaultstore::detail {

/// The attributes that name one item; the schema is named after the service.
struct SecretAttributes {
    std::string schemaName;
    std::map<std::string, std::string> values;
};

/// What a search found about the first matching item.
struct SecretLookup {
    bool found = false;
    bool locked = false;
    /// The item's bytes, when asked for and the item was unlocked.
    std::optional<davivived::SecureBytes> secret;
};

class SecretServiceConnection {
public:
    /// Connects and opens the service. With a time limit, every later call of this object
    /// is bounded by the same deadline and then fails with KeyStoreError::notAvailable.
    /// Throws KeyStoreError (notAvailable when there is no bus or no connection).
    explicit SecretServiceConnection(std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
    ~SecretServiceConnection();
    SecretServiceConnection(const SecretServiceConnection&) = delete;
    SecretServiceConnection& operator=(const SecretServiceConnection&) = delete;

    /// Finds the first item with these attributes. `unlock` lets the service ask the user
    /// to unlock a locked collection; `loadSecret` also reads its bytes. Throws KeyStoreError.
    SecretLookup search(const SecretAttributes& attributes, bool unlock, bool loadSecret);
    /// Stores `bytes` under these attributes in the default collection, replacing an item
    /// with the same attributes. Throws KeyStoreError.
    void store(const SecretAttributes& attributes, const std::string& label, davivived::ByteView bytes);
    /// Deletes every item with these attributes; none is not an error. Throws KeyStoreError.
    void clear(const SecretAttributes& attributes);
    /// Locks the default collection (for tests of the locked case). Throws KeyStoreError.
    void lockDefaultCollection();
    /// The attribute names and values of every item with these attributes (for tests).
    std::map<std::string, std::string> attributesOfFirst(const SecretAttributes& attributes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vaultstore::detail
