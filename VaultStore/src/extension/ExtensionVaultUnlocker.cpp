#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "vaultstore/extension/ExtensionUnlockError.hpp"
#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"
#include "vaultstore/fill/ServiceHostFilter.hpp"
#include "vaultstore/session/VaultWriteService.hpp"

#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/crypto/ThreadState.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace vaultstore {

// What a later server write needs. Every operation is one short critical section that
// copies values in or out; nothing slow ever runs under the mutex.
class ExtensionVaultUnlocker::WriteState {
public:
    struct Snapshot {
        std::optional<WriteCredential> credential;
        davivived::SymmetricCryptoKey userKey;
        VaultMetadata metadata;
    };

    void set(std::optional<WriteCredential> credential, const davivived::SymmetricCryptoKey& userKey,
             VaultMetadata metadata) {
        const std::lock_guard guard(mutex_);
        credential_ = std::move(credential);
        userKey_ = userKey;
        metadata_ = std::move(metadata);
    }

    void clear() {
        // The key's bytes are wiped by its own storage when the last copy goes.
        std::optional<davivived::SymmetricCryptoKey> dropped;
        {
            const std::lock_guard guard(mutex_);
            credential_.reset();
            dropped = std::exchange(userKey_, std::nullopt);
            metadata_.reset();
        }
    }

    std::optional<WriteCredential> credential() const {
        const std::lock_guard guard(mutex_);
        return credential_;
    }

    void updateCredential(WriteCredential credential) {
        const std::lock_guard guard(mutex_);
        credential_ = std::move(credential);
    }

    std::optional<Snapshot> snapshot() const {
        const std::lock_guard guard(mutex_);
        if (!userKey_ || !metadata_) return std::nullopt;
        return Snapshot{credential_, *userKey_, *metadata_};
    }

private:
    mutable std::mutex mutex_;
    std::optional<WriteCredential> credential_;
    std::optional<davivived::SymmetricCryptoKey> userKey_;
    std::optional<VaultMetadata> metadata_;
};

ExtensionVaultUnlocker::ExtensionVaultUnlocker(VaultCache cache, std::shared_ptr<KeyStore> keyStore,
                                               std::optional<UsageLog> usageLog,
                                               std::optional<RefreshTokenStore> tokenStore,
                                               std::shared_ptr<const davivived::UrlSession> urlSession,
                                               std::shared_ptr<CredentialIdentityPublishing> identityPublisher)
    : cache_(std::move(cache)),
      keyStore_(std::move(keyStore)),
      usageLog_(std::move(usageLog)),
      tokenStore_(std::move(tokenStore)),
      urlSession_(std::move(urlSession)),
      identityPublisher_(std::move(identityPublisher)),
      writeState_(std::make_shared<WriteState>()) {}

bool ExtensionVaultUnlocker::hasVault() const {
    return cache_.hasCache();
}

std::optional<davivived::Instant> ExtensionVaultUnlocker::cacheSavedAt() const {
    return cache_.savedAt();
}

bool ExtensionVaultUnlocker::hasStoredKey() const {
    return keyStore_ && keyStore_->hasKey();
}

CachedVault ExtensionVaultUnlocker::readCache() const {
    auto cached = cache_.load();
    if (!cached) throw ExtensionUnlockError::noVault();
    return std::move(*cached);
}

std::vector<davivived::VaultItem> ExtensionVaultUnlocker::unlockWithPassword(std::string_view password) const {
    auto opened = cache_.open();
    if (!opened) throw ExtensionUnlockError::noVault();
    const VaultMetadata metadata = opened->metadata();

    // One derivation (the slow part of an unlock) serves the user key and the server hash.
    // It takes one core for a while, during which this thread decodes the sync body.
    std::optional<davivived::MasterKey> masterKey;
    std::optional<davivived::SymmetricCryptoKey> userKey;
    std::exception_ptr keyError;
    std::optional<davivived::Bytes> syncData;
    std::exception_ptr readError;
    {
        const std::jthread deriving([&] {
            try {
                masterKey.emplace(davivived::MasterKey::deriveWithEmail(password, metadata.email, metadata.kdf));
                userKey.emplace(masterKey->openProtectedUserKey(metadata.protectedUserKey));
            } catch (...) {
                keyError = std::current_exception();
            }
            davivived::crypto::releaseThreadState();
        });
        try {
            syncData.emplace(opened->syncData());
        } catch (...) {
            readError = std::current_exception();
        }
        opened.reset();  // the file's text is no longer needed
    }
    // A damaged file fails first, whatever the password, as when it was read before deriving.
    if (readError) std::rethrow_exception(readError);
    if (keyError) std::rethrow_exception(keyError);

    // The server hash lets a later passkey save authenticate; without it the unlock still
    // stands, only writes are refused.
    std::optional<WriteCredential> credential;
    try {
        credential = WriteCredential::passwordHash(masterKey->serverAuthHash(password));
    } catch (const std::exception&) {
        credential.reset();
    }

    writeState_->set(std::move(credential), *userKey, metadata);
    return davivived::VaultSession::decryptItems(*syncData, *userKey);
}

std::vector<davivived::VaultItem> ExtensionVaultUnlocker::unlockWithStoredKey(platform::AuthContext* context) const {
    CachedVault cached = readCache();
    const auto keyBytes = keyStore_->retrieve(context);
    if (!keyBytes) throw ExtensionUnlockError::noStoredKey();
    auto userKey = davivived::SymmetricCryptoKey::fromData(*keyBytes);

    // The refresh token is read only through a context the user already answered, so that
    // no second prompt appears; any failure just leaves the vault read-only.
    std::optional<WriteCredential> credential;
    if (context != nullptr && tokenStore_) {
        try {
            if (auto token = tokenStore_->retrieve(context)) credential = WriteCredential::refreshToken(*token);
        } catch (const std::exception&) {
            credential.reset();
        }
    }

    writeState_->set(std::move(credential), userKey, cached.metadata);
    return davivived::VaultSession::decryptItems(cached.syncData, userKey);
}

void ExtensionVaultUnlocker::recordFill(std::string_view itemID) const {
    if (!usageLog_) return;
    usageLog_->record(itemID, std::chrono::time_point_cast<UsageLog::Date::duration>(std::chrono::system_clock::now()));
}

std::optional<WriteCredential> ExtensionVaultUnlocker::writeCredential() const {
    return writeState_->credential();
}

void ExtensionVaultUnlocker::clearSensitiveState() const {
    writeState_->clear();
}

std::vector<davivived::VaultItem> ExtensionVaultUnlocker::filter(const std::vector<davivived::VaultItem>& items,
                                                                 const std::vector<std::string>& serviceHosts) {
    return ServiceHostFilter::filter(items, serviceHosts);
}

void ExtensionVaultUnlocker::savePasskey(const davivived::Passkey& passkey, std::optional<std::string_view> itemID,
                                         std::string_view name) const {
    const auto snapshot = writeState_->snapshot();
    if (!snapshot || !snapshot->credential) throw PasskeyWriteError::noWriteCredential();

    const CachedVault cached = readCache();
    // Everything this save writes locally (a rotated refresh token, the cache, the
    // identities) goes in only under the vault folder's lock while the cache still belongs
    // to the account it unlocked: a log-out in the application meanwhile is never undone,
    // nor an account's data mixed into another's after a new login.
    const VaultMetadata& metadata = snapshot->metadata;
    const auto whileOwned = [cache = cache_, metadata](const std::function<void()>& action) {
        return cache.whileOwnedBy(metadata, action);
    };
    std::optional<RefreshTokenStore> tokenStore;
    if (tokenStore_) tokenStore.emplace(tokenStore_->guardedBy(whileOwned));
    const VaultWriteService service(snapshot->metadata, *snapshot->credential, tokenStore, urlSession_);
    auto authentication = service.authenticate();

    std::optional<std::string> refreshToken;
    if (authentication.refreshToken) refreshToken.emplace(std::string_view(*authentication.refreshToken));
    const auto online = davivived::VaultSession::resumed(
        metadata.serverURL, metadata.email, metadata.kdf, metadata.protectedUserKey, snapshot->userKey,
        authentication.accessToken, std::move(refreshToken), urlSession_);
    writeState_->updateCredential(authentication.credential);

    std::optional<davivived::VaultSession::SaveResult> result;
    if (!itemID) {
        result.emplace(online.createWithPasskey(passkey, name));
    } else {
        const auto index = davivived::RawCipher::index(cached.syncData);
        const auto found = index.find(*itemID);
        if (found == index.end()) throw PasskeyWriteError::itemNotFound();
        result.emplace(online.addPasskey(passkey, found->second));
    }

    // The server holds the passkey now; what follows only refreshes local copies. The
    // cache is rewritten only while it still belongs to the account this save unlocked:
    // after a log-out (no file) or a login to another account the rewrite would bring
    // back, or mix, an account's data.
    try {
        cache_.saveIfOwnedBy(CachedVault{cached.metadata, result->syncData}, metadata);
    } catch (const std::exception&) {
        // The cache keeps its earlier content; the next sync of the application heals it.
    }

    try {
        const auto items = davivived::VaultSession::decryptItems(result->syncData, snapshot->userKey);
        identityPublisher_->replaceAllWhile(CredentialIdentityBuilder::descriptors(items),
                                            PasskeyIdentityBuilder::descriptors(items), whileOwned);
    } catch (const std::exception&) {
        // Nothing is published from a sync that does not decrypt.
    }
}

}  // namespace vaultstore
