/*
 * Builds the shared-vault fixture in one pass. make generates the account's RSA key pair, wraps
 * two random organisation keys to its public key, describes five memberships, three collections
 * and one policy, then adds the four named logins and any bulk ones. The login helper lays out one
 * cipher object with every secret string encrypted under the key it is given, so the caller
 * decides whether an item sits under its organisation's key or under its own item key.
 */
#include "SharedVaultSetup.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/RsaKeyPair.hpp"
#include "davivived/text/Base64.hpp"

#include <fmt/format.h>
#include <boost/json/array.hpp>

#include <optional>

namespace corvanta::testing {

using davivived::asBytes;
using davivived::EncString;
using davivived::SymmetricCryptoKey;
namespace json = boost::json;

namespace {

// Returns the serialized form, the string shape every encrypted field of a cipher carries.
std::string enc(std::string_view text, const SymmetricCryptoKey& key) {
    return EncString::encrypt(asBytes(text), key).serialized();
}

// Username and URI are the same fixed values for every login; only name, password and PIN vary,
// and all of them are encrypted under key, which need not be the organisation's key.
json::object login(std::string id, std::string_view name, const SharedVaultSetup::LoginSecrets& secrets,
                   const SymmetricCryptoKey& key, const char* organization, json::array collections) {
    return json::object{
        {"id", std::move(id)},
        {"type", 1},
        {"name", enc(name, key)},
        {"notes", nullptr},
        {"favorite", false},
        {"folderId", nullptr},
        {"organizationId", organization},
        {"collectionIds", std::move(collections)},
        {"login", json::object{{"username", enc("shared-user", key)},
                               {"password", enc(secrets.password, key)},
                               {"totp", nullptr},
                               {"uris", json::array{json::object{{"uri", enc("https://shared.example", key)},
                                                                 {"match", nullptr}}}}}},
        {"fields",
         json::array{json::object{
             {"type", 1}, {"name", enc("PIN", key)}, {"value", enc(secrets.pin, key)}, {"linkedId", nullptr}}}},
        {"passwordHistory", nullptr},
        {"reprompt", 0}};
}

}  // namespace

SharedVaultSetup SharedVaultSetup::make(const SymmetricCryptoKey& userKey, std::size_t extraPerOrganization,
                                        const SecretsOf& secretsOf) {
    SharedVaultSetup out;
    // Without secretsOf, each login gets the fallback password passed here and the PIN 4321; with
    // it, the callback chooses both from the login's name alone.
    const auto secrets = [&secretsOf](std::string_view name, const char* password) {
        return secretsOf ? secretsOf(name) : LoginSecrets{password, "4321"};
    };
    const davivived::RsaKeyPair pair = davivived::RsaKeyPair::generate();
    out.privateKeyDer = pair.privateKeyPkcs8Der;
    // The same PKCS#8 bytes are kept twice: raw for tests that search memory or decrypt, and under
    // the user key for the profile.
    out.encryptedPrivateKey = EncString::encrypt(pair.privateKeyPkcs8Der, userKey).serialized();
    out.publicKey = davivived::base64::encode(pair.publicKeySpkiDer);
    const SymmetricCryptoKey familyKey = SymmetricCryptoKey::random();
    const SymmetricCryptoKey acmeKey = SymmetricCryptoKey::random();
    // Only Family's and Acme's keys are recorded here; Dormant's random key below is never kept,
    // so tests have nothing of it to look for.
    out.organizationKeys.emplace_back("Family", familyKey.totalData());
    out.organizationKeys.emplace_back("Acme", acmeKey.totalData());
    // Each organisation key is wrapped as its full key bytes encrypted to the account's public
    // key, which the private key kept above opens.
    const auto wrapped = [&pair](const SymmetricCryptoKey& key) {
        const davivived::SecureBytes data = key.totalData();
        return TestOrganizations::encryptToPublicKey(pair.publicKeySpkiDer, data);
    };
    const auto membership = [](const char* id, const char* name, std::optional<std::string> key, int status,
                               bool enabled) {
        // An absent key becomes JSON null, as for Waiting Club, whose membership carries no key at
        // all.
        return json::object{{"id", id},
                            {"name", name},
                            {"key", key ? json::value(*key) : json::value()},
                            {"status", status},
                            {"type", 2},
                            {"enabled", enabled},
                            {"object", "profileOrganization"}};
    };
    TestOrganizations& orgs = out.organizations;
    orgs.memberships = {
        membership(family, "Family", wrapped(familyKey), 2, true),
        membership(acme, "Acme", wrapped(acmeKey), 2, true),
        membership("0a000000-0000-4000-8000-000000000003", "Waiting Club", std::nullopt, 1, true),
        membership("0a000000-0000-4000-8000-000000000004", "Dormant", wrapped(SymmetricCryptoKey::random()), 2, false),
        // A key that opens to 32 bytes, not 64.
        membership("0a000000-0000-4000-8000-000000000005", "Broken",
                   TestOrganizations::encryptToPublicKey(pair.publicKeySpkiDer, davivived::Bytes(32, 9)), 2, true),
    };
    orgs.collections = {
        {familyShared, family, enc("Shared logins", familyKey), false, false, true},
        {familyKids, family, enc("Kids", familyKey), true, true, false},
        {acmeDocs, acme, enc("Engineering", acmeKey), true, false, false},
    };
    orgs.policies = {json::object{{"id", "0b000000-0000-4000-8000-000000000001"},
                                  {"organizationId", family},
                                  {"type", 5},
                                  {"enabled", true},
                                  {"data", nullptr},
                                  {"object", "policy"}}};

    // A separate random key for the hidden item: its fields are encrypted under itemKey, and the
    // item's own "key" field holds itemKey encrypted under Family's key, so a reader must open two
    // layers.
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    out.ciphers.push_back(
        login(editable, "Family router", secrets("Family router", "router-pw"), familyKey, family, {familyShared}));
    json::object hiddenItem =
        login(hidden, "Kids tablet", secrets("Kids tablet", "tablet-pw"), itemKey, family, {familyKids});
    const davivived::SecureBytes itemKeyData = itemKey.totalData();
    hiddenItem["key"] = EncString::encrypt(itemKeyData, familyKey).serialized();
    out.ciphers.push_back(std::move(hiddenItem));
    // Listed in both Family collections, so tests can check that the more permissive collection's
    // rights win.
    out.ciphers.push_back(
        login(inTwo, "Streaming", secrets("Streaming", "stream-pw"), familyKey, family, {familyKids, familyShared}));
    out.ciphers.push_back(
        login(readOnly, "Build server", secrets("Build server", "build-pw"), acmeKey, acme, {acmeDocs}));
    // Bulk logins take fixed secrets and ignore secretsOf. Ids pad i to twelve digits under a
    // prefix per organisation, e.g. i = 7 gives 0e100000-0000-4000-8000-000000000007 for Family
    // and 0e200000-0000-4000-8000-000000000007 for Acme, so ids never collide while names repeat.
    for (std::size_t i = 0; i < extraPerOrganization; ++i) {
        out.ciphers.push_back(login(fmt::format("0e100000-0000-4000-8000-{:012d}", i), fmt::format("Shared {}", i),
                                    LoginSecrets{"pw", "4321"}, familyKey, family, {familyShared}));
        out.ciphers.push_back(login(fmt::format("0e200000-0000-4000-8000-{:012d}", i), fmt::format("Shared {}", i),
                                    LoginSecrets{"pw", "4321"}, acmeKey, acme, {acmeDocs}));
    }
    return out;
}

}  // namespace corvanta::testing
