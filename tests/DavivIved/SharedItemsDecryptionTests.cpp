// Shared items: organisations, collections, policies and organisation items of a sync,
// checked against the body and the reading scripts/vectors/organization_vectors.py made with
// Python's cryptography package.

#include "davivived/crypto/EncString.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/ReusableItems.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "vault/VaultDecryption.hpp"

#include "ErrorCapture.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace davivived;
namespace bj = boost::json;

namespace {

// `sync` is held as a mutable value, so tests can edit the profile, organisations or ciphers in
// place. `body()` then serialises the edited state.
struct SharedVectors {
    bj::object keys = bj::parse(corvanta::testing::readDataFile("organization/keys.json")).as_object();
    bj::value sync = bj::parse(corvanta::testing::readDataFile("organization/sync.json"));
    bj::object expected = bj::parse(corvanta::testing::readDataFile("organization/expected.json")).as_object();

    SymmetricCryptoKey userKey() const {
        return SymmetricCryptoKey::fromData(*base64::decode(std::string(keys.at("userKey").as_string())));
    }
    // `operator[]` on a `boost::json::object` inserts a null member when the name is absent.
    // `as_object` then throws, so a body without a profile fails loudly.
    bj::object& profile() { return sync.as_object()["profile"].as_object(); }
    // Matches the organisation by its exact name and returns a reference into `sync`, so edits
    // appear in the next `body()`. Throws `logic_error` when no organisation has that name.
    bj::object& organization(std::string_view name) {
        for (auto& entry : profile()["organizations"].as_array()) {
            if (entry.as_object()["name"].as_string() == name) return entry.as_object();
        }
        throw std::logic_error("no such organisation");
    }
    // Serialises on every call, so a body taken after a change includes that change.
    std::string body() const { return bj::serialize(sync); }
};

// Maps JSON null to the empty string. Paired with `value_or("")` on the item's optionals, an
// absent value and a null expectation compare equal.
std::string text(const bj::value& value) {
    return value.is_null() ? std::string() : std::string(value.as_string());
}

std::vector<std::string> ids(const std::vector<VaultItem>& items) {
    std::vector<std::string> out;
    for (const VaultItem& item : items) out.push_back(item.id);
    return out;
}

// The items, collections, organisations, policies and lines the Python reading expects.
void expectAsPythonReads(const DecryptedVault& vault, const bj::object& expected) {
    const auto& items = expected.at("items").as_array();
    // The counts are checked first and the ids printed on a mismatch. The loop below compares by
    // position, so item order matters as well as content.
    ASSERT_EQ(vault.items.size(), items.size()) << ::testing::PrintToString(ids(vault.items));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& want = items[i].as_object();
        const VaultItem& item = vault.items[i];
        SCOPED_TRACE(item.id);
        EXPECT_EQ(item.id, text(want.at("id")));
        EXPECT_EQ(item.name, text(want.at("name")));
        // Every expected item is a login. The `ASSERT` returns from this helper before the null
        // password would be dereferenced.
        ASSERT_NE(item.login(), nullptr);
        EXPECT_EQ(std::string_view(*item.login()->password), text(want.at("password")));
        EXPECT_EQ(item.organizationId.value_or(""), text(want.at("organizationId")));
        EXPECT_EQ(item.organizationName.value_or(""), text(want.at("organizationName")));
        std::vector<std::string> collections;
        for (const auto& id : want.at("collectionIds").as_array()) collections.push_back(text(id));
        EXPECT_EQ(item.collectionIds, collections);
        EXPECT_EQ(item.canEdit, want.at("canEdit").as_bool());
        EXPECT_EQ(item.canViewSecrets, want.at("canViewSecrets").as_bool());
        EXPECT_EQ(item.canDelete, want.at("canDelete").as_bool());
        EXPECT_EQ(item.canRestore, want.at("canRestore").as_bool());
    }
    // Organisations, collections, policies and notices are each compared as whole lists, so their
    // order must also match the Python reading.
    std::vector<Organization> organizations;
    for (const auto& entry : expected.at("organizations").as_array())
        organizations.push_back({text(entry.at("id")), text(entry.at("name"))});
    EXPECT_EQ(vault.sharing.organizations, organizations);
    std::vector<Collection> collections;
    for (const auto& entry : expected.at("collections").as_array()) {
        const auto& c = entry.as_object();
        collections.push_back({text(c.at("id")), text(c.at("organizationId")), text(c.at("name")),
                               c.at("type").as_int64(), c.at("readOnly").as_bool(), c.at("hidePasswords").as_bool(),
                               c.at("manage").as_bool()});
    }
    EXPECT_EQ(vault.sharing.collections, collections);
    std::vector<OrganizationPolicy> policies;
    for (const auto& entry : expected.at("policies").as_array())
        policies.push_back({text(entry.at("organizationId")), entry.at("type").as_int64()});
    EXPECT_EQ(vault.sharing.policies, policies);
    std::vector<std::string> notices;
    for (const auto& line : expected.at("notices").as_array()) notices.push_back(text(line));
    EXPECT_EQ(vault.sharing.notices(), notices);
}

// Every way the library reads a sync body (`sync`, written as `body`), each by its name.
std::vector<std::pair<std::string, std::function<DecryptedVault()>>> waysOfReading(const bj::value& sync,
                                                                                   const std::string& body,
                                                                                   const SymmetricCryptoKey& userKey) {
    // The lambdas copy `bytes` and `userKey` but refer to `sync` by reference. `bytes` is taken
    // from `body`, so the caller must keep both `sync` and `body` alive while the readers run.
    const ByteView bytes = asBytes(body);
    return {
        {"one thread", [=] { return VaultSession::decryptVault(bytes, userKey, 1); }},
        {"four threads", [=] { return VaultSession::decryptVault(bytes, userKey, 4); }},
        {"parsed record", [&sync, userKey] { return VaultSession::decryptVault(SyncResponse::decode(sync), userKey); }},
        {"while the key opens",
         [=] {
             // A fresh digest list for each call. The test reads only the returned vault.
             std::vector<RecordDigest> digests;
             // The first lambda supplies the body and the second the key. Four worker threads are
             // requested.
             return VaultSession::decryptVaultOnceOpened(
                 [=] { return bytes; }, [&]() -> const SymmetricCryptoKey& { return userKey; }, digests, nullptr, 4);
         }},
        {"one tree", [&sync, userKey] { return decryptSyncBody(sync, userKey, 2); }},
    };
}

// Each of the five readers must give exactly the Python reading of the same body.
TEST(SharedItemsDecryption, EveryWayOfReadingASyncOpensWhatTheOrganisationsAllow) {
    SharedVectors vectors;
    const std::string body = vectors.body();
    for (const auto& [name, decrypt] : waysOfReading(vectors.sync, body, vectors.userKey())) {
        SCOPED_TRACE(name);
        expectAsPythonReads(decrypt(), vectors.expected);
    }
}

// The old `privateKey` member is removed, and its value is placed under
// `accountKeys.publicKeyEncryptionKeyPair.wrappedPrivateKey`. The reading must then be unchanged.
TEST(SharedItemsDecryption, ANewerServersCopyOfThePrivateKeyIsReadWhenThereIsNoOther) {
    SharedVectors vectors;
    auto& profile = vectors.profile();
    const bj::value privateKey = profile["privateKey"];
    profile.erase("privateKey");
    profile["accountKeys"] = bj::object{{"publicKeyEncryptionKeyPair", bj::object{{"wrappedPrivateKey", privateKey}}}};
    const std::string body = vectors.body();
    expectAsPythonReads(VaultSession::decryptVault(asBytes(body), vectors.userKey(), 2), vectors.expected);
}

// Whether the private key is absent, encrypted under another key, or decrypts to bytes that are
// not a key, only the personal item survives. Every organisation is reported instead of opened.
TEST(SharedItemsDecryption, APrivateKeyThatCannotBeReadCostsOnlyTheSharedItems) {
    const struct {
        const char* name;
        std::function<void(bj::object&, const SymmetricCryptoKey&)> change;
    } cases[] = {
        {"absent", [](bj::object& profile, const SymmetricCryptoKey&) { profile.erase("privateKey"); }},
        {"under another key",
         [](bj::object& profile, const SymmetricCryptoKey&) {
             // 1200 bytes encrypted under a random key, so the user key cannot open them.
             profile["privateKey"] = EncString::encrypt(Bytes(1200, 7), SymmetricCryptoKey::random()).serialized();
         }},
        {"not a key",
         [](bj::object& profile, const SymmetricCryptoKey& userKey) {
             // These bytes open under the user key but are not a PKCS#8 private key.
             profile["privateKey"] = EncString::encrypt(Bytes(1200, 7), userKey).serialized();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `change` edits `sync` in place, so each case starts from newly read vectors.
        SharedVectors vectors;
        c.change(vectors.profile(), vectors.userKey());
        const std::string body = vectors.body();
        const DecryptedVault vault = VaultSession::decryptVault(asBytes(body), vectors.userKey(), 2);
        // The first expected item is the personal one. It is the only item that does not depend on
        // the private key.
        EXPECT_EQ(ids(vault.items), std::vector<std::string>{text(vectors.expected.at("items").at(0).at("id"))});
        EXPECT_TRUE(vault.sharing.organizations.empty());
        EXPECT_TRUE(vault.sharing.collections.empty());
        EXPECT_TRUE(vault.sharing.policies.empty());
        // Every organisation by name, then the item of an organisation the sync does not name.
        EXPECT_EQ(vault.sharing.notices(), (std::vector<std::string>{
                                               "Shared items of Acme could not be opened.",
                                               "Shared items of Broken could not be opened.",
                                               "Dormant is suspended; its shared items are not available.",
                                               "Shared items of Family could not be opened.",
                                               "Waiting Club: waiting for an administrator to confirm you.",
                                               "1 shared item could not be opened.",
                                           }));
    }
}

// The first decryption fills `digests`. `ReusableItems` pairs those digests with that result, so a
// later sync can take over items whose records are unchanged.
TEST(SharedItemsDecryption, ASharedItemIsTakenOverFromAnEarlierSyncOnlyWhileItsOrganisationOpens) {
    SharedVectors vectors;
    const SymmetricCryptoKey userKey = vectors.userKey();
    const std::string first = vectors.body();
    std::vector<RecordDigest> digests;
    // `nullptr` means there is no earlier result to reuse for this first reading.
    const DecryptedVault before = VaultSession::decryptVault(asBytes(first), userKey, nullptr, digests);
    const ReusableItems earlier(userKey, std::make_shared<const std::vector<VaultItem>>(before.items), digests);

    // Family is renamed (its items' records stay byte for byte), then suspended.
    vectors.organization("Family")["name"] = "Family & friends";
    const std::string renamed = vectors.body();
    std::vector<RecordDigest> ignored;
    const DecryptedVault after = VaultSession::decryptVault(asBytes(renamed), userKey, &earlier, ignored);
    // Renaming the organisation leaves the item records untouched, so the same items come out in
    // the same order.
    ASSERT_EQ(ids(after.items), ids(before.items));
    // The item was taken over from the earlier sync, but it carries the organisation's new name.
    EXPECT_EQ(after.items[1].organizationName, "Family & friends");

    // Looked up by its new name, because the previous step renamed it.
    vectors.organization("Family & friends")["enabled"] = false;
    const std::string suspended = vectors.body();
    const DecryptedVault gone = VaultSession::decryptVault(asBytes(suspended), userKey, &earlier, ignored);
    for (const VaultItem& item : gone.items) EXPECT_NE(item.organizationName.value_or(""), "Family & friends");
    // The three items of the suspended organisation are left out even though reusable copies of
    // them exist.
    EXPECT_EQ(gone.items.size(), before.items.size() - 3);
    // The third notice now names the suspended organisation under its new name.
    EXPECT_EQ(gone.sharing.notices().at(2), "Family & friends is suspended; its shared items are not available.");
}

// ----- Accounts in a newer key format ------------------------------------------------------------

// A string of the newer format's type 7, whose encryption this program does not know.
const std::string kTypeSeven = "7." + base64::encode(Bytes(48, 0x5a));

// The exact sentence every newer-format error must give the user.
constexpr const char* kNewerFormatSentence =
    "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed.";

// The first cipher of the vectors must be a personal item. The `EXPECT` checks that the vectors
// still have that layout before a test edits the cipher.
bj::object& personalLogin(SharedVectors& vectors) {
    auto& cipher = vectors.sync.as_object()["ciphers"].as_array().at(0).as_object();
    EXPECT_TRUE(!cipher.contains("organizationId"));
    return cipher;
}

TEST(NewerAccountFormat, EachSignStopsEveryWayOfReadingBeforeAnyItemComesOut) {
    const struct {
        const char* name;
        std::function<void(SharedVectors&)> change;
    } signs[] = {
        {"the private key of type 7", [](SharedVectors& v) { v.profile()["privateKey"] = kTypeSeven; }},
        {"the newer copy of the private key of type 7",
         [](SharedVectors& v) {
             v.profile().erase("privateKey");
             v.profile()["accountKeys"] =
                 bj::object{{"publicKeyEncryptionKeyPair", bj::object{{"wrappedPrivateKey", kTypeSeven}}}};
         }},
        {"a signature key pair",
         [](SharedVectors& v) {
             v.profile()["accountKeys"] = bj::object{
                 {"publicKeyEncryptionKeyPair", bj::object{{"wrappedPrivateKey", v.profile()["privateKey"]}}},
                 {"signatureKeyPair", bj::object{{"wrappedSigningKey", kTypeSeven}, {"verifyingKey", "AAAA"}}}};
         }},
        {"a security state",
         [](SharedVectors& v) {
             // The capitalised spellings `AccountKeys` and `SecurityState` must count as a sign
             // too.
             v.profile()["AccountKeys"] =
                 bj::object{{"SecurityState", bj::object{{"securityState", "AAAA"}, {"securityVersion", 2}}}};
         }},
        {"the user key of type 7 in the profile", [](SharedVectors& v) { v.profile()["key"] = kTypeSeven; }},
        {"a personal item's name of type 7", [](SharedVectors& v) { personalLogin(v)["name"] = kTypeSeven; }},
        {"a personal item's password of type 7",
         [](SharedVectors& v) { personalLogin(v)["login"].as_object()["password"] = kTypeSeven; }},
        {"a personal item's old password of type 7",
         [](SharedVectors& v) {
             personalLogin(v)["passwordHistory"] =
                 bj::array{bj::object{{"password", kTypeSeven}, {"lastUsedDate", "2024-01-01T00:00:00Z"}}};
         }},
    };
    // Each sign is applied to fresh vectors, and every reader must stop with `newerAccountFormat`
    // instead of returning a vault.
    for (const auto& sign : signs) {
        SCOPED_TRACE(sign.name);
        SharedVectors vectors;
        sign.change(vectors);
        const std::string body = vectors.body();
        for (const auto& [name, decrypt] : waysOfReading(vectors.sync, body, vectors.userKey())) {
            SCOPED_TRACE(name);
            // `cryptoErrorOf` returns the thrown `CryptoError`, so its kind and user sentence can
            // be checked.
            const CryptoError error = corvanta::testing::cryptoErrorOf([&] { decrypt(); });
            EXPECT_EQ(error.kind(), CryptoError::Case::newerAccountFormat) << error.what();
            EXPECT_EQ(error.userSentence(), kNewerFormatSentence);
        }
    }
}

TEST(NewerAccountFormat, WhatIsNoSignLeavesTheVaultAsItWas) {
    const struct {
        const char* name;
        std::function<void(SharedVectors&)> change;
        std::size_t itemsLeft;
    } cases[] = {
        {"null signature key pair and security state",
         [](SharedVectors& v) {
             // Null members under `accountKeys` are no sign, so no item is lost (`itemsLeft` is
             // 0).
             v.profile()["accountKeys"] = bj::object{
                 {"publicKeyEncryptionKeyPair", bj::object{{"wrappedPrivateKey", v.profile()["privateKey"]}}},
                 {"signatureKeyPair", nullptr},
                 {"securityState", nullptr}};
         },
         0},
        // A shared item or an organisation's key follow the shared items' rule: passed over.
        {"a shared item's name of type 7",
         [](SharedVectors& v) { v.sync.as_object()["ciphers"].as_array().at(1).as_object()["name"] = kTypeSeven; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedVectors reference;
        const std::string referenceBody = reference.body();
        // The unchanged vectors, read with one thread, give the counts each case is measured
        // against.
        const DecryptedVault expected = VaultSession::decryptVault(asBytes(referenceBody), reference.userKey(), 1);
        SharedVectors vectors;
        c.change(vectors);
        const std::string body = vectors.body();
        for (const auto& [name, decrypt] : waysOfReading(vectors.sync, body, vectors.userKey())) {
            SCOPED_TRACE(name);
            const DecryptedVault vault = decrypt();
            // Each passed-over item lowers the item count by one and raises `unreadableItems` by
            // one. A shared item's name of type 7 therefore moves exactly one item between the two
            // counts.
            EXPECT_EQ(vault.items.size(), expected.items.size() - c.itemsLeft);
            EXPECT_EQ(vault.sharing.unreadableItems, expected.sharing.unreadableItems + c.itemsLeft);
        }
    }
}

// Only Family's items are lost, and Family is reported among the notices. The personal item still
// comes first.
TEST(NewerAccountFormat, AnOrganisationsKeyOfTypeSevenCostsOnlyThatOrganisation) {
    SharedVectors vectors;
    vectors.organization("Family")["key"] = kTypeSeven;
    const std::string body = vectors.body();
    const DecryptedVault vault = VaultSession::decryptVault(asBytes(body), vectors.userKey(), 2);
    const auto notices = vault.sharing.notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "Shared items of Family could not be opened."), notices.end());
    EXPECT_EQ(vault.items.front().id, text(vectors.expected.at("items").at(0).at("id")));
}

}  // namespace
