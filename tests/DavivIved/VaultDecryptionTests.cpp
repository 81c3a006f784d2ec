// Unlocking and vault decryption, checked against the fixture that
// scripts/vectors/vault_fixture.py made with Python's hashlib and cryptography.

#include "ErrorCapture.hpp"
#include "TestData.hpp"
#include "VaultFixture.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "text/LocalizedCompare.hpp"
#include "vault/VaultDecryption.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <boost/json.hpp>

#include <functional>
#include <string>
#include <variant>
#include <vector>

using namespace davivived;
using corvanta::testing::cryptoErrorOf;
using corvanta::testing::expectItemsEqual;
using corvanta::testing::foldersToJson;
using corvanta::testing::fromHex;
using corvanta::testing::itemsToJson;
using corvanta::testing::itemToJson;
using corvanta::testing::thrownBy;
using corvanta::testing::VaultFixture;
namespace bj = boost::json;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

Bytes bytesOf(const std::string& text) {
    return toBytes(std::string_view(text));
}

std::string bodyOf(const bj::value& tree) {
    return bj::serialize(tree);
}

const bj::array& expectedItems() {
    return fixture().expected.at("items").as_array();
}

// A type-2 string under the user key whose plaintext is `plaintext`.
std::string underUserKey(ByteView plaintext) {
    return EncString::encrypt(plaintext, fixture().userKey()).serialized();
}

// Encrypted strings taken from the fixture's own history entries, each damaged in its way.
std::string fixtureText(std::string_view pointer) {
    return std::string(fixture().syncTree().at_pointer(pointer).as_string());
}
std::string typeZeroString() {
    return fixtureText("/ciphers/0/passwordHistory/1/password");
}
std::string otherKeyString() {
    return fixtureText("/ciphers/0/passwordHistory/2/password");
}
std::string notUtf8String() {
    return fixtureText("/ciphers/0/passwordHistory/3/password");
}

// Sets the member or element at a JSON pointer, adding a missing last member.
void setAt(bj::value& tree, std::string_view pointer, bj::value value) {
    const auto slash = pointer.rfind('/');
    bj::value& parent = slash == 0 ? tree : tree.at_pointer(pointer.substr(0, slash));
    const std::string last(pointer.substr(slash + 1));
    if (parent.is_array()) {
        parent.as_array().at(std::stoul(last)) = std::move(value);
    } else {
        parent.as_object()[last] = std::move(value);
    }
}

}  // namespace

// ----- Authenticated strings ------------------------------------------------------------------

TEST(DecryptAuthenticatedString, OpensTheFixtureUserKeyUnderTheStretchedKey) {
    const SecureBytes plaintext = EncString::decryptText(fixture().text("protectedUserKey"), fixture().stretchedKey(),
                                                         /*authenticatedOnly=*/true);
    EXPECT_TRUE(SymmetricCryptoKey::fromData(plaintext) == fixture().userKey());
}

TEST(DecryptAuthenticatedString, RefusesWhatIsNotAnAuthenticatedStringUnderTheKey) {
    struct Case {
        const char* name;
        std::string text;
        CryptoError error;
    };
    const std::vector<Case> cases = {
        // A type-0 string that would decrypt: refused before any decryption.
        {"type 0", fixture().text("protectedUserKeyType0"), CryptoError::unsupportedEncType(0)},
        {"type 1", "1.AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAA==", CryptoError::unsupportedEncType(1)},
        {"empty", "", CryptoError::invalidEncString("missing type prefix")},
        {"two parts", "2.AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAA==",
         CryptoError::invalidEncString("expected 3 parts, got 2")},
        {"another key", fixture().text("protectedUserKey"), CryptoError::macMismatch()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user key is not the key these strings were made with; the type check
        // must come first for the type-0 case all the same.
        const SymmetricCryptoKey& key =
            std::string_view(c.name) == "another key" ? fixture().userKey() : fixture().stretchedKey();
        EXPECT_EQ(cryptoErrorOf([&] { EncString::decryptText(c.text, key, /*authenticatedOnly=*/true); }), c.error);
    }
}

TEST(DecryptAuthenticatedString, TextMustBeUtf8) {
    EXPECT_EQ(cryptoErrorOf([] { EncString::decryptTextToString(notUtf8String(), fixture().userKey(), true); }),
              CryptoError::invalidUtf8Plaintext());
    EXPECT_EQ(EncString::decryptTextToString(underUserKey(asBytes("gr\xc3\xbc\xc3\x9f")), fixture().userKey(), true),
              "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(EncString::decryptTextToString(underUserKey(ByteView()), fixture().userKey(), true), "");
}

// ----- Prelogin settings ------------------------------------------------------------------------

TEST(PreloginKdfConfig, AcceptsTheRangeOfEachAlgorithm) {
    struct Case {
        PreloginResponse prelogin;
        KdfConfig expected;
    };
    const auto pbkdf2 = [](std::int64_t iterations) {
        return KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, iterations};
    };
    for (const auto& c : std::vector<Case>{
             {{0, 5'000}, pbkdf2(5'000)},
             {{0, 600'000}, pbkdf2(600'000)},
             {{0, 5'000'000}, pbkdf2(5'000'000)},
             // For PBKDF2 the memory and parallelism are not read, whatever they hold.
             {{0, 600'000, 4096, 0}, pbkdf2(600'000)},
             {{1, 2, 15, 1}, KdfConfig::argon2(2, 15, 1)},
             {{1, 3, 64, 4}, KdfConfig::argon2(3, 64, 4)},
             {{1, 10, 1024, 16}, KdfConfig::argon2(10, 1024, 16)},
         }) {
        EXPECT_EQ(c.prelogin.kdfConfig(), c.expected) << c.prelogin.kdf << "/" << c.prelogin.kdfIterations.value_or(-1);
    }
}

TEST(PreloginKdfConfig, RefusesCountsOutOfRangeWithTheCountInTheText) {
    struct Case {
        std::int64_t kdf;
        std::int64_t iterations;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{
             {0, 0, "kdfIterations out of range: 0"},
             {0, 1, "kdfIterations out of range: 1"},
             // A server must not be able to make the master password cheap to guess.
             {0, 4'999, "kdfIterations out of range: 4999"},
             {0, 5'000'001, "kdfIterations out of range: 5000001"},
             {0, -1, "kdfIterations out of range: -1"},
             {0, INT64_MIN, "kdfIterations out of range: -9223372036854775808"},
         }) {
        const auto error = thrownBy<ApiError>([&] { (PreloginResponse{c.kdf, c.iterations}.kdfConfig()); });
        EXPECT_TRUE(error.isInvalidResponse());
        EXPECT_EQ(error.text(), c.text);
    }
}

TEST(PreloginKdfConfig, RefusesArgon2idSettingsOutOfRangeNamingTheSetting) {
    struct Case {
        PreloginResponse prelogin;
        CryptoError error;
    };
    for (const auto& c : std::vector<Case>{
             {{1, 1, 64, 4}, CryptoError::unsupportedKdfSetting("iterations", 1, 2, 10)},
             {{1, 600'000, 64, 4}, CryptoError::unsupportedKdfSetting("iterations", 600'000, 2, 10)},
             {{1, 3, 4096, 4}, CryptoError::unsupportedKdfSetting("memory", 4096, 15, 1024)},
             {{1, 3, std::nullopt, 4}, CryptoError::unsupportedKdfSetting("memory", std::nullopt, 15, 1024)},
             {{1, 3, 64, 17}, CryptoError::unsupportedKdfSetting("parallelism", 17, 1, 16)},
             {{1, 3, 64, std::nullopt}, CryptoError::unsupportedKdfSetting("parallelism", std::nullopt, 1, 16)},
         }) {
        EXPECT_EQ(cryptoErrorOf([&] { static_cast<void>(c.prelogin.kdfConfig()); }), c.error) << c.error.what();
    }
}

TEST(PreloginKdfConfig, ReadsTheSettingsOnlyAsWholeNumbers) {
    // A PBKDF2 answer's memory and parallelism are never read, whatever a server writes there; a
    // setting that is read and is not a whole number (or is missing) counts as not given, and is
    // refused so: the iteration count of either algorithm as the Argon2id memory and lanes.
    struct Case {
        const char* json;
        std::variant<KdfConfig, CryptoError> expected;
    };
    const KdfConfig pbkdf2{KdfConfig::Algorithm::pbkdf2Sha256, 600'000};
    for (const auto& c : std::vector<Case>{
             {R"({"kdf":0,"kdfIterations":600000,"kdfMemory":"64","kdfParallelism":1.5})", pbkdf2},
             {R"({"Kdf":0,"KdfIterations":600000,"KdfMemory":{},"KdfParallelism":[4]})", pbkdf2},
             {R"({"kdf":0,"kdfIterations":600000,"kdfMemory":true,"kdfParallelism":null})", pbkdf2},
             {R"({"kdf":1,"kdfIterations":3,"kdfMemory":64,"kdfParallelism":4})", KdfConfig::argon2(3, 64, 4)},
             {R"({"Kdf":1,"KdfIterations":3,"KdfMemory":64,"KdfParallelism":4})", KdfConfig::argon2(3, 64, 4)},
             {R"({"kdf":1,"kdfIterations":3,"kdfMemory":"64","kdfParallelism":4})",
              CryptoError::unsupportedKdfSetting("memory", std::nullopt, 15, 1024)},
             {R"({"kdf":1,"kdfIterations":3,"kdfMemory":64,"kdfParallelism":4.5})",
              CryptoError::unsupportedKdfSetting("parallelism", std::nullopt, 1, 16)},
             {R"({"kdf":1,"kdfMemory":64,"kdfParallelism":4})",
              CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 2, 10)},
             {R"({"kdf":1,"kdfIterations":"3","kdfMemory":64,"kdfParallelism":4})",
              CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 2, 10)},
             {R"({"kdf":1,"KdfIterations":3.5,"kdfMemory":64,"kdfParallelism":4})",
              CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 2, 10)},
             {R"({"kdf":0})", CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 5'000, 5'000'000)},
             {R"({"kdf":0,"kdfIterations":"600000"})",
              CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 5'000, 5'000'000)},
             {R"({"kdf":0,"kdfIterations":600000.5})",
              CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 5'000, 5'000'000)},
             {R"({"kdf":0,"kdfIterations":18446744073709551615})",
              CryptoError::unsupportedKdfSetting("iterations", std::nullopt, 5'000, 5'000'000)},
         }) {
        SCOPED_TRACE(c.json);
        const auto prelogin = PreloginResponse::decode(boost::json::parse(c.json));
        if (const auto* config = std::get_if<KdfConfig>(&c.expected)) {
            EXPECT_EQ(prelogin.kdfConfig(), *config);
        } else {
            const CryptoError error = cryptoErrorOf([&] { static_cast<void>(prelogin.kdfConfig()); });
            EXPECT_EQ(error, std::get<CryptoError>(c.expected));
            // One sentence for every setting not given.
            EXPECT_EQ(error.userSentence(),
                      "This account's key settings are not supported here: " + error.setting() + " not given.");
        }
    }
}

TEST(PreloginKdfConfig, AnUnknownAlgorithmIsReportedBeforeTheCount) {
    for (const auto& [kdf, iterations] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {2, 600'000}, {2, 0}, {2, -5}, {-1, 600'000}, {3, 5'000'001}}) {
        EXPECT_EQ(cryptoErrorOf([&] {
                      (PreloginResponse{kdf, iterations}.kdfConfig());
                  }),
                  CryptoError::unsupportedKdf(kdf));
    }
}

// ----- Unlocking the user key -------------------------------------------------------------------

TEST(UnlockUserKey, GivesTheFixtureUserKeyForTheTypedAndTheNormalisedEmail) {
    const KdfConfig kdf{KdfConfig::Algorithm::pbkdf2Sha256, 5'000};
    for (const auto& email : {fixture().text("typedEmail"), fixture().text("email")}) {
        const SymmetricCryptoKey key =
            VaultSession::unlockUserKey(fixture().text("password"), email, kdf, fixture().text("protectedUserKey"));
        EXPECT_TRUE(key == fixture().userKey());
    }
}

TEST(UnlockUserKey, FailsWithTheErrorOfTheFirstStepThatFails) {
    const std::string password = fixture().text("password");
    const std::string email = fixture().text("typedEmail");
    const std::string protectedKey = fixture().text("protectedUserKey");
    const KdfConfig pbkdf2{KdfConfig::Algorithm::pbkdf2Sha256, 5'000};
    struct Case {
        const char* name;
        std::string password;
        std::string email;
        KdfConfig kdf;
        std::string protectedKey;
        CryptoError error;
    };
    const std::vector<Case> cases = {
        // The password is never trimmed: without its trailing space it is another password.
        {"password trimmed", std::string(password.substr(0, password.size() - 1)), email, pbkdf2, protectedKey,
         CryptoError::macMismatch()},
        {"other e-mail", password, "someone.else@example.com", pbkdf2, protectedKey, CryptoError::macMismatch()},
        {"other count", password, email, KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5'001}, protectedKey,
         CryptoError::macMismatch()},
        {"argon2id without memory", password, email, KdfConfig{KdfConfig::Algorithm::argon2id, 3}, protectedKey,
         CryptoError::unsupportedKdfSetting("memory", std::nullopt, 15, 1024)},
        {"argon2id for a PBKDF2 account", password, email, KdfConfig::argon2(2, 15, 1), protectedKey,
         CryptoError::macMismatch()},
        {"count the derivation cannot take", password, email, KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 0},
         protectedKey, CryptoError::kdfFailed(-1)},
        {"type 0", password, email, pbkdf2, fixture().text("protectedUserKeyType0"),
         CryptoError::unsupportedEncType(0)},
        // An account in a newer key format: a user key of another length, or of type 7.
        {"32-byte key", password, email, pbkdf2, fixture().text("protectedUserKey32Bytes"),
         CryptoError::newerAccountFormat("user key of 32 bytes")},
        {"type 7", password, email, pbkdf2, "7.AAAA", CryptoError::newerAccountFormat("protected user key of type 7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cryptoErrorOf([&] { VaultSession::unlockUserKey(c.password, c.email, c.kdf, c.protectedKey); }),
                  c.error);
    }
}

TEST(UnlockUserKey, UsesStoredSettingsAsTheyAreWithoutTheLoginRangeCheck) {
    // Settings that a login would refuse today still open a key that was stored with them.
    const KdfConfig weak{KdfConfig::Algorithm::pbkdf2Sha256, 1};
    const SymmetricCryptoKey userKey = SymmetricCryptoKey::random();
    const MasterKey masterKey = MasterKey::deriveWithEmail("pw", "a@b.c", weak);
    const std::string protectedKey = EncString::encrypt(userKey.totalData(), masterKey.stretched()).serialized();
    EXPECT_TRUE(VaultSession::unlockUserKey("pw", " A@B.C ", weak, protectedKey) == userKey);
}

// ----- The fixture vault -------------------------------------------------------------------------

TEST(DecryptVault, GivesExactlyTheVaultTheIndependentReaderExpects) {
    const DecryptedVault vault = VaultSession::decryptVault(bytesOf(fixture().syncBody), fixture().userKey());
    expectItemsEqual(itemsToJson(vault.items), expectedItems());
    EXPECT_EQ(bj::serialize(foldersToJson(vault.folders)), bj::serialize(fixture().expected.at("folders")));
}

TEST(DecryptVault, TheDecodedResponseAndTheItemsOnlyFormAgree) {
    const SyncResponse response = json::decodeBody<SyncResponse>(fixture().syncBody);
    const DecryptedVault vault = VaultSession::decryptVault(response, fixture().userKey());
    expectItemsEqual(itemsToJson(vault.items), expectedItems());
    EXPECT_EQ(bj::serialize(foldersToJson(vault.folders)), bj::serialize(fixture().expected.at("folders")));
    expectItemsEqual(itemsToJson(VaultSession::decryptItems(bytesOf(fixture().syncBody), fixture().userKey())),
                     expectedItems());
}

TEST(DecryptVault, AnEmptyAnswerGivesAnEmptyVault) {
    for (const char* body : {"{}", R"({"ciphers": [], "folders": [], "profile": null})", R"({"Ciphers": null})"}) {
        const DecryptedVault vault = VaultSession::decryptVault(asBytes(body), fixture().userKey());
        EXPECT_TRUE(vault.items.empty()) << body;
        EXPECT_TRUE(vault.folders.empty()) << body;
    }
}

TEST(DecryptVault, BytesThatAreNotASyncAnswerFailWithTheDecodersError) {
    for (const char* body : {"", "not json", "[]", R"({"ciphers": [{"type": 1}]})", R"({"folders": {}})"}) {
        EXPECT_THROW(VaultSession::decryptItems(asBytes(body), fixture().userKey()), DecodingError) << body;
        EXPECT_THROW(VaultSession::decryptVault(asBytes(body), fixture().userKey()), DecodingError) << body;
    }
}

// ----- All or nothing -----------------------------------------------------------------------------

TEST(DecryptVault, OneDamagedMemberOfTheUsersOwnFailsTheWholeVault) {
    struct Case {
        const char* pointer;
        std::function<std::string()> replacement;
        CryptoError error;
    };
    const std::vector<Case> cases = {
        {"/ciphers/0/name", typeZeroString, CryptoError::unsupportedEncType(0)},
        {"/ciphers/0/notes", otherKeyString, CryptoError::macMismatch()},
        // A present but empty text does not parse.
        {"/ciphers/0/login/username", [] { return std::string(); },
         CryptoError::invalidEncString("missing type prefix")},
        {"/ciphers/0/login/totp", [] { return std::string("2.AAAAAAAAAAAAAAAAAAAAAA==|AAAA"); },
         CryptoError::invalidEncString("expected 3 parts, got 2")},
        {"/ciphers/0/login/uris/2/uri", notUtf8String, CryptoError::invalidUtf8Plaintext()},
        {"/ciphers/0/fields/2/value", otherKeyString, CryptoError::macMismatch()},
        // A stored passkey that is unusable anyway still fails when a member does not decrypt.
        {"/ciphers/0/login/fido2Credentials/0/userName", otherKeyString, CryptoError::macMismatch()},
        {"/ciphers/1/key", otherKeyString, CryptoError::macMismatch()},
        {"/ciphers/1/key", [] { return underUserKey(Bytes(32, 7)); }, CryptoError::invalidKeyLength(64, 32)},
        // Under its own item key, a string made with the user key does not verify.
        {"/ciphers/1/login/username", [] { return underUserKey(asBytes("bob")); }, CryptoError::macMismatch()},
        {"/ciphers/1/login/fido2Credentials/0/userName", otherKeyString, CryptoError::macMismatch()},
        {"/ciphers/2/notes", typeZeroString, CryptoError::unsupportedEncType(0)},
        {"/ciphers/3/card/number", otherKeyString, CryptoError::macMismatch()},
        {"/ciphers/4/Identity/Ssn", notUtf8String, CryptoError::invalidUtf8Plaintext()},
        {"/ciphers/9/name", otherKeyString, CryptoError::macMismatch()},
        {"/folders/0/name", otherKeyString, CryptoError::macMismatch()},
        {"/folders/4/name", typeZeroString, CryptoError::unsupportedEncType(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        bj::value tree = fixture().syncTree();
        setAt(tree, c.pointer, bj::value(c.replacement()));
        const std::string body = bodyOf(tree);
        EXPECT_EQ(cryptoErrorOf([&] { VaultSession::decryptVault(bytesOf(body), fixture().userKey()); }), c.error);
        // The items-only form decrypts the folders all the same.
        EXPECT_EQ(cryptoErrorOf([&] { VaultSession::decryptItems(bytesOf(body), fixture().userKey()); }), c.error);
    }
}

TEST(DecryptVault, AFolderWithoutANameIsNotDecryptedAndTheSecretNoteKeepsItsFolderId) {
    // The fixture's folder 4 has no name; its note keeps the id but has no folder name.
    const DecryptedVault vault = VaultSession::decryptVault(bytesOf(fixture().syncBody), fixture().userKey());
    for (const Folder& folder : vault.folders) EXPECT_NE(folder.id, "f0000000-0000-4000-8000-000000000004");
    ASSERT_GE(vault.items.size(), 3u);
    EXPECT_EQ(vault.items[2].folderId, "f0000000-0000-4000-8000-000000000004");
    EXPECT_EQ(vault.items[2].folderName, std::nullopt);
}

TEST(DecryptVault, TheFirstDamagedMemberInDecryptionOrderDecides) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::function<std::string()>>> damage;
        CryptoError error;
    };
    const std::vector<Case> cases = {
        {"content before name",
         {{"/ciphers/0/name", typeZeroString}, {"/ciphers/0/login/username", otherKeyString}},
         CryptoError::macMismatch()},
        {"custom fields before name",
         {{"/ciphers/0/name", otherKeyString}, {"/ciphers/0/fields/0/name", typeZeroString}},
         CryptoError::unsupportedEncType(0)},
        {"name before notes",
         {{"/ciphers/0/notes", typeZeroString}, {"/ciphers/0/name", notUtf8String}},
         CryptoError::invalidUtf8Plaintext()},
        {"item key before everything",
         {{"/ciphers/1/name", typeZeroString}, {"/ciphers/1/key", notUtf8String}},
         // The key's plaintext is not 64 bytes (it is the history entry's text).
         CryptoError::invalidKeyLength(64, 12)},
        {"folders before ciphers",
         {{"/ciphers/0/name", typeZeroString}, {"/folders/9/name", otherKeyString}},
         CryptoError::macMismatch()},
        {"server order of ciphers",
         {{"/ciphers/3/name", otherKeyString}, {"/ciphers/4/Name", typeZeroString}},
         CryptoError::macMismatch()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bj::value tree = fixture().syncTree();
        for (const auto& [pointer, replacement] : c.damage) setAt(tree, pointer, bj::value(replacement()));
        const std::string body = bodyOf(tree);
        EXPECT_EQ(cryptoErrorOf([&] { VaultSession::decryptVault(bytesOf(body), fixture().userKey()); }), c.error);
    }
}

TEST(DecryptVault, PassesOverDeletedUnknownAndOrganisationCiphersWhateverTheyHold) {
    // A stored form of a newer server: every typed member null, the content in "data".
    const bj::value newerForm = bj::object{{"format_version", 2}, {"login", bj::object{}}};
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, bj::value>> changes;
        bool removed;
        // Counted among the items this client cannot show (deleted and shared ones are not).
        bool unshown;
    };
    const std::vector<Case> cases = {
        {"deleted", {{"/ciphers/0/deletedDate", bj::value("2024-01-01T00:00:00Z")}}, true, false},
        {"deleted with an unreadable date", {{"/ciphers/0/deletedDate", bj::value("whenever")}}, true, false},
        {"type 0", {{"/ciphers/0/type", bj::value(0)}}, true, true},
        {"type null", {{"/ciphers/0/type", bj::value(nullptr)}}, true, true},
        {"type 5 without its SSH key", {{"/ciphers/0/type", bj::value(5)}}, true, true},
        {"type 5 with a null SSH key",
         {{"/ciphers/0/type", bj::value(5)}, {"/ciphers/0/sshKey", bj::value(nullptr)}},
         true,
         true},
        {"type 8 without its passport", {{"/ciphers/0/type", bj::value(8)}}, true, true},
        {"type 9", {{"/ciphers/0/type", bj::value(9)}}, true, true},
        {"type -1", {{"/ciphers/0/type", bj::value(-1)}}, true, true},
        {"typed members null with a newer stored form",
         {{"/ciphers/0/login", bj::value(nullptr)}, {"/ciphers/0/data", bj::value(bj::serialize(newerForm))}},
         true,
         true},
        {"a newer stored form beside a login keeps the login",
         {{"/ciphers/0/data", bj::value(R"({"format_version":2})")}},
         false,
         false},
        {"deleted in a newer stored form",
         {{"/ciphers/0/login", bj::value(nullptr)},
          {"/ciphers/0/data", bj::value(R"({"format_version":2})")},
          {"/ciphers/0/deletedDate", bj::value("2024-01-01T00:00:00Z")}},
         true,
         false},
        {"organisation",
         {{"/ciphers/0/organizationId", bj::value("0a000000-0000-4000-8000-000000000009")}},
         true,
         false},
        {"deleted date null", {{"/ciphers/0/deletedDate", bj::value(nullptr)}}, false, false},
        {"organisation null", {{"/ciphers/0/organizationId", bj::value(nullptr)}}, false, false},
        {"organisation empty", {{"/ciphers/0/organizationId", bj::value("")}}, false, false},
    };
    // The fixture itself holds items of kinds this client does not show.
    const std::size_t alreadyUnshown =
        VaultSession::decryptVault(bytesOf(fixture().syncBody), fixture().userKey()).sharing.unshownItems;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bj::value tree = fixture().syncTree();
        for (const auto& [pointer, value] : c.changes) setAt(tree, pointer, value);
        // Members that cannot be decrypted do not matter for a cipher that is passed over.
        if (c.removed) setAt(tree, "/ciphers/0/name", bj::value(otherKeyString()));
        const DecryptedVault vault = VaultSession::decryptVault(bytesOf(bodyOf(tree)), fixture().userKey());
        bj::array expected = expectedItems();
        if (c.removed) expected.erase(expected.begin());
        expectItemsEqual(itemsToJson(vault.items), expected);
        EXPECT_EQ(vault.sharing.unshownItems, alreadyUnshown + (c.unshown ? 1U : 0U));
    }
}

TEST(DecryptVault, CountsTheItemsItCannotShowAndSaysSoUnderTheList) {
    bj::value tree = fixture().syncTree();
    tree.at_pointer("/ciphers/0").as_object().erase("type");
    setAt(tree, "/ciphers/1/type", bj::value(42));
    const std::size_t alreadyUnshown =
        VaultSession::decryptVault(bytesOf(fixture().syncBody), fixture().userKey()).sharing.unshownItems;
    const DecryptedVault vault = VaultSession::decryptVault(bytesOf(bodyOf(tree)), fixture().userKey());
    EXPECT_EQ(vault.sharing.unshownItems, alreadyUnshown + 2);
    ASSERT_FALSE(vault.sharing.notices().empty());
    EXPECT_EQ(vault.sharing.notices().back(),
              fmt::format("{} items are stored in a form Corvanta cannot show yet.", alreadyUnshown + 2));

    VaultSharing one;
    one.unreadableItems = 1;
    one.unshownItems = 1;
    EXPECT_EQ(one.notices(), (std::vector<std::string>{"1 shared item could not be opened.",
                                                       "1 item is stored in a form Corvanta cannot show yet."}));
    EXPECT_TRUE(VaultSharing{}.notices().empty());
}

TEST(DecryptVault, ReadsTheArchivedDateAsTheOtherDatesAndKeepsTheItem) {
    struct Case {
        const char* name;
        bj::value value;
        std::optional<Instant> expected;
    };
    const std::vector<Case> cases = {
        {"server form", bj::value("2024-03-04T05:06:07.1234567Z"),
         parseServerDate(std::string_view("2024-03-04T05:06:07.1234567Z"))},
        {"plain form", bj::value("2024-03-04T05:06:07Z"), parseServerDate(std::string_view("2024-03-04T05:06:07Z"))},
        // Archived all the same: the date only says when.
        {"unreadable", bj::value("whenever"), parseServerDate(std::string_view("0001-01-01T00:00:00Z"))},
        {"null", bj::value(nullptr), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bj::value tree = fixture().syncTree();
        setAt(tree, "/ciphers/0/archivedDate", c.value);
        const DecryptedVault vault = VaultSession::decryptVault(bytesOf(bodyOf(tree)), fixture().userKey());
        ASSERT_EQ(vault.items.size(), expectedItems().size());
        const std::string id(tree.at_pointer("/ciphers/0/id").as_string());
        for (const VaultItem& item : vault.items) {
            const bool archived = item.id == id && c.expected.has_value();
            EXPECT_EQ(item.archivedDate, item.id == id ? c.expected : std::nullopt) << item.id;
            EXPECT_EQ(item.isArchived(), archived) << item.id;
        }
    }
    const DecryptedVault plain = VaultSession::decryptVault(bytesOf(fixture().syncBody), fixture().userKey());
    for (const VaultItem& item : plain.items) EXPECT_FALSE(item.archivedDate.has_value());
}

TEST(DecryptVault, AnOrganisationCipherThatWouldNotDecryptDoesNotLockTheUserOut) {
    // The fixture's cipher 8 is an organisation's, under a key this client never holds.
    const bj::value tree = fixture().syncTree();
    ASSERT_TRUE(tree.at_pointer("/ciphers/7/organizationId").is_string());
    const CipherResponse organisationCipher = CipherResponse::decode(tree.at_pointer("/ciphers/7"));
    EXPECT_EQ(cryptoErrorOf([&] { decryptCipher(organisationCipher, fixture().userKey(), {}); }),
              CryptoError::macMismatch());
    const DecryptedVault vault = VaultSession::decryptVault(bytesOf(fixture().syncBody), fixture().userKey());
    for (const VaultItem& item : vault.items) EXPECT_NE(item.id, "c0000000-0000-4000-8000-000000000008");
}

// ----- Single ciphers -----------------------------------------------------------------------------

TEST(DecryptCipher, DecryptsWhateverItIsGivenAndLooksNoFolderUpInAnEmptyMap) {
    bj::value tree = fixture().syncTree();
    setAt(tree, "/ciphers/0/deletedDate", "2024-01-01T00:00:00Z");
    const VaultItem item =
        decryptCipher(CipherResponse::decode(tree.at_pointer("/ciphers/0")), fixture().userKey(), {});
    bj::object expected = expectedItems()[0].as_object();
    expected["folderName"] = nullptr;
    expectItemsEqual(bj::array{itemToJson(item)}, bj::array{expected});
}

TEST(DecryptCipher, AnUnknownTypeFailsAfterTheItemKey) {
    bj::value tree = fixture().syncTree();
    const CipherResponse typeNine = CipherResponse::decode(tree.at_pointer("/ciphers/6"));
    const auto error = thrownBy<ApiError>([&] { decryptCipher(typeNine, fixture().userKey(), {}); });
    EXPECT_TRUE(error.isInvalidResponse());
    EXPECT_EQ(error.text(), "unsupported cipher type 9");

    setAt(tree, "/ciphers/6/key", bj::value(otherKeyString()));
    const CipherResponse withDamagedKey = CipherResponse::decode(tree.at_pointer("/ciphers/6"));
    EXPECT_EQ(cryptoErrorOf([&] { decryptCipher(withDamagedKey, fixture().userKey(), {}); }),
              CryptoError::macMismatch());
}

TEST(DecryptCipher, TheItemKeyOpensEveryMemberWhileFolderNamesStayUnderTheUserKey) {
    // Cipher 2 of the fixture carries its own key; its folder's name comes from the map.
    const bj::value tree = fixture().syncTree();
    const CipherResponse cipher = CipherResponse::decode(tree.at_pointer("/ciphers/1"));
    ASSERT_TRUE(cipher.key.has_value());
    const FolderNameMap names{{"f0000000-0000-4000-8000-000000000001", "From the map"}};
    const VaultItem item = decryptCipher(cipher, fixture().userKey(), names);
    EXPECT_EQ(item.folderName, "From the map");
    bj::object expected = expectedItems()[1].as_object();
    expected["folderName"] = "From the map";
    expectItemsEqual(bj::array{itemToJson(item)}, bj::array{expected});
}

namespace {

// A cipher of a later kind under the user key: `member` holds each of `values` encrypted
// under its name (a null value stays null).
bj::object laterKindCipher(std::int64_t type, const char* member,
                           const std::vector<std::pair<const char*, const char*>>& values) {
    bj::object data;
    for (const auto& [name, value] : values) {
        data[name] = value == nullptr ? bj::value(nullptr) : bj::value(underUserKey(asBytes(value)));
    }
    return bj::object{{"id", "later"},
                      {"type", type},
                      {"name", underUserKey(asBytes("Later"))},
                      {"revisionDate", "2024-05-01T00:00:00Z"},
                      {member, std::move(data)}};
}

}  // namespace

TEST(DecryptCipher, TheLaterKindsReadEveryMemberOfTheirWireRecord) {
    const SymmetricCryptoKey& key = fixture().userKey();
    const auto decrypt = [&](const bj::object& cipher) {
        return decryptCipher(CipherResponse::decode(bj::value(cipher)), key, {});
    };

    const VaultItem ssh = decrypt(laterKindCipher(5, "sshKey",
                                                  {{"privateKey", "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n"},
                                                   {"publicKey", "ssh-ed25519 AAAAkey"},
                                                   {"keyFingerprint", "SHA256:print"}}));
    EXPECT_EQ(ssh.kind(), ItemKind::sshKey);
    EXPECT_TRUE(ssh.content ==
                VaultItem::Content(VaultItem::SshKey{.privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nx\n",
                                                     .publicKey = "ssh-ed25519 AAAAkey",
                                                     .keyFingerprint = "SHA256:print"}));

    const VaultItem bank = decrypt(laterKindCipher(6, "bankAccount",
                                                   {{"bankName", "First Bank"},
                                                    {"nameOnAccount", "Ann"},
                                                    {"accountType", "checking"},
                                                    {"accountNumber", "0012"},
                                                    {"routingNumber", "021"},
                                                    {"branchNumber", "7"},
                                                    {"pin", "1234"},
                                                    {"swiftCode", "FBNKUS"},
                                                    {"iban", "DE89"},
                                                    {"bankContactPhone", nullptr}}));
    EXPECT_TRUE(bank.content == VaultItem::Content(VaultItem::BankAccount{.bankName = "First Bank",
                                                                          .nameOnAccount = "Ann",
                                                                          .accountType = "checking",
                                                                          .accountNumber = "0012",
                                                                          .routingNumber = "021",
                                                                          .branchNumber = "7",
                                                                          .pin = "1234",
                                                                          .swiftCode = "FBNKUS",
                                                                          .iban = "DE89"}));

    std::vector<std::pair<const char*, const char*>> licenceValues;
    for (const auto& member : VaultItem::DriversLicense::members())
        licenceValues.emplace_back(member.wireName.data(), member.wireName.data());
    const VaultItem licence = decrypt(laterKindCipher(7, "driversLicense", licenceValues));
    const auto& readLicence = std::get<VaultItem::DriversLicense>(licence.content);
    for (const auto& member : VaultItem::DriversLicense::members())
        EXPECT_EQ(readLicence.*member.member, member.wireName) << member.wireName;

    std::vector<std::pair<const char*, const char*>> passportValues;
    for (const auto& member : VaultItem::Passport::members())
        passportValues.emplace_back(member.wireName.data(), member.wireName.data());
    const VaultItem passport = decrypt(laterKindCipher(8, "passport", passportValues));
    const auto& readPassport = std::get<VaultItem::Passport>(passport.content);
    for (const auto& member : VaultItem::Passport::members())
        EXPECT_EQ(readPassport.*member.member, member.wireName) << member.wireName;

    // A later kind whose own member is null has nothing to show.
    bj::object empty = laterKindCipher(5, "sshKey", {});
    empty["sshKey"] = nullptr;
    const auto error = thrownBy<ApiError>([&] { (void)decrypt(empty); });
    EXPECT_EQ(error.text(), "cipher of type 5 without its data");
}

// ----- Folder order ---------------------------------------------------------------------------------

TEST(LocalizedCompare, IgnoresCaseAndComparesDigitRunsByValue) {
    const text::LocalizedStandardComparator root("");
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    for (const auto& c : std::vector<Case>{{"work 9", "Work 10", -1},
                                           {"Folder 2", "folder 10", -1},
                                           {"a100", "a20", 1},
                                           {"007", "7", 0},
                                           {"Shared", "shared", 0},
                                           {"ARCHIVE", "archive", 0},
                                           {"Archive", "banking", -1},
                                           {"\xc3\x89"
                                            "ducation",
                                            "Education", 1},  // accents still count
                                           {"\xc3\x89"
                                            "ducation",
                                            "Work", -1},
                                           {"Work 10", "Work 10 (renamed)", -1},
                                           {"", "a", -1}}) {
        const int result = root.compare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ((root.sortKey(c.a) > root.sortKey(c.b)) - (root.sortKey(c.a) < root.sortKey(c.b)), c.sign)
            << c.a << " vs " << c.b << " by sort key";
    }
}

TEST(LocalizedCompare, FollowsTheLocaleAndKeepsEqualNamesInTheirOrder) {
    // Swedish sorts Ö after Z; the root collation sorts it with O.
    EXPECT_GT(text::LocalizedStandardComparator("sv").compare("\xc3\x96l", "Zebra"), 0);
    EXPECT_LT(text::LocalizedStandardComparator("").compare("\xc3\x96l", "Zebra"), 0);

    const std::vector<std::string_view> names{"b", "B", "a", "10", "9", "b"};
    const text::LocalizedStandardComparator root("");
    EXPECT_EQ(text::localizedStandardOrder(names, root), (std::vector<std::size_t>{4, 3, 2, 0, 1, 5}));
}

TEST(LocalizedCompare, TheCLocaleStillIgnoresCase) {
    // ICU's POSIX collation would put every capital before every small letter.
    const std::string saved = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("en_US_POSIX", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const text::LocalizedStandardComparator comparator;
    EXPECT_LT(comparator.compare("apple", "Banana"), 0);
    EXPECT_EQ(comparator.compare("apple", "APPLE"), 0);
    uloc_setDefault(saved.c_str(), &status);
}
