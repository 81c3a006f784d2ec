// The offline half of a session: unlocking and decrypting a cached body. Apart from the
// sessions' server exchanges so that a program that only unlocks and reads (the browser
// host) links no network code.

#include "davivived/vault/VaultSession.hpp"

#include "davivived/crypto/MasterKey.hpp"
#include "vault/VaultDecryption.hpp"

#include <optional>
#include <utility>

namespace davivived {

// ----- Unlocking and decryption --------------------------------------------------------------

SymmetricCryptoKey VaultSession::unlockUserKey(std::string_view password, std::string_view email, const KdfConfig& kdf,
                                               std::string_view protectedUserKey) {
    // Derives the master key from password and email under the KDF settings. This derivation is
    // the slow step that decryptSyncTextOnceOpened overlaps with reading the body.
    const MasterKey masterKey = MasterKey::deriveWithEmail(password, email, kdf);
    return masterKey.openProtectedUserKey(protectedUserKey);
}

VaultSession::UnlockedVault VaultSession::unlockVault(std::string_view password, std::string_view email,
                                                      const KdfConfig& kdf, std::string_view protectedUserKey,
                                                      const std::function<ByteView()>& readSyncData, unsigned threads) {
    // Empty until the openKey callback runs. It lives in this frame, so the reference the callback
    // returns stays valid for the whole call.
    std::optional<SymmetricCryptoKey> userKey;
    // readSyncData may run on a second thread while the key is derived. The bytes it returns must
    // stay valid until this call returns.
    DecryptedVault vault =
        decryptSyncTextOnceOpened([&readSyncData] { return asText(readSyncData()); },
                                  [&]() -> const SymmetricCryptoKey& {
                                      return userKey.emplace(unlockUserKey(password, email, kdf, protectedUserKey));
                                  },
                                  threads);
    // The call returns normally only after openKey has succeeded, so userKey is filled when it is
    // dereferenced here.
    return {*userKey, std::move(vault)};
}

VaultSession::UnlockedVault VaultSession::unlockVault(std::string_view password, std::string_view email,
                                                      const KdfConfig& kdf, std::string_view protectedUserKey,
                                                      ByteView syncData, unsigned threads) {
    // The lambda captures only the view. The caller's bytes must outlive the call, because
    // decryption reads from them.
    return unlockVault(
        password, email, kdf, protectedUserKey, [syncData] { return syncData; }, threads);
}

DecryptedVault VaultSession::decryptVaultOnceOpened(const std::function<ByteView()>& readSyncData,
                                                    const std::function<const SymmetricCryptoKey&()>& openKey,
                                                    std::vector<RecordDigest>& digests,
                                                    std::vector<std::string_view>* records, unsigned threads) {
    // Unlike unlockVault, the caller supplies the key step, so it decides what derivation or
    // lookup happens there. digests is always filled; records only when non-null.
    return decryptSyncTextOnceOpened([&readSyncData] { return asText(readSyncData()); }, openKey, threads, &digests,
                                     records);
}

DecryptedVault VaultSession::decryptVault(const SyncResponse& response, const SymmetricCryptoKey& userKey) {
    return decryptSyncResponse(response, userKey);
}

DecryptedVault VaultSession::decryptVault(ByteView syncData, const SymmetricCryptoKey& userKey) {
    // Zero threads means every core the process may run on.
    return decryptVault(syncData, userKey, 0);
}

DecryptedVault VaultSession::decryptVault(ByteView syncData, const SymmetricCryptoKey& userKey, unsigned threads) {
    // With no earlier items and no digest output, every record is decrypted afresh.
    return decryptSyncText(asText(syncData), userKey, threads);
}

DecryptedVault VaultSession::decryptVault(ByteView syncData, const SymmetricCryptoKey& userKey,
                                          const ReusableItems* earlier, std::vector<RecordDigest>& digests,
                                          std::vector<std::string_view>* records) {
    // Records whose text matches an item in earlier (made under this key) are taken over instead
    // of decrypted again. digests stays empty when the body had to be read as one tree.
    return decryptSyncText(asText(syncData), userKey, 0, earlier, &digests, records);
}

OrganizationKeys VaultSession::openOrganizationKeys(ByteView syncData, const SymmetricCryptoKey& userKey) {
    // Opens only the profile's organisation keys, and fails with a DecodingError on a body that is
    // not a sync answer. No item is decrypted.
    return openSyncOrganizationKeys(asText(syncData), userKey);
}

std::vector<VaultItem> VaultSession::decryptItems(ByteView syncData, const SymmetricCryptoKey& userKey) {
    // Decrypts on every core through the overload above and drops the folders.
    return decryptVault(syncData, userKey).items;
}

}  // namespace davivived
