#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "extension/ExtensionVaultUnlockerWriteState.hpp"
#include "vaultstore/extension/ExtensionUnlockError.hpp"
#include "vaultstore/fill/ServiceHostFilter.hpp"
#include "vaultstore/session/MasterPasswordCheck.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include "davivived/crypto/DerivationGate.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/crypto/ThreadState.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vaultstore {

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

namespace {

std::mutex derivationHookMutex;
std::shared_ptr<const std::function<void()>> derivationHook;

void derivationOver() {
    std::shared_ptr<const std::function<void()>> hook;
    {
        const std::lock_guard guard(derivationHookMutex);
        hook = derivationHook;
    }
    if (hook) (*hook)();
}

}  // namespace

bool ExtensionVaultUnlocker::hasVault() const {
    // A log-out's mark counts though its removals may not have run yet: "vault.json" is then
    // nobody's to open.
    return cache_.hasCache() && !LogoutMark(cache_.fileURL().parent_path()).stands();
}

std::optional<davivived::Instant> ExtensionVaultUnlocker::cacheSavedAt() const {
    return cache_.savedAt();
}

bool ExtensionVaultUnlocker::hasStoredKey() const {
    return keyStore_ && keyStore_->hasKey();
}

CachedVault ExtensionVaultUnlocker::readCache() const {
    // Asked again once read: a log-out may have come while the file was read.
    refuseUnlessVaultStands();
    auto cached = cache_.load();
    if (!cached) throw ExtensionUnlockError::noVault();
    refuseUnlessVaultStands();
    return std::move(*cached);
}

void ExtensionVaultUnlocker::refuseUnlessVaultStands() const {
    if (!hasVault()) throw ExtensionUnlockError::noVault();
}

std::vector<davivived::VaultItem> ExtensionVaultUnlocker::unlockWithPassword(std::string_view password) const {
    refuseUnlessVaultStands();
    auto opened = cache_.open();
    if (!opened) throw ExtensionUnlockError::noVault();
    refuseUnlessVaultStands();
    const VaultMetadata metadata = opened->metadata();

    // One derivation (the slow part of an unlock) serves the user key and the server hash.
    // It takes one core for a while, during which this thread decodes the sync body.
    std::optional<davivived::MasterKey> masterKey;
    std::optional<davivived::SymmetricCryptoKey> userKey;
    std::exception_ptr keyError;
    std::optional<davivived::Bytes> syncData;
    std::exception_ptr readError;
    {
        // Behind the calling thread's derivation gate, if it has one: a program that ends
        // closes it, and waits neither here nor at its end for the derivation.
        const std::jthread deriving([&, gate = davivived::DerivationGate::current()] {
            const davivived::DerivationGate::Scope scope(gate);
            try {
                masterKey.emplace(davivived::MasterKey::deriveWithEmail(password, metadata.email, metadata.kdf));
                userKey.emplace(masterKey->openProtectedUserKey(metadata.protectedUserKey));
                derivationOver();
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

    // The derivation took a while: a log-out that came meanwhile (its mark may already be
    // gone again, with "vault.json") leaves nothing to open.
    refuseUnlessVaultStands();
    // Kept only once the vault opened: one that does not (an account in a newer key format
    // among others) leaves no key and no credential for a write behind.
    auto vault = davivived::VaultSession::decryptVault(*syncData, *userKey);
    refuseUnlessVaultStands();
    writeState_->set(std::move(credential), *userKey, metadata, std::move(vault.sharing));
    return std::move(vault.items);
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

    // The key store may have waited long for the device owner: a log-out that came
    // meanwhile (its mark may already be gone again, with "vault.json") leaves nothing to open.
    refuseUnlessVaultStands();
    auto vault = davivived::VaultSession::decryptVault(cached.syncData, userKey);
    refuseUnlessVaultStands();
    writeState_->set(std::move(credential), userKey, cached.metadata, std::move(vault.sharing));
    return std::move(vault.items);
}

bool ExtensionVaultUnlocker::confirmMasterPassword(std::string_view password) const {
    // The account whose items were opened answers, not one a later login may have cached.
    std::optional<VaultMetadata> metadata = writeState_->metadata();
    if (!metadata) {
        refuseUnlessVaultStands();
        auto opened = cache_.open();
        if (!opened) throw ExtensionUnlockError::noVault();
        metadata = opened->metadata();
    }
    refuseUnlessVaultStands();
    const bool confirmed = confirmsMasterPassword(*metadata, password);
    // A log-out that came during the derivation leaves nothing to confirm for.
    refuseUnlessVaultStands();
    return confirmed;
}

void ExtensionVaultUnlocker::recordFill(std::string_view itemID) const {
    if (!usageLog_) return;
    usageLog_->record(itemID, std::chrono::time_point_cast<UsageLog::Date::duration>(std::chrono::system_clock::now()));
}

NewItemDestination ExtensionVaultUnlocker::newItemDestination() const {
    return NewItemDestination(writeState_->sharing());
}

std::optional<WriteCredential> ExtensionVaultUnlocker::writeCredential() const {
    return writeState_->credential();
}

void ExtensionVaultUnlocker::clearSensitiveState() const {
    writeState_->clear();
}

void ExtensionVaultUnlocker::Testing::setDerivationHook(std::function<void()> hook) {
    auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    const std::lock_guard guard(derivationHookMutex);
    derivationHook = std::move(shared);
}

std::vector<davivived::VaultItem> ExtensionVaultUnlocker::filter(const std::vector<davivived::VaultItem>& items,
                                                                 const std::vector<std::string>& serviceHosts) {
    return ServiceHostFilter::filter(items, serviceHosts);
}

}  // namespace vaultstore
