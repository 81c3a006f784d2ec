// The writes of a session that reach shared items: under the item's key wrapped under its
// organisation's key, then the fresh sync.

#include "davivived/vault/VaultSession.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/vault/CipherWriter.hpp"
#include "davivived/vault/SharedItemWrites.hpp"
#include "vault/VaultDecryption.hpp"

#include <chrono>
#include <stdexcept>

namespace davivived {
namespace {

// Truncates toward the past to whole milliseconds, so 12.3456 s becomes 12.345 s.
Instant currentTime() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The item key of a raw cipher: its own key opened under the wrapping key, else the wrapping key.
SymmetricCryptoKey itemKeyOf(const RawCipher& raw, const SymmetricCryptoKey& wrappingKey) {
    const std::optional<std::string> wrapped = raw.wrappedKey();
    if (!wrapped) return wrappingKey;
    // Opened only when authenticated. A wrapped key that does not authenticate throws here instead
    // of yielding a key.
    return SymmetricCryptoKey::fromData(EncString::decryptText(*wrapped, wrappingKey, /*authenticatedOnly=*/true));
}

// The answer of a write decrypted under its organisation's key when it is shared, else the
// user key; no folder or organisation name (the fresh sync has them).
VaultSession::SaveResult finishSharedWrite(const VaultApiClient& client, const SymmetricCryptoKey& userKey,
                                           const OrganizationKeys& keys, std::string_view accessToken,
                                           const CipherResponse& answer) {
    // The map is empty and shared by every call, so the returned item carries no folder name.
    static const FolderNameMap noFolders;
    const SymmetricCryptoKey* key = &userKey;
    // A cipher with a non-empty organisation id is encrypted under that organisation's key, so the
    // user key cannot open it.
    if (belongsToOrganisation(answer)) {
        key = keys.find(*answer.organizationId);
        // The write has already reached the server at this point. Failing here skips the sync
        // below.
        if (key == nullptr) throw CryptoError::invalidEncString("organisation key not available");
    }
    // Decryption runs before the sync request, so a failure here skips the extra round trip.
    VaultItem item = decryptCipher(answer, *key, noFolders);
    // Fetched after the write, so the body reflects the change just made.
    Bytes syncData = client.syncRawData(accessToken);
    return VaultSession::SaveResult{.item = std::move(item), .syncData = std::move(syncData)};
}

}  // namespace

VaultSession::SaveResult VaultSession::update(const ItemDraft& draft, const RawCipher& raw,
                                              const OrganizationKeys& organizationKeys, bool keepConcealed) const {
    // Picks the key that wraps this item's key: the user key, or its organisation's key from
    // organizationKeys.
    const SymmetricCryptoKey& wrapping = SharedItemWrites::wrappingKey(raw.document(), userKey_, organizationKeys);
    // Computed before any request, so an item key that does not open throws before the server is
    // contacted. It is only read when keepConcealed is set.
    const SymmetricCryptoKey itemKey = itemKeyOf(raw, wrapping);
    // CipherWriter opens the item key under the key it is given: the wrapping key.
    Document document = CipherWriter::update(draft, raw, wrapping, currentTime()).document();
    // Concealed members are checked against the stored record under the item key, since that key
    // encrypts the item's members.
    if (keepConcealed) SharedItemWrites::keepConcealedMembers(document, raw.document(), itemKey);
    // The whole rewritten document replaces the cipher on the server.
    const CipherResponse answer = client_.updateCipher(raw.id(), CipherWriteBody(std::move(document)), accessToken());
    return finishSharedWrite(client_, userKey_, organizationKeys, accessToken(), answer);
}

// Both checks below run before anything is encrypted or sent. An empty collection list fails with
// invalid_argument, and an unknown organisation fails with CryptoError.
VaultSession::SaveResult VaultSession::createShared(const ItemDraft& draft, std::string_view organizationId,
                                                    const std::vector<std::string>& collectionIds,
                                                    const OrganizationKeys& organizationKeys) const {
    // An item in no collection is stored where no sync returns it.
    if (collectionIds.empty()) throw std::invalid_argument("a shared item needs at least one collection");
    const SymmetricCryptoKey* organizationKey = organizationKeys.find(organizationId);
    if (organizationKey == nullptr) throw CryptoError::invalidEncString("organisation key not available");
    // The new item is encrypted under the organisation's key, not the user key, so every member of
    // the organisation with that key can open it.
    const CipherWriteBody body = SharedItemWrites::create(draft, organizationId, *organizationKey);
    const CipherResponse answer = client_.createSharedCipher(body, collectionIds, accessToken());
    return finishSharedWrite(client_, userKey_, organizationKeys, accessToken(), answer);
}

// Same checks and order as createShared. The only difference is that the body holds a passkey item
// named `name` instead of a draft.
VaultSession::SaveResult VaultSession::createSharedWithPasskey(const Passkey& passkey, std::string_view name,
                                                               std::string_view organizationId,
                                                               const std::vector<std::string>& collectionIds,
                                                               const OrganizationKeys& organizationKeys) const {
    if (collectionIds.empty()) throw std::invalid_argument("a shared item needs at least one collection");
    const SymmetricCryptoKey* organizationKey = organizationKeys.find(organizationId);
    if (organizationKey == nullptr) throw CryptoError::invalidEncString("organisation key not available");
    const CipherWriteBody body = SharedItemWrites::createWithPasskey(passkey, name, organizationId, *organizationKey);
    const CipherResponse answer = client_.createSharedCipher(body, collectionIds, accessToken());
    return finishSharedWrite(client_, userKey_, organizationKeys, accessToken(), answer);
}

// Only the folder and favourite flag travel, with nothing encrypted. organizationKeys serves
// solely to decrypt the server's answer. A nullopt folderId is passed through as it stands.
VaultSession::SaveResult VaultSession::updatePartial(const RawCipher& raw, const std::optional<std::string>& folderId,
                                                     bool favorite, const OrganizationKeys& organizationKeys) const {
    const CipherResponse answer = client_.updateCipherPartial(raw.id(), folderId, favorite, accessToken());
    return finishSharedWrite(client_, userKey_, organizationKeys, accessToken(), answer);
}

VaultSession::SaveResult VaultSession::setArchived(const RawCipher& raw, bool archived,
                                                   const OrganizationKeys& organizationKeys) const {
    // Chooses between the two endpoints. Either way the answer is the updated cipher, decrypted
    // like any other write.
    const CipherResponse answer =
        archived ? client_.archiveCipher(raw.id(), accessToken()) : client_.unarchiveCipher(raw.id(), accessToken());
    return finishSharedWrite(client_, userKey_, organizationKeys, accessToken(), answer);
}

VaultSession::SaveResult VaultSession::addPasskey(const Passkey& passkey, const RawCipher& raw,
                                                  const OrganizationKeys& organizationKeys) const {
    // Unlike update, concealed members are not carried over. The writer receives the wrapping key
    // and builds the body from the stored record plus the passkey.
    const SymmetricCryptoKey& wrapping = SharedItemWrites::wrappingKey(raw.document(), userKey_, organizationKeys);
    const CipherWriteBody body = CipherWriter::addPasskey(passkey, raw, wrapping);
    const CipherResponse answer = client_.updateCipher(raw.id(), body, accessToken());
    return finishSharedWrite(client_, userKey_, organizationKeys, accessToken(), answer);
}

}  // namespace davivived
