/*
 * Reads the generated vault fixture once and serves it to tests: the account's text members, keys,
 * a test-server account, and a fresh parsed sync tree to edit. The item and folder converters turn
 * decrypted model objects into the fixture script's JSON shape, with absent optionals written as
 * null. expectItemsEqual then compares that output with expected.json item by item. load() must be
 * called first, since the other members read the fields it fills.
 */
#include "VaultFixture.hpp"

#include "TestData.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <stdexcept>
#include <variant>

namespace json = boost::json;
using namespace davivived;

namespace corvanta::testing {
namespace {

// Works for any optional text type that has data() and size(); an empty optional becomes JSON
// null, never an empty string.
template <typename Text>
json::value optionalText(const std::optional<Text>& text) {
    return text ? json::value(json::string_view(text->data(), text->size())) : json::value(nullptr);
}

// Writes the raw tick count of the Instant's duration, or null when the date is absent.
json::value optionalDate(const std::optional<Instant>& date) {
    return date ? json::value(date->time_since_epoch().count()) : json::value(nullptr);
}

// Writes the credential ID as hex and the private key and user handle as URL-safe base64; a
// missing user handle is null.
json::object passkeyToJson(const Passkey& passkey) {
    return json::object{
        {"credentialID", toHex(passkey.credentialID())},
        {"privateKeyDER", base64::encodeUrl(passkey.privateKeyDER())},
        {"rpID", passkey.rpID()},
        {"rpName", optionalText(passkey.rpName())},
        {"userHandle",
         passkey.userHandle() ? json::value(base64::encodeUrl(*passkey.userHandle())) : json::value(nullptr)},
        {"userName", optionalText(passkey.userName())},
        {"userDisplayName", optionalText(passkey.userDisplayName())},
        {"counter", passkey.counter()},
        {"discoverable", passkey.discoverable()},
        {"creationDate", optionalDate(passkey.creationDate())},
    };
}

// A value outside the three listed kinds falls through to "?", which then shows up as a mismatch
// against the expected JSON.
const char* kindName(VaultItem::CustomField::Kind kind) {
    switch (kind) {
        case VaultItem::CustomField::Kind::text:
            return "text";
        case VaultItem::CustomField::Kind::hidden:
            return "hidden";
        case VaultItem::CustomField::Kind::boolean:
            return "boolean";
    }
    return "?";
}

}  // namespace

const VaultFixture& VaultFixture::load() {
    // A function-local static, so the three files are read and parsed once per process and every
    // call returns the same object. If parsing throws, the exception reaches the first caller.
    static const VaultFixture fixture = [] {
        VaultFixture f;
        f.account = json::parse(readDataFile("vault-fixture/account.json")).as_object();
        f.syncBody = readDataFile("vault-fixture/sync.json");
        f.expected = json::parse(readDataFile("vault-fixture/expected.json")).as_object();
        return f;
    }();
    return fixture;
}

std::string VaultFixture::text(const char* member) const {
    // Throws when the member is missing (at) or is not a string (as_string).
    return std::string(account.at(member).as_string());
}

SymmetricCryptoKey VaultFixture::userKey() const {
    // The account stores the user key as base64, which is decoded into the raw key data.
    return SymmetricCryptoKey::fromData(*base64::decode(text("userKey")));
}

TestVaultServer::Account VaultFixture::serverAccount() const {
    TestVaultServer::Account serverAccount;
    serverAccount.email = text("email");
    // Copies the stored hash and protected key unchanged; the other key-derivation fields keep the
    // Account defaults.
    serverAccount.kdfIterations = account.at("kdfIterations").as_int64();
    serverAccount.masterPasswordHash = text("masterPasswordHash");
    serverAccount.key = text("protectedUserKey");
    return serverAccount;
}

TestVaultServer::Account VaultFixture::serverAccount(const davivived::KdfConfig& kdf) const {
    // Re-derives everything that depends on the settings from the password and e-mail. The user
    // key and vault stay the same, so a login under these settings must decrypt the same items.
    const auto masterKey = davivived::MasterKey::deriveWithEmail(text("password"), text("email"), kdf);
    TestVaultServer::Account serverAccount;
    serverAccount.email = text("email");
    serverAccount.kdf = static_cast<std::int64_t>(kdf.algorithm);
    serverAccount.kdfIterations = kdf.iterations;
    serverAccount.kdfMemory = kdf.memory;
    serverAccount.kdfParallelism = kdf.parallelism;
    const auto hash = masterKey.serverAuthHash(text("password"));
    // The hash bytes go into the string unchanged, with no encoding.
    serverAccount.masterPasswordHash = std::string(hash.begin(), hash.end());
    // Wraps the fixture's user key with the newly stretched master key, as a server would store it
    // for these settings.
    serverAccount.key = davivived::EncString::encrypt(userKey().totalData(), masterKey.stretched()).serialized();
    return serverAccount;
}

json::object& cipherIn(json::value& syncTree, std::string_view id) {
    // Returns the first cipher whose "id" is a string equal to `id`; entries without a string id
    // are skipped. The reference points into syncTree, so it stays usable only while that tree
    // lives and its array is not resized.
    for (auto& cipher : syncTree.at("ciphers").as_array()) {
        auto& object = cipher.as_object();
        if (const auto* found = object.if_contains("id");
            found != nullptr && found->is_string() && found->get_string() == id)
            return object;
    }
    throw std::out_of_range("no cipher with that id in the sync");
}

SymmetricCryptoKey VaultFixture::stretchedKey() const {
    return SymmetricCryptoKey::fromData(fromHex(text("stretchedKey")));
}

json::value VaultFixture::syncTree() const {
    // Parses the stored body again on each call, so a test that edits its tree never changes what
    // another test gets.
    return json::parse(syncBody);
}

json::object itemToJson(const VaultItem& item) {
    json::object out{
        {"id", item.id},
        {"name", item.name},
        {"notes", optionalText(item.notes)},
        {"favorite", item.favorite},
        {"folderName", optionalText(item.folderName)},
        {"folderId", optionalText(item.folderId)},
        {"revisionDate", item.revisionDate.time_since_epoch().count()},
    };
    // Each custom field's name and value may be null; the kind is always one of the kindName
    // strings.
    json::array fields;
    for (const auto& field : item.customFields) {
        fields.push_back(json::object{
            {"name", optionalText(field.name)}, {"value", optionalText(field.value)}, {"kind", kindName(field.kind)}});
    }
    out["customFields"] = std::move(fields);
    out["kind"] = std::string(item.kind().rawValue());
    // Only Login, Card and Identity content add a member; any other kind gets just the common
    // members and "kind".
    if (const auto* login = std::get_if<VaultItem::Login>(&item.content)) {
        // The URIs go into the array as they are, one JSON element per URI.
        json::array uris(login->uris.begin(), login->uris.end());
        json::array passkeys;
        for (const auto& passkey : login->passkeys) passkeys.push_back(passkeyToJson(passkey));
        json::array history;
        // A history password is always written as a string; only its date can be null.
        for (const auto& entry : login->passwordHistory) {
            history.push_back(
                json::object{{"password", json::string_view(entry.password.data(), entry.password.size())},
                             {"lastUsedDate", optionalDate(entry.lastUsedDate)}});
        }
        out["login"] =
            json::object{{"username", optionalText(login->username)}, {"password", optionalText(login->password)},
                         {"totpSeed", optionalText(login->totpSeed)}, {"uris", std::move(uris)},
                         {"passkeys", std::move(passkeys)},           {"passwordHistory", std::move(history)}};
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        out["card"] = json::object{{"cardholderName", optionalText(card->cardholderName)},
                                   {"brand", optionalText(card->brand)},
                                   {"number", optionalText(card->number)},
                                   {"expMonth", optionalText(card->expMonth)},
                                   {"expYear", optionalText(card->expYear)},
                                   {"code", optionalText(card->code)}};
    } else if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content)) {
        out["identity"] = json::object{{"title", optionalText(identity->title)},
                                       {"firstName", optionalText(identity->firstName)},
                                       {"middleName", optionalText(identity->middleName)},
                                       {"lastName", optionalText(identity->lastName)},
                                       {"address1", optionalText(identity->address1)},
                                       {"address2", optionalText(identity->address2)},
                                       {"address3", optionalText(identity->address3)},
                                       {"city", optionalText(identity->city)},
                                       {"state", optionalText(identity->state)},
                                       {"postalCode", optionalText(identity->postalCode)},
                                       {"country", optionalText(identity->country)},
                                       {"company", optionalText(identity->company)},
                                       {"email", optionalText(identity->email)},
                                       {"phone", optionalText(identity->phone)},
                                       {"ssn", optionalText(identity->ssn)},
                                       {"username", optionalText(identity->username)},
                                       {"passportNumber", optionalText(identity->passportNumber)},
                                       {"licenseNumber", optionalText(identity->licenseNumber)}};
    }
    return out;
}

json::array itemsToJson(const std::vector<VaultItem>& items) {
    json::array out;
    for (const auto& item : items) out.push_back(itemToJson(item));
    return out;
}

json::array foldersToJson(const std::vector<Folder>& folders) {
    json::array out;
    for (const auto& folder : folders) out.push_back(json::object{{"id", folder.id}, {"name", folder.name}});
    return out;
}

void expectItemsEqual(const json::array& actual, const json::array& expected) {
    // ASSERT_EQ returns from this function on a size mismatch, so the loop below never indexes
    // past either array.
    ASSERT_EQ(actual.size(), expected.size()) << "actual items: " << json::serialize(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& want = expected[i].as_object();
        const auto& got = actual[i].as_object();
        // The id is serialised JSON, quotes included, and is used only to label failure messages.
        const std::string id = want.contains("id") ? json::serialize(want.at("id")) : "?";
        // Values are compared as serialised text, so nested objects must match in member order as
        // well as content.
        for (const auto& [key, value] : want) {
            const auto* member = got.if_contains(key);
            if (member == nullptr) {
                ADD_FAILURE() << "item " << i << " (" << id << ") lacks " << key;
                continue;
            }
            EXPECT_EQ(json::serialize(*member), json::serialize(value))
                << "item " << i << " (" << id << ") member " << key;
        }
        // A second pass reports members the actual item has that expected.json lacks; the first
        // pass only finds missing or differing ones.
        for (const auto& [key, value] : got) {
            EXPECT_TRUE(want.contains(key)) << "item " << i << " (" << id << ") has unexpected " << key;
        }
    }
}

}  // namespace corvanta::testing
