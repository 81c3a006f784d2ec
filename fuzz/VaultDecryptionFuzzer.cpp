// Unlocking a hostile sync body: decoding it and decrypting its folders and ciphers under
// the user key of the independent vault fixture (tests/data/vault-fixture/account.json).
//
// Properties:
//  - decryption fails only with CryptoError or ApiError, all or nothing;
//  - a vault it returns holds the ciphers that are not deleted, not an organisation's, of
//    type 1 to 4, or 5 to 8 with their kind's member, and not kept only in a newer stored
//    form, in server order and with their ids, and the folders that have a name;
//  - every text of every item and folder is valid UTF-8;
//  - each item decrypts the same on its own (decryptCipher), and passkeys read from the
//    vault can sign.
#include "FixedKeys.hpp"
#include "FuzzSupport.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/Base64.hpp"
#include "vault/VaultDecryption.hpp"

#include <boost/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

using namespace davivived;

namespace {

// The seed corpus holds the vault fixture's sync body, encrypted under its user key.
const SymmetricCryptoKey& userKey() {
    return corvanta::testing::vaultFixtureUserKey();
}

void text(std::string_view value) {
    FUZZ_CHECK(fuzzsupport::isUtf8(value));
}
template <typename Text>
void text(const std::optional<Text>& value) {
    if (value) text(*value);
}

template <typename Document>
void checkDocument(const Document& document) {
    for (const auto& member : Document::members()) text(document.*member.member);
}

// Whether the body holds a cipher's content only as a newer server's stored form: none of
// the kinds' members, and a "data" object that names its format.
bool onlyInNewerForm(const CipherResponse& cipher) {
    if (cipher.login || cipher.card || cipher.identity || cipher.secureNote || cipher.sshKey || cipher.bankAccount ||
        cipher.driversLicense || cipher.passport || !cipher.data)
        return false;
    boost::system::error_code error;
    const boost::json::value data =
        boost::json::parse(boost::json::string_view(cipher.data->data(), cipher.data->size()), error);
    return !error && data.is_object() && data.as_object().contains("format_version");
}

bool isShown(const CipherResponse& cipher) {
    if (cipher.deletedDate || belongsToOrganisation(cipher) || onlyInNewerForm(cipher)) return false;
    switch (cipher.type) {
        case 1:
        case 2:
        case 3:
        case 4:
            return true;
        case 5:
            return cipher.sshKey.has_value();
        case 6:
            return cipher.bankAccount.has_value();
        case 7:
            return cipher.driversLicense.has_value();
        case 8:
            return cipher.passport.has_value();
        default:
            return false;
    }
}

void checkTexts(const VaultItem& item) {
    text(item.id);
    text(item.name);
    text(item.notes);
    text(item.folderId);
    text(item.folderName);
    for (const auto& field : item.customFields) {
        text(field.name);
        text(field.value);
    }
    if (const auto* login = std::get_if<VaultItem::Login>(&item.content)) {
        text(login->username);
        text(login->password);
        text(login->totpSeed);
        for (const auto& uri : login->uris) text(uri);
        for (const auto& entry : login->passwordHistory) text(entry.password);
        for (const auto& passkey : login->passkeys) {
            text(passkey.rpID());
            text(passkey.rpName());
            text(passkey.userName());
            text(passkey.userDisplayName());
            const std::array<std::uint8_t, 32> clientDataHash{};
            FUZZ_CHECK(!passkey.assertion(clientDataHash, false).signature.empty());
        }
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        text(card->cardholderName);
        text(card->brand);
        text(card->number);
        text(card->expMonth);
        text(card->expYear);
        text(card->code);
    } else if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content)) {
        text(identity->title);
        text(identity->firstName);
        text(identity->lastName);
        text(identity->email);
        text(identity->ssn);
        text(identity->licenseNumber);
    } else if (const auto* sshKey = std::get_if<VaultItem::SshKey>(&item.content)) {
        text(sshKey->privateKey);
        text(sshKey->publicKey);
        text(sshKey->keyFingerprint);
    } else if (const auto* bankAccount = std::get_if<VaultItem::BankAccount>(&item.content)) {
        checkDocument(*bankAccount);
    } else if (const auto* license = std::get_if<VaultItem::DriversLicense>(&item.content)) {
        checkDocument(*license);
    } else if (const auto* passport = std::get_if<VaultItem::Passport>(&item.content)) {
        checkDocument(*passport);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<SyncResponse> sync;
    try {
        sync = json::decodeBody<SyncResponse>(fuzzsupport::asText(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    std::optional<DecryptedVault> vault;
    try {
        vault = decryptSyncResponse(sync->ciphers, sync->folders, userKey());
    } catch (const CryptoError&) {
        return 0;
    } catch (const ApiError&) {
        return 0;
    }

    std::size_t named = 0;
    FolderNameMap folderNames;
    std::set<std::string> folderIds;
    for (const auto& folder : sync->folders) {
        if (folder.name) ++named;
        folderIds.insert(folder.id);
    }
    // With two folders of one id, which name an item shows is the decryption's choice.
    const bool uniqueFolders = folderIds.size() == sync->folders.size();
    FUZZ_CHECK(vault->folders.size() <= named);
    for (const auto& folder : vault->folders) {
        text(folder.id);
        text(folder.name);
        folderNames.insert_or_assign(folder.id, folder.name);
    }

    std::size_t position = 0;
    for (const auto& cipher : sync->ciphers) {
        if (!isShown(cipher)) continue;
        FUZZ_CHECK(position < vault->items.size());
        const VaultItem& item = vault->items[position++];
        FUZZ_CHECK(item.id == cipher.id);
        FUZZ_CHECK(static_cast<int>(item.kind()) + 1 == cipher.type);
        checkTexts(item);
        // The same item on its own, with the same folder names.
        if (uniqueFolders) FUZZ_CHECK(decryptCipher(cipher, userKey(), folderNames) == item);
    }
    FUZZ_CHECK(position == vault->items.size());
    return 0;
}
