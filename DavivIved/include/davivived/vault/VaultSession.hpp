#pragma once
// One authenticated connection to the vault server for one account, and the
// operations that turn what the server and the vault cache hold into the decrypted
// vault.
//
// A session is an immutable value: every member is set when it is made (by login or
// resumed) and never changes, so copies are cheap and safe to use from several threads
// at once. It keeps no state between calls, writes no file and never retries; when the
// server stops accepting its access token, every operation fails with ApiError::http
// and the caller builds a new session. The network operations block: run them off the
// UI thread.
//
// Failures reach the caller unchanged: CryptoError for anything cryptographic,
// ApiError for refused or unusable answers, TransportError when no answer came,
// DecodingError for raw sync bytes that are not a sync answer.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/OrganizationKeys.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/DecryptedVault.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/vault/ReusableItems.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

class VaultSession {
public:
    // ----- Unlocking and decryption (no session needed, no network) ----------------------

    /// Recovers the user key from the master password: the master key from the password
    /// (exactly as given) and the e-mail (white space and line breaks trimmed, then
    /// lower-cased) with the stored settings, stretched, opens the protected user key
    /// (authenticated encrypted string only), which must hold exactly 64 bytes.
    /// A wrong password, e-mail or settings shows as CryptoError::macMismatch. The
    /// settings are used as stored; the derivation refuses Argon2id settings out of its
    /// ranges (unsupportedKdfSetting) and counts it cannot take (kdfFailed).
    static SymmetricCryptoKey unlockUserKey(std::string_view password, std::string_view email, const KdfConfig& kdf,
                                            std::string_view protectedUserKey);

    /// What unlockVault gives: the user key and the vault it opened.
    struct UnlockedVault {
        SymmetricCryptoKey userKey;
        DecryptedVault vault;
    };

    /// unlockUserKey, then decryptVault(readSyncData(), userKey, threads), in less time:
    /// reading the body and the work on it that needs no key (cutting it into records and
    /// reading them) run on a second thread while the key is derived. `readSyncData` is
    /// called once, on either thread; the bytes it gives must stay until this returns. The
    /// outcome is the same, errors included: a wrong password is CryptoError::macMismatch
    /// whatever the body holds (or whether it could be read), then a failure of
    /// `readSyncData` is thrown as it is, then a body that fails gives decryptVault's error.
    /// With one thread (`threads` 1, or one usable core) the steps run one after the other.
    static UnlockedVault unlockVault(std::string_view password, std::string_view email, const KdfConfig& kdf,
                                     std::string_view protectedUserKey, const std::function<ByteView()>& readSyncData,
                                     unsigned threads = 0);
    /// As above over a body at hand.
    static UnlockedVault unlockVault(std::string_view password, std::string_view email, const KdfConfig& kdf,
                                     std::string_view protectedUserKey, ByteView syncData, unsigned threads = 0);

    /// decryptVault(readSyncData(), openKey(), nullptr, digests) in the time of unlockVault,
    /// for a caller that opens the user key its own way (and keeps the master key, say):
    /// `openKey` runs on the calling thread while a second thread reads the body and does
    /// the work on it that needs no key, the records' digests included. Errors come in the
    /// order of unlockVault: a failure of `openKey` as it is, whatever the body holds, then
    /// one of `readSyncData`, then decryptVault's. The key `openKey` gives must stay until
    /// this returns.
    /// `digests` and `records` are filled as the decryptVault that takes them fills them
    /// (nothing is taken over from an earlier decryption): what a session keeps to make the
    /// ReusableItems of its next sync.
    static DecryptedVault decryptVaultOnceOpened(const std::function<ByteView()>& readSyncData,
                                                 const std::function<const SymmetricCryptoKey&()>& openKey,
                                                 std::vector<RecordDigest>& digests,
                                                 std::vector<std::string_view>* records = nullptr,
                                                 unsigned threads = 0);

    /// Decrypts a sync answer: folders (those with a name, under the user key) sorted by
    /// name for people, and the items in server order. Deleted items, items of unknown
    /// types and items of an organisation (encrypted under a key this client never
    /// holds) are passed over. Any other item or folder that fails to decrypt fails the
    /// whole operation; nothing partial is returned.
    static DecryptedVault decryptVault(const SyncResponse& response, const SymmetricCryptoKey& userKey);

    /// decryptVault over the raw body of a sync answer. Bytes that are not a sync answer
    /// fail with the decoder's DecodingError, unwrapped. The items are decrypted on every
    /// core the process may run on.
    static DecryptedVault decryptVault(ByteView syncData, const SymmetricCryptoKey& userKey);

    /// As above on at most `threads` threads (0: every core the process may run on). The
    /// outcome is the same for any number: the same items in the same order, or the same
    /// error (when several items fail, the first of them in server order).
    static DecryptedVault decryptVault(ByteView syncData, const SymmetricCryptoKey& userKey, unsigned threads);

    /// As above, taking over from `earlier` the item of every record whose text is byte for
    /// byte that of a record `earlier` holds an item of, when `earlier` was made under
    /// `userKey` (only the folder name is set again); every other record is decrypted. The
    /// outcome is that of decrypting every record. `digests` receives the digest of each
    /// item's record, in item order, to make the ReusableItems of the next decryption
    /// (empty when the body could not be cut into records). `records`, when given, receives
    /// the text of the same records, in the same order: views into `syncData`.
    static DecryptedVault decryptVault(ByteView syncData, const SymmetricCryptoKey& userKey,
                                       const ReusableItems* earlier, std::vector<RecordDigest>& digests,
                                       std::vector<std::string_view>* records = nullptr);

    /// The keys of the organisations a sync body's profile lets open under `userKey` (none
    /// for a body without a profile), without decrypting any item: what a write of a shared
    /// item needs where no decrypted vault is at hand. Bytes that are not a sync answer fail
    /// with the decoder's DecodingError.
    static OrganizationKeys openOrganizationKeys(ByteView syncData, const SymmetricCryptoKey& userKey);

    /// As decryptVault over raw bytes, returning only the items (the folders are still
    /// decrypted, so a damaged folder name fails this too).
    static std::vector<VaultItem> decryptItems(ByteView syncData, const SymmetricCryptoKey& userKey);

    // ----- Sessions --------------------------------------------------------------------------

    /// Logs in: prelogin, check of the announced settings (PreloginResponse::kdfConfig: PBKDF2
    /// 5,000...5,000,000 iterations; Argon2id 2...10 iterations, 15...1024 MiB and 1...16 lanes;
    /// a setting missing or not a whole number refused as not given), master key and
    /// server hash, a password grant with `deviceIdentifier` (the one this device keeps
    /// for every grant, so the server knows it again) and the client id "web", then the
    /// protected user key of the answer is opened. The master password never leaves the
    /// process; nothing is sent after a refused setting. `email` is kept exactly as given;
    /// the client normalises it for the server. `extraHeaders`: the headers this server asks
    /// for, on every request of the session.
    static VaultSession login(std::string serverURL, std::string_view email, std::string_view password,
                              std::string_view deviceIdentifier, std::shared_ptr<const UrlSession> session,
                              std::vector<HttpHeader> extraHeaders = {});

    /// A session holding exactly these values, made from what an earlier login stored
    /// and an access token the caller obtained. Sends nothing and tests nothing.
    static VaultSession resumed(std::string serverURL, std::string email, KdfConfig kdf, std::string protectedUserKey,
                                const SymmetricCryptoKey& userKey, std::string_view accessToken,
                                std::optional<SecureString> refreshToken, std::shared_ptr<const UrlSession> session,
                                std::vector<HttpHeader> extraHeaders = {});

    /// The body of the sync answer exactly as received, not parsed (to be stored as it is).
    Bytes fetchRawSync() const;

    /// The decrypted items of the current sync, in server order; the folders are dropped.
    std::vector<VaultItem> fetchItems() const;

    // ----- Writes (one item; VaultSessionWrites.cpp) -----------------------------------------
    //
    // Each write sends exactly two requests with the session's access token: the write,
    // then GET api/sync. The server has taken the change once the first one succeeded, so
    // a later failure (an answer that does not decode or decrypt, a failed sync) fails the
    // write although the change is stored; the next refresh shows the server's state.
    // Nothing is retried. A stale update fails with ApiError::http whose isStaleRevision()
    // is true. A body that cannot be built (a damaged item key) fails before anything is sent.

    /// What a write brings back: the item as the server now holds it, decrypted (its
    /// folderName is always absent: take folder names from the fresh sync), and the body
    /// of the sync answer fetched after the write, unchanged.
    struct SaveResult {
        VaultItem item;
        Bytes syncData;
    };

    /// POST api/ciphers with the draft encrypted under the user key.
    SaveResult create(const ItemDraft& draft) const;
    /// PUT api/ciphers/<raw id> with the draft merged onto the raw document
    /// (CipherWriter::update, dated now).
    SaveResult update(const ItemDraft& draft, const RawCipher& raw) const;
    /// PUT api/ciphers/<id>/delete (the answer's body is not read), then the fresh sync body.
    Bytes softDelete(std::string_view id) const;
    /// PUT api/ciphers/<raw id> with the passkey appended to the login's stored passkeys.
    SaveResult addPasskey(const Passkey& passkey, const RawCipher& raw) const;
    /// POST api/ciphers with a new login named `name` that holds only the passkey.
    SaveResult createWithPasskey(const Passkey& passkey, std::string_view name) const;

    // ----- Writes of shared items (VaultSessionSharedWrites.cpp) ------------------------------
    //
    // `organizationKeys` are those of the vault the item came from (DecryptedVault's). A shared
    // item's values go under its own key wrapped under its organisation's key, or under that
    // key itself; an item whose organisation is not among them fails before anything is sent.

    /// update() for any item: a personal one as update(draft, raw); a shared one starting
    /// from its server document ("organizationId" and "collectionIds" go back unchanged).
    /// `keepConcealed` (the person may not see its secrets): every concealed value goes back
    /// with its old ciphertext, and no history entry is added.
    SaveResult update(const ItemDraft& draft, const RawCipher& raw, const OrganizationKeys& organizationKeys,
                      bool keepConcealed) const;
    /// POST api/ciphers/create: a new item of `organizationId` in `collectionIds` (at least
    /// one, else std::invalid_argument before anything is sent), under a fresh item key.
    SaveResult createShared(const ItemDraft& draft, std::string_view organizationId,
                            const std::vector<std::string>& collectionIds,
                            const OrganizationKeys& organizationKeys) const;
    /// createWithPasskey() in an organisation: POST api/ciphers/create with the new login of
    /// `organizationId` in `collectionIds` (at least one, else std::invalid_argument before
    /// anything is sent), under a fresh item key.
    SaveResult createSharedWithPasskey(const Passkey& passkey, std::string_view name, std::string_view organizationId,
                                       const std::vector<std::string>& collectionIds,
                                       const OrganizationKeys& organizationKeys) const;
    /// PUT api/ciphers/<id>/partial: the folder and favourite of any item, one the person
    /// may not edit included. The answer is the item as now stored.
    SaveResult updatePartial(const RawCipher& raw, const std::optional<std::string>& folderId, bool favorite,
                             const OrganizationKeys& organizationKeys) const;
    /// PUT api/ciphers/<id>/archive, or /unarchive when `archived` is false: the person's own
    /// mark, so any item they can read, a shared read-only one included. The answer is the
    /// item as now stored, decrypted under its organisation's key when it is shared.
    SaveResult setArchived(const RawCipher& raw, bool archived, const OrganizationKeys& organizationKeys) const;
    /// addPasskey() for any item, a shared one under its item's key.
    SaveResult addPasskey(const Passkey& passkey, const RawCipher& raw, const OrganizationKeys& organizationKeys) const;

    // ----- Members ---------------------------------------------------------------------------

    const VaultApiClient& client() const noexcept { return client_; }
    const SymmetricCryptoKey& userKey() const noexcept { return userKey_; }
    const std::optional<SecureString>& refreshToken() const noexcept { return refreshToken_; }
    const std::string& serverURL() const noexcept { return serverURL_; }
    /// The e-mail as the caller gave it: not trimmed, not lower-cased.
    const std::string& email() const noexcept { return email_; }
    /// The user key encrypted under the stretched master key, as encrypted-string text.
    const std::string& protectedUserKey() const noexcept { return protectedUserKey_; }
    const KdfConfig& kdf() const noexcept { return kdf_; }

    // No equality: two sessions are never compared.

private:
    VaultSession(VaultApiClient client, const SymmetricCryptoKey& userKey, SecureString accessToken,
                 std::optional<SecureString> refreshToken, std::string serverURL, std::string email,
                 std::string protectedUserKey, KdfConfig kdf);

    /// The access token sent as "Bearer" on every request; not readable from outside.
    std::string_view accessToken() const noexcept { return accessToken_; }

    VaultApiClient client_;
    SymmetricCryptoKey userKey_;
    SecureString accessToken_;
    std::optional<SecureString> refreshToken_;
    std::string serverURL_;
    std::string email_;
    std::string protectedUserKey_;
    KdfConfig kdf_;
};

}  // namespace davivived
