#pragma once
// Opens the vault cache on demand for the AutoFill plug-in and the browser host, which
// never log in: with the master password, or with the user key the key store releases
// after the device-owner check. Keeps in memory, behind one mutex, what a later server
// write needs (write credential, user key, metadata); records fills; narrows logins to
// the hosts of a request; saves new passkeys to the server.
//
// Copies share one write state: what one copy unlocks, another can save with. The mutex
// is never held across file access, cryptography or the network.

#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/items/NewItemDestination.hpp"
#include "vaultstore/session/WriteCredential.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/KeyStore.hpp"
#include "vaultstore/storage/RefreshTokenStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/net/UrlSession.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class AuthContext;
}

namespace vaultstore {

class ExtensionVaultUnlocker {
public:
    /// `usageLog`: none = fills are not recorded. `tokenStore`: none = a stored-key unlock
    /// gives no write credential and a refresh token handed out during a passkey save is
    /// not kept.
    ExtensionVaultUnlocker(VaultCache cache, std::shared_ptr<KeyStore> keyStore, std::optional<UsageLog> usageLog,
                           std::optional<RefreshTokenStore> tokenStore,
                           std::shared_ptr<const davivived::UrlSession> urlSession,
                           std::shared_ptr<CredentialIdentityPublishing> identityPublisher);

    /// Where a passkey save finds the headers its server asks for; none = no headers.
    void setServerHeaders(ServerHeaderSource headers) { serverHeaders_ = std::move(headers); }

    /// Whether the folder holds an account to open: an entry exists at the cache's path and
    /// no log-out's mark stands. False once the folder's account is logged out.
    bool hasVault() const;
    std::optional<davivived::Instant> cacheSavedAt() const;
    /// Whether the key store holds a user key, asked without prompting (the store bounds
    /// its own wait). False when there is no key store or it cannot answer.
    bool hasStoredKey() const;

    /// Opens the cache with the master password and returns its items in server order.
    /// Throws ExtensionUnlockError::noVault, the cache's read or decoding error, or the
    /// key derivation's CryptoError (a wrong password is CryptoError::macMismatch). The
    /// derivation goes behind the calling thread's davivived::DerivationGate, if any: once
    /// that closes this throws davivived::DerivationAbandoned without waiting for it.
    std::vector<davivived::VaultItem> unlockWithPassword(std::string_view password) const;

    /// Opens the cache with the stored user key, read through `context` (possibly none).
    /// The refresh token becomes the write credential only when a context was given and a
    /// token store exists. Throws ExtensionUnlockError (noVault, noStoredKey), the key
    /// store's KeyStoreError, or the errors of decoding and decryption.
    std::vector<davivived::VaultItem> unlockWithStoredKey(platform::AuthContext* context) const;

    /// Whether `password` is the master password of the account the last unlock of this
    /// unlocker (or a copy) opened, of the cached account when none did: checked on the
    /// machine as confirmsMasterPassword does, with no network. Blocks for the derivation,
    /// behind the calling thread's davivived::DerivationGate, if any. Throws
    /// ExtensionUnlockError::noVault once the folder no longer holds the account (also when
    /// the log-out came during the derivation), and what the check throws.
    bool confirmMasterPassword(std::string_view password) const;

    /// Records a fill of `itemID` now in the usage log, when there is one. Never fails.
    void recordFill(std::string_view itemID) const;

    std::optional<WriteCredential> writeCredential() const;
    /// Where a new login can go, by what the last unlock said of the organisations; the
    /// personal vault only before an unlock and after clearSensitiveState().
    NewItemDestination newItemDestination() const;
    /// Drops the write credential, the user key, the metadata and what the unlock said of the
    /// organisations.
    void clearSensitiveState() const;

    /// The logins among `items` with a website related to one of `serviceHosts` (each
    /// only lower-cased), in list order; with no hosts every login.
    static std::vector<davivived::VaultItem> filter(const std::vector<davivived::VaultItem>& items,
                                                    const std::vector<std::string>& serviceHosts);

    /// Saves `passkey` into the login `itemID`, or as a new login called `name` when no id
    /// is given (in the personal vault, or created in the collections of `organization`
    /// through "api/ciphers/create" under a fresh item key), after one fresh token grant;
    /// then rewrites the cache and republishes the identities (their failures are not
    /// reported). Blocks on the network. Throws
    /// PasskeyWriteError::noWriteCredential before any I/O when no unlock left a
    /// credential; before any request PasskeyWriteError::readOnlyItem for a login its
    /// organisation lets the person only read, organizationRequired for a personal new login
    /// where an organisation owns new items, noCollection for an organisation without a
    /// collection; PasskeyWriteError::secondStepNeeded before any request when a password
    /// grant of an account marked two-step would be asked for a code (no remember token),
    /// ExtensionUnlockError::noVault, the grant's or the write's errors (a two-step challenge
    /// also forgets the remember token the grant sent), and PasskeyWriteError::itemNotFound
    /// (after the grant) for an id not in the cache.
    void savePasskey(const davivived::Passkey& passkey, std::optional<std::string_view> itemID, std::string_view name,
                     const std::optional<SharedTarget>& organization = std::nullopt) const;

    /// Seams for tests, process-wide; not for use outside tests.
    struct Testing {
        /// Runs `hook` in every password unlock from now on, on the deriving thread once
        /// the key derivation (the slow step) gave the user key; none = nothing runs.
        static void setDerivationHook(std::function<void()> hook);
    };

private:
    class WriteState;

    CachedVault readCache() const;
    /// Throws ExtensionUnlockError::noVault unless hasVault().
    void refuseUnlessVaultStands() const;

    VaultCache cache_;
    std::shared_ptr<KeyStore> keyStore_;
    std::optional<UsageLog> usageLog_;
    std::optional<RefreshTokenStore> tokenStore_;
    std::shared_ptr<const davivived::UrlSession> urlSession_;
    ServerHeaderSource serverHeaders_;
    std::shared_ptr<CredentialIdentityPublishing> identityPublisher_;
    std::shared_ptr<WriteState> writeState_;
};

}  // namespace vaultstore
