#pragma once
// How the library reads vault data: the decryption of folders, ciphers and stored
// passkeys of a sync. Vault strings are decrypted only when authenticated, through
// EncString::decryptText; the KDF range lives by KdfConfig, the user key is opened by
// MasterKey.
// Internal to the library; the public face is VaultSession's static operations.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/OrganizationKeys.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/model/DecryptedVault.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/vault/ReusableItems.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace davivived {

/// Folder id to decrypted folder name.
using FolderNameMap = std::unordered_map<std::string, std::string, TransparentStringHash, std::equal_to<>>;

/// Decrypts the folders and ciphers of one sync under the user key, and the items of the
/// organisations its profile lets open under their keys. Folders without a name are passed
/// over; ciphers that are deleted or of a type other than 1...4 are passed over. An
/// organisation's item that cannot be opened (its organisation could not be, or the item
/// fails) is passed over and counted in the vault's sharing; any other failure ends the
/// whole operation. Folders come out sorted by name (localized, case-insensitive, numeric,
/// stable); items keep server order.
DecryptedVault decryptSyncResponse(const SyncResponse& response, const SymmetricCryptoKey& userKey);
/// As above without a profile: every organisation's item is passed over and counted.
DecryptedVault decryptSyncResponse(const std::vector<CipherResponse>& ciphers,
                                   const std::vector<FolderResponse>& folders, const SymmetricCryptoKey& userKey);

/// True when the cipher belongs to an organisation: it is encrypted under the
/// organisation's key (or an item key wrapped under it), never under the user key. An
/// empty id counts as the user's own.
template <WireText Text>
bool belongsToOrganisation(const BasicCipherResponse<Text>& cipher) noexcept {
    return cipher.organizationId.has_value() && !cipher.organizationId->empty();
}

/// True when the cipher is stored in a form this client cannot show: a kind it does not
/// know, a later kind (5 to 8) without its own member, or a newer server's storage format
/// alone. Such a cipher is passed over (and counted) by the vault and left out of backups;
/// whether it is in the trash is not considered.
template <WireText Text>
bool cannotBeShown(const BasicCipherResponse<Text>& cipher);

/// decryptSyncResponse over a parsed sync body, reading one cipher record at a time
/// instead of the whole answer first. The outcome is the same, errors included: when
/// anything fails, the body is read as a whole SyncResponse, whose first decoding error
/// (if any) is thrown in place of the failure.
/// The records are decrypted on up to `threads` threads (0: every core the process may
/// run on); the outcome does not depend on their number.
DecryptedVault decryptSyncBody(const boost::json::value& body, const SymmetricCryptoKey& userKey, unsigned threads = 1);

/// decryptSyncBody over the text of a sync body. Each cipher record is parsed on its own
/// by the worker that decrypts it (no tree of the whole body is built); a body that fails
/// anywhere, or whose shape does not allow cutting it, is read as one parsed tree, so that
/// the outcome (and the error) is that of decryptSyncBody over the parsed body.
/// A record whose text `earlier` (when made under `userKey`) holds an item of is not
/// decrypted again: that item is taken, with this sync's folder name. `digests` (when
/// given) receives the digest of each returned item's record, in item order; it is left
/// empty when the body was read as one tree. `records` (when given, with `digests`) receives
/// each of those records' text, a view into `text`.
DecryptedVault decryptSyncText(std::string_view text, const SymmetricCryptoKey& userKey, unsigned threads = 0,
                               const ReusableItems* earlier = nullptr, std::vector<RecordDigest>* digests = nullptr,
                               std::vector<std::string_view>* records = nullptr);

/// decryptSyncText(readText(), openKey(), threads), with the work on the body that needs
/// no key done while the key is opened: `openKey` (a key derivation, the longest step of
/// an unlock) runs on the calling thread while a second one reads the body (`readText`,
/// whose text must stay until this returns), cuts it into records and reads them, in
/// order, until the key is there. The outcome is that of opening the key, then reading
/// and decrypting the body, errors included: a failure of `openKey` is thrown as it is,
/// whatever the body holds, then a failure of `readText`. With one thread (`threads` 1,
/// or one usable core) the steps run one after the other on the calling thread.
/// `digests` and `records` are filled as decryptSyncText fills them.
DecryptedVault decryptSyncTextOnceOpened(const std::function<std::string_view()>& readText,
                                         const std::function<const SymmetricCryptoKey&()>& openKey,
                                         unsigned threads = 0, std::vector<RecordDigest>* digests = nullptr,
                                         std::vector<std::string_view>* records = nullptr);

/// Decrypts one cipher under `userKey` (its item key first, then kind, content, custom
/// fields, name, notes, folder name, revision date, then its organisation id, collections and
/// rights as the record holds them). Does not look at deletedDate; a shared cipher is
/// decrypted by passing its organisation's key as `userKey`; the organisation's name is not set.
/// Fails with CryptoError, or ApiError::invalidResponse("unsupported cipher type <n>").
VaultItem decryptCipher(const CipherResponse& cipher, const SymmetricCryptoKey& userKey,
                        const FolderNameMap& folderNames);

/// The organisations' keys of a sync body's profile, opened under the user key; no item is
/// decrypted. A body that is not a sync answer fails with its DecodingError.
OrganizationKeys openSyncOrganizationKeys(std::string_view text, const SymmetricCryptoKey& userKey);

/// Decrypts one stored passkey under the item key. Nothing when the entry is unusable
/// (no or empty relying party, credential id that is not UUID text, key that is not a
/// P-256 private key); a member that fails to decrypt throws. For both forms of the record.
template <WireText Text>
std::optional<Passkey> decodeStoredPasskey(const BasicFido2CredentialData<Text>& data,
                                           const SymmetricCryptoKey& itemKey);

}  // namespace davivived
