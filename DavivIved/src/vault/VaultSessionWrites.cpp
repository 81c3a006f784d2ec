// The writes of a session: one request that changes one item, then the fresh sync.

#include "davivived/vault/VaultSession.hpp"

#include "davivived/vault/CipherWriter.hpp"
#include "vault/VaultDecryption.hpp"

#include <chrono>

namespace davivived {
namespace {

// The answer of a write, decrypted like a synced cipher but without folder names. No
// cipher is passed over here: a deleted date is ignored, and a type outside 1...4 fails.
VaultSession::SaveResult finishWrite(const VaultApiClient& client, const SymmetricCryptoKey& userKey,
                                     std::string_view accessToken, const CipherResponse& answer) {
    static const FolderNameMap noFolders;
    VaultItem item = decryptCipher(answer, userKey, noFolders);
    Bytes syncData = client.syncRawData(accessToken);
    return VaultSession::SaveResult{.item = std::move(item), .syncData = std::move(syncData)};
}

Instant currentTime() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

VaultSession::SaveResult VaultSession::create(const ItemDraft& draft) const {
    const CipherWriteBody body = CipherWriter::create(draft, userKey_);
    const CipherResponse answer = client_.createCipher(body, accessToken());
    return finishWrite(client_, userKey_, accessToken(), answer);
}

VaultSession::SaveResult VaultSession::update(const ItemDraft& draft, const RawCipher& raw) const {
    const CipherWriteBody body = CipherWriter::update(draft, raw, userKey_, currentTime());
    const CipherResponse answer = client_.updateCipher(raw.id(), body, accessToken());
    return finishWrite(client_, userKey_, accessToken(), answer);
}

Bytes VaultSession::softDelete(std::string_view id) const {
    client_.softDeleteCipher(id, accessToken());
    return client_.syncRawData(accessToken());
}

VaultSession::SaveResult VaultSession::addPasskey(const Passkey& passkey, const RawCipher& raw) const {
    const CipherWriteBody body = CipherWriter::addPasskey(passkey, raw, userKey_);
    const CipherResponse answer = client_.updateCipher(raw.id(), body, accessToken());
    return finishWrite(client_, userKey_, accessToken(), answer);
}

VaultSession::SaveResult VaultSession::createWithPasskey(const Passkey& passkey, std::string_view name) const {
    const CipherWriteBody body = CipherWriter::createWithPasskey(passkey, name, userKey_);
    const CipherResponse answer = client_.createCipher(body, accessToken());
    return finishWrite(client_, userKey_, accessToken(), answer);
}

}  // namespace davivived
