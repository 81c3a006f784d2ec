// The unlocker's server writes (the AutoFill plug-in's passkey saves), apart from its unlocks
// so that a program that only unlocks and reads (the browser host) links no network code.

#include "extension/ExtensionVaultUnlockerWriteState.hpp"
#include "vaultstore/extension/ExtensionUnlockError.hpp"
#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"
#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"
#include "vaultstore/session/VaultWriteService.hpp"
#include "vaultstore/storage/TwoFactorTokenStore.hpp"

#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/vault/SharedItemWrites.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vaultstore {

void ExtensionVaultUnlocker::savePasskey(const davivived::Passkey& passkey, std::optional<std::string_view> itemID,
                                         std::string_view name, const std::optional<SharedTarget>& organization) const {
    const auto snapshot = writeState_->snapshot();
    if (!snapshot || !snapshot->credential) throw PasskeyWriteError::noWriteCredential();

    const CachedVault cached = readCache();
    // What the organisations allow is refused here, before anything reaches the server.
    std::optional<davivived::RawCipherIndex> index;
    if (itemID) {
        index.emplace(davivived::RawCipher::index(cached.syncData));
        const auto found = index->find(*itemID);
        if (found != index->end() && !davivived::SharedItemWrites::canEdit(found->second.document()))
            throw PasskeyWriteError::readOnlyItem();
    } else if (organization) {
        // Only collections of that organisation the person may add to can receive it.
        if (!newItemDestination().accepts(*organization)) throw PasskeyWriteError::noCollection();
    } else if (newItemDestination().organizationOwnsNewItems()) {
        throw PasskeyWriteError::organizationRequired();
    }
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
    // A password grant of a two-step account needs a second step, which only the application
    // can ask the person for: without a remember token the server would challenge this grant
    // (and may mail a code nobody asked for), so the save is refused before it is sent. A
    // refresh grant is never asked for one.
    const TwoFactorTokenStore rememberTokens;
    const bool remembered = !rememberTokens.grantMembers(metadata.serverURL, metadata.email).empty();
    if (!snapshot->credential->isRefreshToken() && !remembered &&
        (metadata.twoStepLogin || (cached.metadata.twoStepLogin && cached.metadata.serverURL == metadata.serverURL &&
                                   cached.metadata.email == metadata.email)))
        throw PasskeyWriteError::secondStepNeeded();

    const auto extraHeaders = serverHeadersFor(serverHeaders_, metadata.serverURL);
    const VaultWriteService service(snapshot->metadata, *snapshot->credential, tokenStore, urlSession_,
                                    DeviceIdentifier(cache_.fileURL().parent_path()), extraHeaders);
    auto authentication = [&] {
        try {
            return service.authenticate();
        } catch (const davivived::ApiError& error) {
            // A remember token the server challenged is no longer honoured: it is not sent again.
            if (remembered && davivived::GrantAnswer::of(error) == davivived::GrantAnswer::Kind::twoFactorChallenge) {
                try {
                    rememberTokens.remove(metadata.serverURL, metadata.email);
                } catch (const std::exception&) {
                    // A keyring that fails keeps it; the next save is challenged again.
                }
            }
            throw;
        }
    }();

    std::optional<davivived::SecureString> refreshToken;
    if (authentication.refreshToken) refreshToken.emplace(std::string_view(*authentication.refreshToken));
    const auto online = davivived::VaultSession::resumed(
        metadata.serverURL, metadata.email, metadata.kdf, metadata.protectedUserKey, snapshot->userKey,
        authentication.accessToken, std::move(refreshToken), urlSession_, extraHeaders);
    writeState_->updateCredential(authentication.credential);

    std::optional<davivived::VaultSession::SaveResult> result;
    if (!itemID && !organization) {
        result.emplace(online.createWithPasskey(passkey, name));
    } else if (!itemID) {
        // A new login of an organisation goes under a fresh item key wrapped under its key, and
        // into the chosen collections (an item in none would never come back in a sync).
        const auto organizationKeys = davivived::VaultSession::openOrganizationKeys(cached.syncData, snapshot->userKey);
        result.emplace(online.createSharedWithPasskey(passkey, name, organization->organizationId,
                                                      organization->collectionIds, organizationKeys));
    } else {
        const auto found = index->find(*itemID);
        if (found == index->end()) throw PasskeyWriteError::itemNotFound();
        // A shared login's passkey goes under its own key, wrapped under its organisation's.
        const auto organizationKeys = davivived::VaultSession::openOrganizationKeys(cached.syncData, snapshot->userKey);
        result.emplace(online.addPasskey(passkey, found->second, organizationKeys));
    }

    // The server holds the passkey now; what follows only refreshes local copies. The
    // cache is rewritten only while it still belongs to the account this save unlocked:
    // after a log-out (no file) or a login to another account the rewrite would bring
    // back, or mix, an account's data.
    // The sync must open before it replaces the cache: one that does not (an account now in a
    // newer key format, say) would make every later offline unlock fail.
    std::vector<davivived::VaultItem> items;
    try {
        items = davivived::VaultSession::decryptItems(result->syncData, snapshot->userKey);
    } catch (const std::exception&) {
        return;  // nothing is kept or published from it; the application's next sync tells
    }
    try {
        cache_.saveIfOwnedBy(CachedVault{cached.metadata, result->syncData}, metadata);
    } catch (const std::exception&) {
        // The cache keeps its earlier content; the next sync of the application heals it.
    }
    try {
        identityPublisher_->replaceAllWhile(CredentialIdentityBuilder::descriptors(items),
                                            PasskeyIdentityBuilder::descriptors(items), whileOwned);
    } catch (const std::exception&) {
        // The earlier identities stay until the next publication.
    }
}

}  // namespace vaultstore
