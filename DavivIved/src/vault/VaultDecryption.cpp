#include "vault/VaultDecryption.hpp"

#include "vault/AttachmentDecryption.hpp"

#include "crypto/KeyContextPool.hpp"
#include "davivived/core/LargeBuffer.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/model/ItemKind.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/text/Utf8.hpp"
#include "json/JsonScanner.hpp"
#include "text/LocalizedCompare.hpp"
#include "vault/AccountFormat.hpp"
#include "vault/SharedKeys.hpp"

#include <fmt/format.h>
#include <boost/json.hpp>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace davivived {
namespace {

// What an item gets when the server gives no readable revision date: the earliest
// date the calendar of the model knows (0001-01-01T00:00:00Z).
const Instant kDistantPast = std::chrono::time_point_cast<std::chrono::milliseconds>(
    std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1});

// Vault data is read only as authenticated (type 2) strings.
std::string decryptText(std::string_view text, const SymmetricCryptoKey& key) {
    return EncString::decryptTextToString<std::string>(text, key, /*authenticatedOnly=*/true);
}

SecureString decryptSecretText(std::string_view text, const SymmetricCryptoKey& key) {
    return EncString::decryptTextToString<SecureString>(text, key, /*authenticatedOnly=*/true);
}

template <WireText Text>
std::optional<std::string> decryptMember(const std::optional<Text>& text, const SymmetricCryptoKey& key) {
    if (!text) return std::nullopt;
    return decryptText(*text, key);
}

// Secrets (and every member of a stored passkey, which carries the private key) stay in
// wiped memory.
template <WireText Text>
std::optional<SecureString> decryptSecretMember(const std::optional<Text>& text, const SymmetricCryptoKey& key) {
    if (!text) return std::nullopt;
    return decryptSecretText(*text, key);
}

template <typename Text>
std::optional<std::string_view> view(const std::optional<Text>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The one lenient member: an earlier password that cannot be read is passed over, so
// that one damaged history entry does not lock the user out of the vault.
template <WireText Text>
std::vector<VaultItem::PasswordHistoryEntry> decryptPasswordHistory(
    const std::optional<std::vector<BasicPasswordHistoryData<Text>>>& history, const SymmetricCryptoKey& itemKey) {
    std::vector<VaultItem::PasswordHistoryEntry> entries;
    if (!history) return entries;
    entries.reserve(history->size());
    for (const BasicPasswordHistoryData<Text>& entry : *history) {
        if (!entry.password) continue;
        SecureString password;
        try {
            password = decryptSecretText(*entry.password, itemKey);
        } catch (const CryptoError& error) {
            if (AccountFormat::isTypeSeven(error)) throw;  // a sign of the account, not damage
            continue;
        }
        entries.push_back({std::move(password), parseServerDate(view(entry.lastUsedDate))});
    }
    return entries;
}

template <WireText Text>
VaultItem::Login decryptLogin(const BasicCipherResponse<Text>& cipher, const SymmetricCryptoKey& itemKey) {
    VaultItem::Login login;
    if (const auto& data = cipher.login) {
        login.username = decryptMember(data->username, itemKey);
        login.password = decryptSecretMember(data->password, itemKey);
        login.totpSeed = decryptSecretMember(data->totp, itemKey);
        if (data->uris) {
            login.uris.reserve(data->uris->size());
            for (const BasicUriData<Text>& uri : *data->uris) {
                if (uri.uri) login.uris.push_back(decryptText(*uri.uri, itemKey));
            }
        }
        if (data->fido2Credentials) {
            for (const BasicFido2CredentialData<Text>& stored : *data->fido2Credentials) {
                if (auto passkey = decodeStoredPasskey(stored, itemKey)) login.passkeys.push_back(std::move(*passkey));
            }
        }
    }
    login.passwordHistory = decryptPasswordHistory(cipher.passwordHistory, itemKey);
    return login;
}

template <WireText Text>
VaultItem::Card decryptCard(const std::optional<BasicCardData<Text>>& data, const SymmetricCryptoKey& itemKey) {
    VaultItem::Card card;
    if (!data) return card;
    card.cardholderName = decryptMember(data->cardholderName, itemKey);
    card.brand = decryptMember(data->brand, itemKey);
    card.number = decryptSecretMember(data->number, itemKey);
    card.expMonth = decryptMember(data->expMonth, itemKey);
    card.expYear = decryptMember(data->expYear, itemKey);
    card.code = decryptSecretMember(data->code, itemKey);
    return card;
}

template <WireText Text>
VaultItem::Identity decryptIdentity(const std::optional<BasicIdentityData<Text>>& data,
                                    const SymmetricCryptoKey& itemKey) {
    VaultItem::Identity identity;
    if (!data) return identity;
    identity.title = decryptMember(data->title, itemKey);
    identity.firstName = decryptMember(data->firstName, itemKey);
    identity.middleName = decryptMember(data->middleName, itemKey);
    identity.lastName = decryptMember(data->lastName, itemKey);
    identity.address1 = decryptMember(data->address1, itemKey);
    identity.address2 = decryptMember(data->address2, itemKey);
    identity.address3 = decryptMember(data->address3, itemKey);
    identity.city = decryptMember(data->city, itemKey);
    identity.state = decryptMember(data->state, itemKey);
    identity.postalCode = decryptMember(data->postalCode, itemKey);
    identity.country = decryptMember(data->country, itemKey);
    identity.company = decryptMember(data->company, itemKey);
    identity.email = decryptMember(data->email, itemKey);
    identity.phone = decryptMember(data->phone, itemKey);
    identity.ssn = decryptSecretMember(data->ssn, itemKey);
    identity.username = decryptMember(data->username, itemKey);
    identity.passportNumber = decryptSecretMember(data->passportNumber, itemKey);
    identity.licenseNumber = decryptSecretMember(data->licenseNumber, itemKey);
    return identity;
}

template <WireText Text>
VaultItem::SshKey decryptSshKey(const BasicSshKeyData<Text>& data, const SymmetricCryptoKey& itemKey) {
    VaultItem::SshKey key;
    key.privateKey = decryptSecretMember(data.privateKey, itemKey);
    key.publicKey = decryptMember(data.publicKey, itemKey);
    key.keyFingerprint = decryptMember(data.keyFingerprint, itemKey);
    return key;
}

// A personal document: the wire record and the model share their member names, which the
// model's table pairs with its members; `wire` lists the record's in the same order.
template <typename Document, WireText Text, std::size_t N>
Document decryptDocument(const std::array<const std::optional<Text>*, N>& wire, const SymmetricCryptoKey& itemKey) {
    static_assert(N == std::tuple_size_v<std::remove_cvref_t<decltype(Document::members())>>);
    Document document;
    for (std::size_t index = 0; index < N; ++index)
        document.*(Document::members()[index].member) = decryptSecretMember(*wire[index], itemKey);
    return document;
}

template <WireText Text>
VaultItem::BankAccount decryptBankAccount(const BasicBankAccountData<Text>& d, const SymmetricCryptoKey& itemKey) {
    const std::array<const std::optional<Text>*, 10> wire{
        &d.bankName,     &d.nameOnAccount, &d.accountType, &d.accountNumber, &d.routingNumber,
        &d.branchNumber, &d.pin,           &d.swiftCode,   &d.iban,          &d.bankContactPhone};
    return decryptDocument<VaultItem::BankAccount>(wire, itemKey);
}

template <WireText Text>
VaultItem::DriversLicense decryptDriversLicense(const BasicDriversLicenseData<Text>& d,
                                                const SymmetricCryptoKey& itemKey) {
    const std::array<const std::optional<Text>*, 11> wire{
        &d.firstName,    &d.middleName, &d.lastName,         &d.dateOfBirth,    &d.licenseNumber, &d.issuingCountry,
        &d.issuingState, &d.issueDate,  &d.issuingAuthority, &d.expirationDate, &d.licenseClass};
    return decryptDocument<VaultItem::DriversLicense>(wire, itemKey);
}

template <WireText Text>
VaultItem::Passport decryptPassport(const BasicPassportData<Text>& d, const SymmetricCryptoKey& itemKey) {
    const std::array<const std::optional<Text>*, 13> wire{&d.surname,
                                                          &d.givenName,
                                                          &d.dateOfBirth,
                                                          &d.sex,
                                                          &d.birthPlace,
                                                          &d.nationality,
                                                          &d.passportNumber,
                                                          &d.passportType,
                                                          &d.issuingCountry,
                                                          &d.issuingAuthority,
                                                          &d.issueDate,
                                                          &d.expirationDate,
                                                          &d.nationalIdentificationNumber};
    return decryptDocument<VaultItem::Passport>(wire, itemKey);
}

// The data member a cipher of a later kind (5 to 8) must have; a server sends null for an
// empty one, and such a cipher cannot be shown.
template <WireText Text>
bool hasKindData(const BasicCipherResponse<Text>& cipher, ItemKind kind) noexcept {
    switch (kind) {
        case ItemKind::sshKey:
            return cipher.sshKey.has_value();
        case ItemKind::bankAccount:
            return cipher.bankAccount.has_value();
        case ItemKind::driversLicense:
            return cipher.driversLicense.has_value();
        case ItemKind::passport:
            return cipher.passport.has_value();
        default:
            return true;  // the first four kinds read a missing member as empty
    }
}

template <WireText Text>
std::vector<VaultItem::CustomField> decryptCustomFields(const std::optional<std::vector<BasicFieldData<Text>>>& fields,
                                                        const SymmetricCryptoKey& itemKey) {
    std::vector<VaultItem::CustomField> out;
    if (!fields) return out;
    out.reserve(fields->size());
    for (const BasicFieldData<Text>& field : *fields) {
        // Linked fields (3), fields without a type and kinds added later are not shown.
        if (!field.type) continue;
        const auto kind = VaultItem::CustomField::kindFromServerType(*field.type);
        if (!kind) continue;
        VaultItem::CustomField decrypted;
        decrypted.name = decryptMember(field.name, itemKey);
        decrypted.value = decryptSecretMember(field.value, itemKey);
        decrypted.kind = *kind;
        out.push_back(std::move(decrypted));
    }
    return out;
}

}  // namespace

template <WireText Text>
std::optional<Passkey> decodeStoredPasskey(const BasicFido2CredentialData<Text>& data,
                                           const SymmetricCryptoKey& itemKey) {
    // Every present member is decrypted before any is judged, so that a damaged entry
    // fails even when it would have been passed over as unusable.
    const auto credentialId = decryptSecretMember(data.credentialId, itemKey);
    const auto keyValue = decryptSecretMember(data.keyValue, itemKey);
    const auto rpId = decryptSecretMember(data.rpId, itemKey);
    const auto rpName = decryptSecretMember(data.rpName, itemKey);
    const auto userHandle = decryptSecretMember(data.userHandle, itemKey);
    const auto userName = decryptSecretMember(data.userName, itemKey);
    const auto userDisplayName = decryptSecretMember(data.userDisplayName, itemKey);
    const auto counter = decryptSecretMember(data.counter, itemKey);
    const auto discoverable = decryptSecretMember(data.discoverable, itemKey);

    Passkey::StoredTexts texts;
    texts.credentialID = view(credentialId);
    texts.keyValue = view(keyValue);
    texts.rpID = view(rpId);
    texts.rpName = view(rpName);
    texts.userHandle = view(userHandle);
    texts.userName = view(userName);
    texts.userDisplayName = view(userDisplayName);
    texts.counter = view(counter);
    texts.discoverable = view(discoverable);
    texts.creationDate = view(data.creationDate);  // stored in the clear
    return Passkey::fromStored(texts);
}

template std::optional<Passkey> decodeStoredPasskey(const Fido2CredentialData&, const SymmetricCryptoKey&);
template std::optional<Passkey> decodeStoredPasskey(const BasicFido2CredentialData<std::string_view>&,
                                                    const SymmetricCryptoKey&);

namespace {

// decryptCipher into an item made before (every member is set), from either form of the
// record: the decryption reads its records as views into their text.
template <WireText Text>
void decryptCipherInto(const BasicCipherResponse<Text>& cipher, const SymmetricCryptoKey& userKey,
                       const FolderNameMap& folderNames, VaultItem& item) {
    // 1. The item key: the cipher's own when it has one, else the user key.
    std::optional<SymmetricCryptoKey> ownKey;
    if (cipher.key)
        ownKey.emplace(
            SymmetricCryptoKey::fromData(EncString::decryptText(*cipher.key, userKey, /*authenticatedOnly=*/true)));
    const SymmetricCryptoKey& itemKey = ownKey ? *ownKey : userKey;

    // 2. The kind.
    const auto kind = serverCipherKind(cipher.type);
    if (!kind) throw ApiError::invalidResponse(fmt::format("unsupported cipher type {}", cipher.type));
    if (!hasKindData(cipher, *kind))
        throw ApiError::invalidResponse(fmt::format("cipher of type {} without its data", cipher.type));

    item.id = cipher.id;
    item.favorite = cipher.favorite;
    item.reprompt = cipher.reprompt == 1;

    // 3. The content of its kind.
    switch (*kind) {
        case ItemKind::login:
            item.content = decryptLogin(cipher, itemKey);
            break;
        case ItemKind::secureNote:
            item.content = VaultItem::SecureNote{};
            break;
        case ItemKind::card:
            item.content = decryptCard(cipher.card, itemKey);
            break;
        case ItemKind::identity:
            item.content = decryptIdentity(cipher.identity, itemKey);
            break;
        case ItemKind::sshKey:
            item.content = decryptSshKey(*cipher.sshKey, itemKey);
            break;
        case ItemKind::bankAccount:
            item.content = decryptBankAccount(*cipher.bankAccount, itemKey);
            break;
        case ItemKind::driversLicense:
            item.content = decryptDriversLicense(*cipher.driversLicense, itemKey);
            break;
        case ItemKind::passport:
            item.content = decryptPassport(*cipher.passport, itemKey);
            break;
    }

    // 4. Custom fields, 5. name and notes.
    item.customFields = decryptCustomFields(cipher.fields, itemKey);
    item.name = cipher.name ? decryptText(*cipher.name, itemKey) : std::string();
    item.notes = decryptMember(cipher.notes, itemKey);
    item.attachments = decryptAttachments(cipher.attachments, itemKey);

    // 6. The folder, 7. the revision date.
    item.folderId = cipher.folderId;
    item.folderName.reset();
    if (cipher.folderId) {
        if (const auto found = folderNames.find(*cipher.folderId); found != folderNames.end()) {
            item.folderName = found->second;
        }
    }
    item.revisionDate = parseServerDate(view(cipher.revisionDate)).value_or(kDistantPast);
    // An archive date that cannot be read still marks the item archived.
    item.archivedDate.reset();
    if (cipher.archivedDate) item.archivedDate = parseServerDate(view(cipher.archivedDate)).value_or(kDistantPast);

    // 8. Sharing: the organisation (its name comes from the sync's profile), the collections
    // and the rights the organisation gives.
    item.organizationId.reset();
    if (belongsToOrganisation(cipher)) item.organizationId.emplace(*cipher.organizationId);
    item.organizationName.reset();
    item.collectionIds.clear();
    if (cipher.collectionIds) item.collectionIds.assign(cipher.collectionIds->begin(), cipher.collectionIds->end());
    item.canEdit = cipher.edit.value_or(true);
    item.canViewSecrets = cipher.viewPassword.value_or(true);
    item.canDelete =
        cipher.permissions && cipher.permissions->canDelete ? *cipher.permissions->canDelete : item.canEdit;
    item.canRestore =
        cipher.permissions && cipher.permissions->canRestore ? *cipher.permissions->canRestore : item.canEdit;
}

// Whether the cipher holds its content only in a newer server's storage format: none of
// its typed members is there and its "data" is a JSON object naming a format version.
template <WireText Text>
bool isInNewerStoredForm(const BasicCipherResponse<Text>& cipher) {
    if (cipher.login || cipher.card || cipher.identity || cipher.secureNote || cipher.sshKey || cipher.bankAccount ||
        cipher.driversLicense || cipher.passport || !cipher.data)
        return false;
    boost::system::error_code error;
    const boost::json::value data =
        boost::json::parse(boost::json::string_view(cipher.data->data(), cipher.data->size()), error);
    return !error && data.is_object() && data.as_object().contains("format_version");
}

}  // namespace

template <WireText Text>
bool cannotBeShown(const BasicCipherResponse<Text>& cipher) {
    const auto kind = serverCipherKind(cipher.type);
    return !kind || !hasKindData(cipher, *kind) || isInNewerStoredForm(cipher);
}

template bool cannotBeShown(const CipherResponse&);

namespace {

enum class Passing : std::uint8_t {
    read,
    /// In the trash: not shown and not counted.
    deleted,
    /// A kind this client does not know, a later kind without its data, or a newer stored
    /// form: not shown, counted so that the person knows.
    unshown,
};

template <WireText Text>
Passing passingOf(const BasicCipherResponse<Text>& cipher) {
    if (cipher.deletedDate) return Passing::deleted;
    if (cannotBeShown(cipher)) return Passing::unshown;
    return Passing::read;
}

// One record of a sync into `item`; false when it gives none. A personal item is decrypted
// under the user key and any failure is thrown. An organisation's item is decrypted under
// its organisation's key; when that key is not there, or anything of the item fails, the
// item is passed over and counted, never failing the vault.
template <WireText Text>
bool decryptRecordInto(const BasicCipherResponse<Text>& cipher, const SymmetricCryptoKey& userKey,
                       const FolderNameMap& folderNames, SharedKeys* shared, VaultItem& item) {
    switch (passingOf(cipher)) {
        case Passing::read:
            break;
        case Passing::deleted:
            return false;
        case Passing::unshown:
            if (shared != nullptr) shared->countUnshown();
            return false;
    }
    if (!belongsToOrganisation(cipher)) {
        try {
            decryptCipherInto(cipher, userKey, folderNames, item);
        } catch (const CryptoError& error) {
            // A personal item is under the account's own keys: a string of type 7 there
            // shows an account in a newer key format.
            if (AccountFormat::isTypeSeven(error))
                throw CryptoError::newerAccountFormat("personal item with a string of type 7");
            throw;
        }
        return true;
    }
    const std::string_view organizationId = *cipher.organizationId;
    const SymmetricCryptoKey* key = shared != nullptr ? shared->key(organizationId) : nullptr;
    if (key == nullptr) {
        if (shared != nullptr) shared->countUnreadable(organizationId);
        return false;
    }
    try {
        decryptCipherInto(cipher, *key, folderNames, item);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        shared->countUnreadable(organizationId);
        return false;
    }
    shared->setOrganizationName(item);
    return true;
}

}  // namespace

VaultItem decryptCipher(const CipherResponse& cipher, const SymmetricCryptoKey& userKey,
                        const FolderNameMap& folderNames) {
    VaultItem item;
    decryptCipherInto(cipher, userKey, folderNames, item);
    return item;
}

namespace {

struct DecryptedFolders {
    std::vector<Folder> folders;  // server order
    FolderNameMap names;
};

// Folder names are always under the user key, never under an item key.
DecryptedFolders decryptFolders(const std::vector<FolderResponse>& folders, const SymmetricCryptoKey& userKey) {
    DecryptedFolders out;
    out.folders.reserve(folders.size());
    out.names.reserve(folders.size());
    for (const FolderResponse& folder : folders) {
        if (!folder.name) continue;
        std::string name = decryptText(*folder.name, userKey);
        out.names.insert_or_assign(folder.id, name);  // a later folder with the same id wins
        out.folders.push_back(Folder{folder.id, std::move(name)});
    }
    return out;
}

// Folders by name for people; items stay in server order.
std::vector<Folder> sortedForPeople(std::vector<Folder> folders) {
    const text::LocalizedStandardComparator comparator;
    std::vector<std::string_view> names;
    names.reserve(folders.size());
    for (const Folder& folder : folders) names.emplace_back(folder.name);
    const std::vector<std::size_t> order = text::localizedStandardOrder(names, comparator);
    std::vector<Folder> sorted;
    sorted.reserve(folders.size());
    for (const std::size_t position : order) sorted.push_back(std::move(folders[position]));
    return sorted;
}

// The list of ciphers of a sync body read as SyncResponse reads it (its spellings in
// order; null counts as absent); nothing when there is none. A value that is not a list
// fails with the reader's error.
const boost::json::array* cipherList(const boost::json::object& body) {
    for (const std::string_view key : SyncResponse::cipherKeys) {
        const auto* value = body.if_contains(boost::json::string_view(key.data(), key.size()));
        if (value == nullptr || value->is_null()) continue;
        return &json::readArray(*value, json::DecodingPath().member(key), "SyncResponse");
    }
    return nullptr;
}

}  // namespace

namespace {

DecryptedVault decryptCiphers(const std::vector<CipherResponse>& ciphers, const std::vector<FolderResponse>& folders,
                              const SymmetricCryptoKey& userKey, SharedKeys& shared) {
    DecryptedVault vault;
    DecryptedFolders decryptedFolders = decryptFolders(folders, userKey);
    vault.items.reserve(ciphers.size());
    for (const CipherResponse& cipher : ciphers) {
        VaultItem item;
        if (decryptRecordInto(cipher, userKey, decryptedFolders.names, &shared, item))
            vault.items.push_back(std::move(item));
    }
    vault.folders = sortedForPeople(std::move(decryptedFolders.folders));
    vault.sharing = shared.sharing();
    vault.organizationKeys = shared.keys();
    return vault;
}

}  // namespace

DecryptedVault decryptSyncResponse(const std::vector<CipherResponse>& ciphers,
                                   const std::vector<FolderResponse>& folders, const SymmetricCryptoKey& userKey) {
    SharedKeys none;
    return decryptCiphers(ciphers, folders, userKey, none);
}

DecryptedVault decryptSyncResponse(const SyncResponse& response, const SymmetricCryptoKey& userKey) {
    SharedKeys shared = SharedKeys::open(response.profile, response.collections, response.policies, userKey);
    return decryptCiphers(response.ciphers, response.folders, userKey, shared);
}

namespace {

// How many records a worker takes at a time: enough that handing out work costs nothing
// beside decrypting it, few enough that the workers finish close together.
constexpr std::size_t kRecordsPerChunk = 32;

// The cores this process may run on (what `taskset` or a container allows), at least one.
unsigned usableCores() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1U, std::thread::hardware_concurrency());
}

// The failure of the record that comes first in server order, whichever worker met it:
// the one a reading of the records one after the other would have stopped at.
class FirstFailure {
public:
    void record(std::size_t index, std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        if (index >= index_.load(std::memory_order_relaxed)) return;
        error_ = std::move(error);
        index_.store(index, std::memory_order_relaxed);
    }
    /// Records after this one cannot change the outcome.
    std::size_t index() const noexcept { return index_.load(std::memory_order_relaxed); }
    void rethrowIfAny() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::atomic<std::size_t> index_{std::numeric_limits<std::size_t>::max()};
    std::exception_ptr error_;
};

// Items of an earlier sync to take over (by the digest of each record's text), and the
// digests of this sync's records that gave items, in item order.
struct RecordReuse {
    const std::vector<std::string_view>& texts;
    const ReusableItems* earlier;  // null: nothing to take over, digests only
    std::vector<RecordDigest>& digests;
    std::vector<std::string_view>* records;  // null: not asked for
    /// The digests of the first records, worked out beforehand (null: none).
    const std::vector<RecordDigest>* known = nullptr;
};

// The folder name an item of this sync shows, as decryptCipher sets it.
void setFolderName(VaultItem& item, const FolderNameMap& folderNames) {
    item.folderName.reset();
    if (!item.folderId) return;
    if (const auto found = folderNames.find(*item.folderId); found != folderNames.end()) {
        item.folderName = found->second;
    }
}

// One item for each of `count` records, default-made, in one block advised to be backed by
// huge pages: the items of a large vault are megabytes of fresh memory, and on some
// virtual machines each fresh page costs 10-30 us at its first touch. The pages are first
// touched by `threads` threads at once, each its own share, so that the kernel clears them
// side by side; only then are the items made in them, one after the other.
std::vector<VaultItem> itemPlaces(std::size_t count, unsigned threads) {
    std::vector<VaultItem> items;
    items.reserve(count);
    const std::size_t bytes = count * sizeof(VaultItem);
    LargeBuffer::adviseHugePages(items.data(), bytes);
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kTouchedPerThread = std::size_t{4} << 20;  // below that a thread costs more
    const std::size_t touching =
        std::min<std::size_t>(std::max(1U, threads), std::max<std::size_t>(1, bytes / kTouchedPerThread));
    if (touching > 1) {
        // Raw bytes of storage that holds no item yet.
        auto* const storage = reinterpret_cast<unsigned char*>(items.data());
        const std::size_t share = (bytes / touching + kPage - 1) / kPage * kPage;
        const auto touch = [storage, bytes, share](std::size_t part) {
            const std::size_t end = std::min(bytes, (part + 1) * share);
            for (std::size_t offset = part * share; offset < end; offset += kPage) {
                *static_cast<volatile unsigned char*>(storage + offset) = 0;
            }
        };
        std::vector<std::jthread> helpers;
        helpers.reserve(touching - 1);
        for (std::size_t part = 1; part < touching; ++part) helpers.emplace_back(touch, part);
        touch(0);
    }  // the helpers are joined here
    items.resize(count);
    return items;
}

// Closes the items up over the records passed over while the records are still being
// decrypted: whoever finishes a chunk moves the items of every finished chunk after the
// last one closed down to their final places, so that no pass over all the items is left
// for one thread at the end. One thread closes at a time; the chunks it moves are
// finished and the places it moves them to belong to closed chunks, so no worker writes
// where it reads or writes.
class ChunkCloser {
public:
    ChunkCloser(std::vector<VaultItem>& items, const std::vector<char>& gaveItem, const RecordReuse* reuse,
                const std::vector<RecordDigest>& recordDigests, std::size_t chunks)
        : items_(items), gaveItem_(gaveItem), reuse_(reuse), recordDigests_(recordDigests), finished_(chunks, 0) {}

    /// The chunk's records are done; closes up every chunk that can be.
    void finish(std::size_t chunk) {
        {
            const std::lock_guard lock(mutex_);
            finished_[chunk] = 1;
            if (closing_) return;  // the thread closing will come to it
            closing_ = true;
        }
        for (;;) {
            std::size_t next = 0;
            {
                const std::lock_guard lock(mutex_);
                if (closed_ == finished_.size() || finished_[closed_] == 0) {
                    closing_ = false;
                    return;
                }
                next = closed_;
            }
            close(next);
            const std::lock_guard lock(mutex_);
            ++closed_;
        }
    }

    /// The items kept, at the front; everything is closed once every chunk has finished.
    std::size_t kept() const noexcept { return kept_; }

private:
    void close(std::size_t chunk) {
        const std::size_t begin = chunk * kRecordsPerChunk;
        const std::size_t end = std::min(items_.size(), begin + kRecordsPerChunk);
        for (std::size_t index = begin; index < end; ++index) {
            if (gaveItem_[index] == 0) continue;
            if (kept_ != index) items_[kept_] = std::move(items_[index]);
            if (reuse_ != nullptr) {
                reuse_->digests.push_back(recordDigests_[index]);
                if (reuse_->records != nullptr) reuse_->records->push_back(reuse_->texts[index]);
            }
            ++kept_;
        }
    }

    std::vector<VaultItem>& items_;
    const std::vector<char>& gaveItem_;
    const RecordReuse* reuse_;
    const std::vector<RecordDigest>& recordDigests_;
    std::mutex mutex_;
    std::vector<char> finished_;  // guarded by mutex_
    std::size_t closed_ = 0;      // the chunks before it are closed; guarded by mutex_
    bool closing_ = false;        // a thread is closing; guarded by mutex_
    std::size_t kept_ = 0;        // only the thread closing touches it
};

// Decrypts the records 0..count-1, each read by `readRecord(index, parser)`, on up to
// `threads` threads (records are independent; every worker reuses one parser's memory).
// Each record is decrypted straight into its place among the items (`places`, made by
// itemPlaces beforehand, or made here), which are closed up over the records passed over
// as the chunks finish: items come out in server order. When records fail, the failure of
// the first of them is thrown and nothing is returned.
template <typename ReadRecord>
std::vector<VaultItem> decryptRecords(std::size_t count, const ReadRecord& readRecord,
                                      const SymmetricCryptoKey& userKey, const FolderNameMap& folderNames,
                                      SharedKeys& shared, unsigned threads, const RecordReuse* reuse = nullptr,
                                      std::vector<VaultItem>* places = nullptr) {
    const std::size_t chunks = (count + kRecordsPerChunk - 1) / kRecordsPerChunk;
    std::vector<VaultItem> items =
        places != nullptr && places->size() == count ? std::move(*places) : itemPlaces(count, threads);
    std::vector<char> gaveItem(count, 0);  // not bool: workers write neighbouring places
    std::vector<RecordDigest> recordDigests(reuse != nullptr ? count : 0);
    ChunkCloser closer(items, gaveItem, reuse, recordDigests, chunks);
    std::atomic<std::size_t> nextChunk{0};
    FirstFailure failure;
    const auto work = [&] {
        // Each item key's contexts serve the next item key on this thread.
        const crypto::ContextReuse contextReuse;
        try {
            json::PieceParser parser;
            for (;;) {
                const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
                const std::size_t begin = chunk * kRecordsPerChunk;
                // Chunks are handed out in order: once past a failure, all that is left is.
                if (chunk >= chunks || begin > failure.index()) return;
                const std::size_t end = std::min(count, begin + kRecordsPerChunk);
                bool failed = false;
                for (std::size_t index = begin; index < end && !failed; ++index) {
                    try {
                        if (reuse != nullptr) {
                            const RecordDigest digest = reuse->known != nullptr && index < reuse->known->size()
                                                            ? (*reuse->known)[index]
                                                            : recordDigest(reuse->texts[index]);
                            recordDigests[index] = digest;
                            // The same text under the same key decrypts to the same item,
                            // passed over or not; only the folder name comes from this sync.
                            // A shared item is taken over only while its organisation opens.
                            const VaultItem* earlier =
                                reuse->earlier != nullptr ? reuse->earlier->find(digest) : nullptr;
                            if (earlier != nullptr &&
                                (!earlier->organizationId || shared.key(*earlier->organizationId) != nullptr)) {
                                items[index] = *earlier;
                                setFolderName(items[index], folderNames);
                                shared.setOrganizationName(items[index]);
                                gaveItem[index] = 1;
                                continue;
                            }
                        }
                        const auto cipher = readRecord(index, parser);
                        if (decryptRecordInto(cipher, userKey, folderNames, &shared, items[index])) gaveItem[index] = 1;
                    } catch (...) {
                        failure.record(index, std::current_exception());
                        failed = true;
                    }
                }
                // A failed chunk is never closed: nothing after it is returned.
                if (failed) return;
                closer.finish(chunk);
            }
        } catch (...) {
            // Only running out of memory gets here (for the worker's parser, or for the
            // digests a close collects); the whole answer fails.
            failure.record(0, std::current_exception());
        }
    };
    const std::size_t workers = std::min<std::size_t>(std::max(1U, threads), chunks);
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::jthread> helpers;
        helpers.reserve(workers - 1);
        for (std::size_t i = 1; i < workers; ++i) helpers.emplace_back(work);
        work();
    }  // the helpers are joined here
    failure.rethrowIfAny();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(closer.kept()), items.end());
    return items;
}

// One cipher record cut out of a sync body, read with the worker's parser. A record is one
// element of the body's list: the list's own nesting counts against the limit. Its texts
// are views into the record's text, or into the parser's memory for those that held
// escapes: valid until the parser's next record.
CipherRecordView readPiece(std::string_view record, json::PieceParser& parser) {
    return CipherRecordView::decode(parser.parse(record, json::maxNestingDepth - 2));
}

// The members of a sync body beside its cipher list, read (and so checked) as SyncResponse
// reads them; the profile is not used. When anything fails, the body is read as a whole
// SyncResponse, whose error takes precedence.
struct SyncBodyParts {
    std::optional<ProfileResponse> profile{};
    std::vector<FolderResponse> folders{};
    std::vector<CollectionResponse> collections{};
    std::vector<PolicyResponse> policies{};

    static SyncBodyParts decode(const boost::json::value& value, const json::DecodingPath& path = {}) {
        using R = json::RecordReader<SyncBodyParts>;
        static const R reader("SyncResponse",
                              {
                                  R::optional<&SyncBodyParts::profile>(SyncResponse::profileKeys),
                                  R::optional<&SyncBodyParts::folders>(SyncResponse::folderKeys),
                                  R::optional<&SyncBodyParts::collections>(SyncResponse::collectionKeys),
                                  R::optional<&SyncBodyParts::policies>(SyncResponse::policyKeys),
                              });
        return reader.decode(value, path);
    }
};

// The parts of a sync body beside its cipher list, read and checked as SyncResponse reads
// them, then the cipher records (`pieces`: their texts, cut out of the
// body; otherwise the elements of the body's own list).
DecryptedVault decryptBodyParts(const boost::json::value& body, const std::vector<std::string_view>* pieces,
                                const SymmetricCryptoKey& userKey, unsigned threads,
                                const RecordReuse* reuse = nullptr) {
    const SyncBodyParts parts = SyncBodyParts::decode(body);
    const boost::json::array* ciphers = cipherList(body.get_object());

    DecryptedVault vault;
    // The profile first: an account in a newer key format is refused before anything is read.
    SharedKeys shared = SharedKeys::open(parts.profile, parts.collections, parts.policies, userKey);
    DecryptedFolders decryptedFolders = decryptFolders(parts.folders, userKey);
    if (threads == 0) threads = usableCores();
    if (pieces != nullptr) {
        vault.items = decryptRecords(
            pieces->size(),
            [pieces](std::size_t index, json::PieceParser& parser) { return readPiece((*pieces)[index], parser); },
            userKey, decryptedFolders.names, shared, threads, reuse);
    } else if (ciphers != nullptr) {
        // One record at a time: the records of a whole vault take about twice the memory
        // of the body they come from, and are only a step on the way.
        vault.items = decryptRecords(
            ciphers->size(),
            [ciphers](std::size_t index, json::PieceParser&) { return CipherResponse::decode((*ciphers)[index]); },
            userKey, decryptedFolders.names, shared, threads);
    }
    vault.folders = sortedForPeople(std::move(decryptedFolders.folders));
    vault.sharing = shared.sharing();
    vault.organizationKeys = shared.keys();
    return vault;
}

// A sync body cut into its cipher records and the rest (the body with an empty list in
// place of the records), when its shape allows: an object whose keys hold no escapes and
// whose cipher list (the member decryptBodyParts reads) is a list. Nothing otherwise, or
// when the structure is broken; the whole body is then parsed as one.
struct SplitBody {
    std::string rest;
    std::vector<std::string_view> ciphers;
};

std::optional<SplitBody> splitSyncBody(std::string_view text, unsigned threads = 1) {
    auto root = json::scanRootObject(text, SyncResponse::cipherKeys, {.threads = threads});
    if (!root) return std::nullopt;
    const std::vector<json::MemberSpan>& members = root->members;
    for (const json::MemberSpan& member : members) {
        if (member.keyEscaped) return std::nullopt;
    }
    // The member cipherList picks: a later duplicate replaces an earlier one, and a null
    // value counts as absent.
    std::optional<std::size_t> chosen;
    for (const std::string_view key : SyncResponse::cipherKeys) {
        std::optional<std::size_t> last;
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (members[index].key == key) last = index;
        }
        if (last && members[*last].value != "null") {
            chosen = last;
            break;
        }
    }
    if (!chosen || !root->lists[*chosen]) return std::nullopt;
    const std::string_view list = members[*chosen].value;
    SplitBody split;
    const auto listStart = static_cast<std::size_t>(list.data() - text.data());
    const std::size_t listEnd = listStart + list.size();
    split.rest.reserve(text.size() - list.size() + 2);
    split.rest.append(text.substr(0, listStart)).append("[]").append(text.substr(listEnd));
    split.ciphers = std::move(*root->lists[*chosen]);
    return split;
}

// What a second thread makes of a sync body while the key is opened: the body read, cut
// into its records, the rest read, the items' places made, and (when asked for) the digests
// of the first records, in order, for as long as the key takes. Whatever fails here is left
// to the decryption after it, which meets the same failure and reports the error that takes
// precedence. Records are not read ahead: a record read here costs about what it saves the
// decryption, whose threads then free its texts.
struct PreparedBody {
    std::string_view text;
    std::exception_ptr readError;  // readText failed
    std::optional<SplitBody> split;
    std::optional<json::ParsedDocument> rest;
    SyncBodyParts parts;
    bool complete = false;          // split, rest and folders are there
    std::vector<VaultItem> places;  // one for each record, made beforehand
    bool withDigests = false;
    std::vector<RecordDigest> digests;  // of the first records, when asked for

    void prepare(const std::function<std::string_view()>& readText, const std::atomic<bool>& keyOpened) noexcept {
        try {
            text = readText();
        } catch (...) {
            readError = std::current_exception();
            return;
        }
        try {
            split = splitSyncBody(text);
            if (!split) return;
            rest.emplace(json::parseDocument(split->rest));
            parts = SyncBodyParts::decode(rest->root());
            (void)cipherList(rest->root().get_object());
            complete = true;
            places = itemPlaces(split->ciphers.size(), 1);
            text::loadCollationData();  // the folders are sorted once decrypted
            if (!withDigests) return;
            digests.reserve(split->ciphers.size());
            for (const std::string_view record : split->ciphers) {
                if (keyOpened.load(std::memory_order_relaxed)) return;
                // Worked out here, while the key is derived, instead of after it.
                digests.push_back(recordDigest(record));
            }
        } catch (...) {
            // What fails here fails again in the decryption, which reports it.
        }
    }

    DecryptedVault decrypt(const SymmetricCryptoKey& userKey, unsigned threads, std::vector<RecordDigest>* itemDigests,
                           std::vector<std::string_view>* recordTexts) {
        DecryptedVault vault;
        SharedKeys shared = SharedKeys::open(parts.profile, parts.collections, parts.policies, userKey);
        DecryptedFolders decryptedFolders = decryptFolders(parts.folders, userKey);
        const std::vector<std::string_view>& pieces = split->ciphers;
        const std::optional<RecordReuse> reuse =
            itemDigests != nullptr
                ? std::optional<RecordReuse>(RecordReuse{pieces, nullptr, *itemDigests, recordTexts, &digests})
                : std::nullopt;
        vault.items = decryptRecords(
            pieces.size(),
            [&pieces](std::size_t index, json::PieceParser& parser) { return readPiece(pieces[index], parser); },
            userKey, decryptedFolders.names, shared, threads, reuse ? &*reuse : nullptr, &places);
        vault.folders = sortedForPeople(std::move(decryptedFolders.folders));
        vault.sharing = shared.sharing();
        vault.organizationKeys = shared.keys();
        return vault;
    }
};

}  // namespace

DecryptedVault decryptSyncTextOnceOpened(const std::function<std::string_view()>& readText,
                                         const std::function<const SymmetricCryptoKey&()>& openKey, unsigned threads,
                                         std::vector<RecordDigest>* digests, std::vector<std::string_view>* records) {
    if (threads == 0) threads = usableCores();
    if (threads <= 1) {
        const SymmetricCryptoKey& userKey = openKey();
        return decryptSyncText(readText(), userKey, threads, nullptr, digests, records);
    }

    PreparedBody body;
    body.withDigests = digests != nullptr;
    std::atomic<bool> keyOpened{false};
    const SymmetricCryptoKey* userKey = nullptr;
    {
        std::jthread preparing([&body, &readText, &keyOpened] { body.prepare(readText, keyOpened); });
        try {
            userKey = &openKey();
        } catch (...) {
            keyOpened.store(true, std::memory_order_relaxed);
            throw;  // once the preparation has stopped
        }
        keyOpened.store(true, std::memory_order_relaxed);
    }  // joined here: what it prepared is the decryption's from now on
    if (body.readError) std::rethrow_exception(body.readError);
    if (body.complete) {
        try {
            if (digests != nullptr) digests->clear();
            if (records != nullptr) records->clear();
            return body.decrypt(*userKey, threads, digests, digests != nullptr ? records : nullptr);
        } catch (...) {
            // As in decryptSyncText: a body that fails is read again as a whole, which gives
            // the outcome (and the error that takes precedence) of one reading of it.
        }
    }
    body.places = {};
    body.rest.reset();
    return decryptSyncText(body.text, *userKey, threads, nullptr, digests, records);
}

OrganizationKeys openSyncOrganizationKeys(std::string_view text, const SymmetricCryptoKey& userKey) {
    const json::ParsedDocument document = json::parseDocument(text);
    const SyncBodyParts parts = SyncBodyParts::decode(document.root());
    return SharedKeys::open(parts.profile, {}, {}, userKey).keys();
}

DecryptedVault decryptSyncBody(const boost::json::value& body, const SymmetricCryptoKey& userKey, unsigned threads) {
    try {
        return decryptBodyParts(body, nullptr, userKey, threads);
    } catch (...) {
        // Reading the whole answer before decrypting anything would have reported its
        // first decoding error, wherever it sits: such an error takes precedence over
        // whatever failed here (and gives the same error, coding path included).
        (void)SyncResponse::decode(body);
        throw;
    }
}

DecryptedVault decryptSyncText(std::string_view text, const SymmetricCryptoKey& userKey, unsigned threads,
                               const ReusableItems* earlier, std::vector<RecordDigest>* digests,
                               std::vector<std::string_view>* records) {
    if (digests != nullptr) digests->clear();
    if (records != nullptr) records->clear();
    if (digests == nullptr) records = nullptr;  // collected beside the digests only
    // Each record is parsed on its own, by the worker that decrypts it, into memory the
    // worker reuses: no tree of the whole body, whose tens of megabytes of fresh memory
    // cost more than parsing it.
    // While a large body is cut (its records on every core), another core loads what the
    // folders are sorted with at the end (a thread costs more than cutting a small body).
    if (threads == 0) threads = usableCores();
    constexpr std::size_t kLargeBody = std::size_t{256} << 10;
    std::jthread loading;
    if (text.size() >= kLargeBody && threads > 1) loading = std::jthread(text::loadCollationData);
    if (const auto split = splitSyncBody(text, threads)) {
        try {
            const json::ParsedDocument rest = json::parseDocument(split->rest);
            std::vector<RecordDigest> ignored;
            const RecordReuse reuse{split->ciphers,
                                    earlier != nullptr && earlier->madeUnder(userKey) ? earlier : nullptr,
                                    digests != nullptr ? *digests : ignored, records};
            const bool reusing = digests != nullptr || reuse.earlier != nullptr;
            return decryptBodyParts(rest.root(), &split->ciphers, userKey, threads, reusing ? &reuse : nullptr);
        } catch (...) {
            if (digests != nullptr) digests->clear();
            if (records != nullptr) records->clear();
            // Failing bodies take the whole-body way below, which gives the outcome (the
            // error that takes precedence included) exactly as one reading of the body does.
        }
    }
    const json::ParsedDocument document = json::parseDocument(text);
    return decryptSyncBody(document.root(), userKey, threads);
}

}  // namespace davivived
