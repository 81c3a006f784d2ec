// The plain export of a hostile sync body, under the user key of the independent vault
// fixture (tests/data/vault-fixture/account.json), whose sync body seeds the corpus.
//
// Properties:
//  - exportJSON fails only with DecodingError or CryptoError, and returns all or nothing;
//  - what it returns is valid UTF-8 JSON, pretty-printed with sorted keys (a fixed point of
//    reading and writing it again that way), and holds no null anywhere;
//  - it holds exactly the folders that have a name and the ciphers that are not in the
//    trash, not an organisation's and that the vault can show (of type 1 to 8, a later
//    kind with its own part, not only in a newer stored form), in server order, each with
//    the server's id, type, re-prompt (0 when absent), favourite mark, dates (the archive
//    date too) as the server's text, as many fields and URIs as the server sent, the
//    history entries whose password can be read or that have none, a secure note object
//    exactly for notes, each kind's part exactly when the server sent it with the members
//    it sent, and the name that the vault decryption reads.
#include "FixedKeys.hpp"
#include "FuzzSupport.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultExporter.hpp"
#include "vault/VaultDecryption.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace davivived;

namespace {

// The seed corpus holds the vault fixture's sync body, encrypted under its user key.
const SymmetricCryptoKey& userKey() {
    return corvanta::testing::vaultFixtureUserKey();
}

bool holdsNull(const boost::json::value& value) {
    if (value.is_null()) return true;
    if (const auto* array = value.if_array()) return std::any_of(array->begin(), array->end(), holdsNull);
    if (const auto* object = value.if_object()) {
        return std::any_of(object->begin(), object->end(), [](const auto& m) { return holdsNull(m.value()); });
    }
    return false;
}

const boost::json::value* member(const boost::json::object& object, std::string_view name) {
    return object.if_contains(name);
}

std::size_t count(const boost::json::object& object, std::string_view name) {
    const auto* list = member(object, name);
    return list == nullptr ? 0 : list->as_array().size();
}

void checkOptionalText(const boost::json::object& object, std::string_view name,
                       const std::optional<std::string>& text) {
    const auto* value = member(object, name);
    FUZZ_CHECK((value != nullptr) == text.has_value());
    if (value) FUZZ_CHECK(value->as_string() == *text);
}

void checkItem(const boost::json::object& item, const CipherResponse& cipher) {
    FUZZ_CHECK(item.at("id").as_string() == cipher.id);
    FUZZ_CHECK(item.at("type").as_int64() == cipher.type);
    FUZZ_CHECK(item.at("reprompt").as_int64() == cipher.reprompt.value_or(0));
    FUZZ_CHECK(item.at("favorite").as_bool() == cipher.favorite);
    FUZZ_CHECK(!item.contains("organizationId") && !item.contains("collectionIds"));
    checkOptionalText(item, "folderId", cipher.folderId);
    checkOptionalText(item, "revisionDate", cipher.revisionDate);
    checkOptionalText(item, "creationDate", cipher.creationDate);
    FUZZ_CHECK(item.contains("secureNote") == (cipher.type == 2));
    if (cipher.type == 2) FUZZ_CHECK(item.at("secureNote").as_object().at("type").as_int64() == 0);
    FUZZ_CHECK(item.contains("login") == cipher.login.has_value());
    FUZZ_CHECK(item.contains("card") == cipher.card.has_value());
    FUZZ_CHECK(item.contains("identity") == cipher.identity.has_value());
    checkOptionalText(item, "archivedDate", cipher.archivedDate);
    FUZZ_CHECK(item.contains("sshKey") == cipher.sshKey.has_value());
    FUZZ_CHECK(item.contains("bankAccount") == cipher.bankAccount.has_value());
    FUZZ_CHECK(item.contains("driversLicense") == cipher.driversLicense.has_value());
    FUZZ_CHECK(item.contains("passport") == cipher.passport.has_value());
    if (cipher.sshKey) {
        const auto& sshKey = item.at("sshKey").as_object();
        FUZZ_CHECK(sshKey.contains("privateKey") == cipher.sshKey->privateKey.has_value());
        FUZZ_CHECK(sshKey.contains("publicKey") == cipher.sshKey->publicKey.has_value());
        FUZZ_CHECK(sshKey.contains("keyFingerprint") == cipher.sshKey->keyFingerprint.has_value());
    }
    if (cipher.passport) {
        const auto& passport = item.at("passport").as_object();
        FUZZ_CHECK(passport.contains("passportNumber") == cipher.passport->passportNumber.has_value());
        FUZZ_CHECK(passport.contains("nationalIdentificationNumber") ==
                   cipher.passport->nationalIdentificationNumber.has_value());
    }
    FUZZ_CHECK(item.contains("fields") == cipher.fields.has_value());
    if (cipher.fields) FUZZ_CHECK(count(item, "fields") == cipher.fields->size());
    FUZZ_CHECK(item.contains("passwordHistory") == cipher.passwordHistory.has_value());
    // Entries whose password cannot be read are passed over, so there are never more.
    if (cipher.passwordHistory) FUZZ_CHECK(count(item, "passwordHistory") <= cipher.passwordHistory->size());
    if (cipher.login) {
        const auto& login = item.at("login").as_object();
        FUZZ_CHECK(login.contains("uris") == cipher.login->uris.has_value());
        if (cipher.login->uris) FUZZ_CHECK(count(login, "uris") == cipher.login->uris->size());
        if (cipher.login->fido2Credentials)
            FUZZ_CHECK(count(login, "fido2Credentials") == cipher.login->fido2Credentials->size());
    }
    // The name as the vault decryption reads it, when that succeeds too.
    if (cipher.name) {
        try {
            const VaultItem decrypted = decryptCipher(cipher, userKey(), {});
            FUZZ_CHECK(item.at("name").as_string() == decrypted.name);
            // The export passes over the history entries the vault view passes over, and
            // keeps those without a password that the view leaves out.
            if (cipher.passwordHistory && decrypted.login()) {
                const auto withoutPassword = static_cast<std::size_t>(
                    std::count_if(cipher.passwordHistory->begin(), cipher.passwordHistory->end(),
                                  [](const auto& entry) { return !entry.password.has_value(); }));
                FUZZ_CHECK(count(item, "passwordHistory") ==
                           decrypted.login()->passwordHistory.size() + withoutPassword);
            }
        } catch (const CryptoError&) {
        } catch (const ApiError&) {
        }
    } else {
        FUZZ_CHECK(!item.contains("name"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzzsupport::asText(data, size);
    SecureBytes exported;
    try {
        exported = VaultExporter::exportJSON(asBytes(body), userKey());
    } catch (const DecodingError&) {
        return 0;
    } catch (const CryptoError&) {
        return 0;
    }
    const std::string_view text = asText(exported);
    FUZZ_CHECK(fuzzsupport::isUtf8(text));
    const boost::json::value tree = json::parse(text);
    FUZZ_CHECK(json::write(tree, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = false}) == text);
    FUZZ_CHECK(!holdsNull(tree));

    const SyncResponse sync = json::decodeBody<SyncResponse>(body);
    const auto& root = tree.as_object();
    FUZZ_CHECK(root.at("encrypted").as_bool() == false);
    const auto& folders = root.at("folders").as_array();
    std::size_t folder = 0;
    for (const auto& server : sync.folders) {
        if (!server.name) continue;
        FUZZ_CHECK(folder < folders.size() && folders[folder].as_object().at("id").as_string() == server.id);
        ++folder;
    }
    FUZZ_CHECK(folder == folders.size());

    const auto& items = root.at("items").as_array();
    std::size_t position = 0;
    for (const auto& cipher : sync.ciphers) {
        // An empty organisation id is an own item, as the server sometimes writes it.
        const bool organisation = cipher.organizationId && !cipher.organizationId->empty();
        if (cipher.deletedDate || organisation || cannotBeShown(cipher)) continue;
        FUZZ_CHECK(position < items.size());
        checkItem(items[position].as_object(), cipher);
        ++position;
    }
    FUZZ_CHECK(position == items.size());
    return 0;
}
