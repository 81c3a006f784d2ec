/*
 * Tests that building a registration request turns a raw e-mail and password into a normalised
 * e-mail, a server hash of the password, a protected user key and an RSA key pair whose private
 * half is encrypted under that user key. The suite fixture builds one request with few KDF rounds
 * and shares it across the fixture tests, which only read it. Other tests check optional invite
 * members, KDF settings that cannot derive, Argon2id settings in the body, values computed
 * independently and read from a data file, e-mail normalisation, and acceptance of the JSON body
 * by outside tools.
 */
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/RsaKeyPair.hpp"
#include "davivived/net/RegistrationCrypto.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include "ExternalCommand.hpp"
#include "RsaKeyChecks.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <boost/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::testing::fromHex;
using corvanta::testing::parsePkcs8;
using corvanta::testing::parseSpki;
using corvanta::testing::Pkey;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;

namespace {

// Few rounds keep the suite quick; the derivation itself is exercised at full cost elsewhere.
const KdfConfig kQuickKdf{KdfConfig::Algorithm::pbkdf2Sha256, 5000};
constexpr const char* kPassword = "correct horse battery staple";

// Turns a failed decode into an exception that names the text, so a test stops there instead of
// dereferencing an empty optional.
Bytes decodeBase64(const std::string& text) {
    auto bytes = base64::decode(text);
    if (!bytes) throw std::runtime_error("not base64: " + text);
    return *bytes;
}

// Keeps the order in which the members were parsed, so the vector comparisons below check the
// order of the JSON members as well as their names.
std::vector<std::string> memberNames(const boost::json::object& object) {
    std::vector<std::string> names;
    for (const auto& member : object) names.emplace_back(member.key());
    return names;
}

// A type-2 encrypted string as the registration writes it: "2." IV "|" ciphertext "|" MAC.
void expectWrittenEncString(const std::string& text) {
    // rfind with a start position of 0 can only match at the front, so this is a starts-with
    // check.
    EXPECT_EQ(text.rfind("2.", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 2) << text;
    // Size minus the index of the last '|' minus one is the length of the final MAC part, which
    // must be 44 characters.
    EXPECT_EQ(text.size() - text.rfind('|') - 1, 44u) << text;
}

class Registration : public ::testing::Test {
protected:
    // The raw form carries a space and a tab in front, capitals, and a space and newline behind;
    // kEmail is the form the request is expected to carry after trimming and lower-casing.
    static constexpr const char* kRawEmail = " \tAlice.Example@Example.COM \n";
    static constexpr const char* kEmail = "alice.example@example.com";

    // Runs once before the first fixture test, so the key generation and derivation happen once
    // for the whole suite; each test reads the same result through request() and userKey().
    static void SetUpTestSuite() {
        result_ = std::make_unique<RegistrationCrypto::Result>(
            RegistrationCrypto::makeRegisterRequest(kRawEmail, kPassword, kQuickKdf));
    }
    // Releases the shared result after the last fixture test.
    static void TearDownTestSuite() { result_.reset(); }

    static const RegisterRequest& request() { return result_->request; }
    static const SymmetricCryptoKey& userKey() { return result_->userKey; }

private:
    // Owned by the suite; it is null outside SetUpTestSuite and TearDownTestSuite, so request()
    // and userKey() are valid only inside fixture tests.
    static inline std::unique_ptr<RegistrationCrypto::Result> result_;
};

}  // namespace

TEST_F(Registration, RequestCarriesTheNormalisedEmailTheSettingsAndNoOptionalMembers) {
    EXPECT_EQ(request().email, kEmail);
    EXPECT_FALSE(request().name.has_value());
    EXPECT_FALSE(request().token.has_value());
    EXPECT_FALSE(request().organizationUserId.has_value());
    // PBKDF2-SHA256 is sent as kdf 0; the Argon2id test below expects 1.
    EXPECT_EQ(request().kdf, 0);
    EXPECT_EQ(request().kdfIterations, 5000);

    // Parses the encoded body rather than the struct, so the members actually sent are checked,
    // and the optional ones must be left out of the body, not written as null.
    const boost::json::value body = boost::json::parse(request().encoded());
    EXPECT_EQ(memberNames(body.as_object()),
              (std::vector<std::string>{"email", "masterPasswordHash", "key", "keys", "kdf", "kdfIterations"}));
    EXPECT_EQ(memberNames(body.at("keys").as_object()), (std::vector<std::string>{"publicKey", "encryptedPrivateKey"}));
}

TEST_F(Registration, MasterPasswordHashIsTheServerHashOfTheTrimmedLowerCaseEmail) {
    // Derives independently from the already-normalised address, so a match shows the request used
    // the trimmed, lower-case e-mail.
    const MasterKey masterKey = MasterKey::derive(kPassword, kEmail, kQuickKdf);
    EXPECT_EQ(request().masterPasswordHash, masterKey.serverAuthHash(kPassword));
    EXPECT_EQ(request().masterPasswordHash.size(), 44u);
}

TEST_F(Registration, StretchedMasterKeyOpensTheProtectedUserKey) {
    expectWrittenEncString(request().key);
    // The stretched master key, not the master key itself, is the key that must open the protected
    // user key.
    const SymmetricCryptoKey stretched = MasterKey::derive(kPassword, kEmail, kQuickKdf).stretched();
    const SecureBytes opened = EncString::parse(request().key).decrypt(stretched);
    // Compared as hex so that a mismatch prints readable values.
    EXPECT_EQ(toHex(opened), toHex(userKey().totalData()));
    // The user key is not the stretched key itself.
    EXPECT_FALSE(userKey() == stretched);
}

TEST_F(Registration, UserKeyOpensAPkcs8PrivateKeyThatBelongsToThe2048BitPublicKey) {
    expectWrittenEncString(request().keys.encryptedPrivateKey);
    const Bytes spki = decodeBase64(request().keys.publicKey);
    Pkey publicKey = parseSpki(spki);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(EVP_PKEY_get_base_id(publicKey.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(publicKey.get()), 2048);

    const SecureBytes pkcs8 = EncString::parse(request().keys.encryptedPrivateKey).decrypt(userKey());
    Pkey privateKey = parsePkcs8(pkcs8);
    ASSERT_TRUE(privateKey);
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), privateKey.get()), 1);

    // Under any other key the private key does not open.
    EXPECT_THROW((void)EncString::parse(request().keys.encryptedPrivateKey).decrypt(SymmetricCryptoKey::random()),
                 CryptoError);
}

TEST_F(Registration, EveryCallMakesNewKeysForTheSameAccount) {
    // Same raw e-mail, password and settings as the shared result, so every difference below comes
    // from fresh randomness.
    const auto again = RegistrationCrypto::makeRegisterRequest(kRawEmail, kPassword, kQuickKdf);
    EXPECT_FALSE(again.userKey == userKey());
    EXPECT_NE(again.request.key, request().key);
    EXPECT_NE(again.request.keys.publicKey, request().keys.publicKey);
    EXPECT_NE(again.request.keys.encryptedPrivateKey, request().keys.encryptedPrivateKey);
    // What the password alone decides stays the same.
    EXPECT_EQ(again.request.masterPasswordHash, request().masterPasswordHash);
    EXPECT_EQ(again.request.email, request().email);
}

TEST(RegistrationOptions, InviteTokenAndOrganisationUserIdAreCarriedUnchanged) {
    const auto result =
        RegistrationCrypto::makeRegisterRequest("bob@example.com", kPassword, kQuickKdf, "invite token/+=", "0a1b-ORG");
    EXPECT_EQ(result.request.token, "invite token/+=");
    EXPECT_EQ(result.request.organizationUserId, "0a1b-ORG");
    EXPECT_FALSE(result.request.name.has_value());

    const boost::json::value body = boost::json::parse(result.request.encoded());
    EXPECT_EQ(body.at("token"), "invite token/+=");
    EXPECT_EQ(body.at("organizationUserId"), "0a1b-ORG");
    // Left unset, name stays absent from the body even when other optional members are present.
    EXPECT_FALSE(body.as_object().contains("name"));
}

TEST(RegistrationFailures, DerivationSettingsThatCannotDeriveFailBeforeAnyRequest) {
    struct Case {
        const char* name;
        KdfConfig kdf;
        CryptoError expected;
    };
    // Each case names the expected error exactly; the unsupported-setting errors carry the
    // setting's name, the value given (none when memory is missing) and the two numbers the code
    // reports with it.
    const std::vector<Case> cases = {
        {"argon2id without memory",
         {KdfConfig::Algorithm::argon2id, 3},
         CryptoError::unsupportedKdfSetting("memory", std::nullopt, 15, 1024)},
        {"argon2id with the PBKDF2 count", KdfConfig::argon2(600'000, 64, 4),
         CryptoError::unsupportedKdfSetting("iterations", 600'000, 2, 10)},
        {"no iterations", {KdfConfig::Algorithm::pbkdf2Sha256, 0}, CryptoError::kdfFailed(-1)},
        {"negative iterations", {KdfConfig::Algorithm::pbkdf2Sha256, -1}, CryptoError::kdfFailed(-1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Any exception other than CryptoError escapes the loop and fails the test; returning
        // normally is reported by ADD_FAILURE.
        try {
            (void)RegistrationCrypto::makeRegisterRequest("alice@example.com", kPassword, c.kdf);
            ADD_FAILURE() << "a request was made";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

TEST(RegistrationArgon2id, SendsItsSettingsAndOpensWithTheSameKey) {
    // Iterations 2, memory 15 and parallelism 1, as the body assertions below read them back.
    const KdfConfig kdf = KdfConfig::argon2(2, 15, 1);
    const auto result = RegistrationCrypto::makeRegisterRequest(" Alice@Example.com\n", kPassword, kdf);
    const boost::json::value body = boost::json::parse(result.request.encoded());
    EXPECT_EQ(body.at("kdf"), 1);
    EXPECT_EQ(body.at("kdfIterations"), 2);
    EXPECT_EQ(body.at("kdfMemory"), 15);
    EXPECT_EQ(body.at("kdfParallelism"), 1);
    // The unlock derives from the typed address and opens the key the registration made.
    const auto userKey = VaultSession::unlockUserKey(kPassword, "alice@example.com", kdf, result.request.key);
    EXPECT_TRUE(userKey == result.userKey);
    // A PBKDF2 registration says nothing of memory or lanes.
    const auto pbkdf2 = RegistrationCrypto::makeRegisterRequest("alice@example.com", kPassword,
                                                                KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5'000});
    // Only Argon2id adds kdfMemory and kdfParallelism to the body.
    EXPECT_FALSE(boost::json::parse(pbkdf2.request.encoded()).as_object().contains("kdfMemory"));
    EXPECT_FALSE(boost::json::parse(pbkdf2.request.encoded()).as_object().contains("kdfParallelism"));
}

// Values computed independently by scripts/vectors/registration_vectors.py (python hashlib and
// `cryptography`): the request's e-mail and hash, the master key of the raw e-mail, and the
// stretched key that must open the protected user key.
TEST(RegistrationVectors, RequestMatchesIndependentlyDerivedValues) {
    const boost::json::value vectors = boost::json::parse(readDataFile("registration/vectors.json"));
    // At least three entries are required so that an empty or truncated data file cannot let the
    // loop pass without checking anything.
    ASSERT_GE(vectors.as_array().size(), 3u);
    for (const auto& entry : vectors.as_array()) {
        const auto& v = entry.as_object();
        const std::string email(v.at("email").as_string());
        const std::string password(v.at("password").as_string());
        SCOPED_TRACE(std::string(v.at("normalizedEmail").as_string()));
        // Iterations come from the vector file as a 64-bit integer.
        const KdfConfig kdf{KdfConfig::Algorithm::pbkdf2Sha256, v.at("iterations").as_int64()};

        const auto result = RegistrationCrypto::makeRegisterRequest(email, password, kdf);
        EXPECT_EQ(result.request.email, v.at("normalizedEmail").as_string());
        EXPECT_EQ(result.request.masterPasswordHash, v.at("masterPasswordHash").as_string());
        EXPECT_EQ(result.request.kdfIterations, kdf.iterations);
        EXPECT_EQ(toHex(MasterKey::deriveWithEmail(password, email, kdf).data()), v.at("masterKey").as_string());

        // Built from the independently computed halves, so opening the user key with it checks the
        // encryption against outside values, not only against this library's own stretching.
        const SymmetricCryptoKey stretched(fromHex(v.at("stretchedEncKey").as_string()),
                                           fromHex(v.at("stretchedMacKey").as_string()));
        EXPECT_EQ(toHex(EncString::parse(result.request.key).decrypt(stretched)), toHex(result.userKey.totalData()));
    }
}

// An e-mail with white space at either end and capitals registers the same account as
// its trimmed lower-case form: same request e-mail, same master key.
TEST(RegistrationEmail, SurroundingWhiteSpaceAndCapitalsGiveTheSameEmailAndMasterKey) {
    const std::string canonical = "carol@example.net";
    const auto reference = RegistrationCrypto::makeRegisterRequest(canonical, kPassword, kQuickKdf);
    const SymmetricCryptoKey stretched = MasterKey::derive(kPassword, canonical, kQuickKdf).stretched();
    // Covers ASCII spaces, tabs and CR/LF as well as U+00A0 and U+2003, so trimming is expected to
    // handle Unicode white space too.
    for (const char* raw : {"  carol@example.net", "CAROL@EXAMPLE.NET", "\tCarol@Example.Net \r\n",
                            "\u00a0carol@EXAMPLE.net\u2003", "\n\n Carol@example.NET\n"}) {
        SCOPED_TRACE(raw);
        const auto result = RegistrationCrypto::makeRegisterRequest(raw, kPassword, kQuickKdf);
        EXPECT_EQ(result.request.email, canonical);
        EXPECT_EQ(result.request.masterPasswordHash, reference.request.masterPasswordHash);
        // The raw form passed to deriveWithEmail must give the same master key as the canonical
        // form passed to derive.
        EXPECT_EQ(MasterKey::deriveWithEmail(kPassword, raw, kQuickKdf),
                  MasterKey::derive(kPassword, canonical, kQuickKdf));
        // The protected user key opens with the canonical address's stretched key.
        EXPECT_EQ(toHex(EncString::parse(result.request.key).decrypt(stretched)), toHex(result.userKey.totalData()));
    }
    // The password, by contrast, is taken exactly as given.
    const auto spaced = RegistrationCrypto::makeRegisterRequest(canonical, std::string(kPassword) + " ", kQuickKdf);
    // A trailing space in the password is kept and changes the hash.
    EXPECT_NE(spaced.request.masterPasswordHash, reference.request.masterPasswordHash);
}

// The registration body as sent, read by outside tools: openssl loads the public key as a
// 2048-bit RSA SubjectPublicKeyInfo; python re-derives every value from the e-mail and the
// password, opens both encrypted values and checks the PKCS#8 private key against the
// public key. The secrets reach python on its standard input, never through a file.
TEST(RegistrationExternal, OutsideToolsAcceptTheRegistrationBody) {
    using namespace corvanta::testing;
    // Raw e-mail with spaces, capitals and a newline; the python check must normalise it the same
    // way.
    const std::string rawEmail = "  Dave.Outside@Example.ORG\n";
    const std::string password = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93";  // "pässwörd ✓"
    const auto result =
        RegistrationCrypto::makeRegisterRequest(rawEmail, password, kQuickKdf, "invite-1", "org-user-2");

    // Holds the body and key files for the outside tools.
    TemporaryFolder folder;
    const auto bodyPath = folder / "register.json";
    const std::string body = result.request.encoded();
    writeFile(bodyPath, asBytes(body));
    const auto spkiPath = folder / "public.der";
    // The public key member is Base64 text; openssl is given its decoded DER bytes.
    writeFile(spkiPath, decodeBase64(result.request.keys.publicKey));

    // Exit status 0 and the printed size together show openssl parsed a 2048-bit key.
    const PrintedKey printed = printedPublicKey(folder, spkiPath);
    ASSERT_EQ(printed.status, 0);
    EXPECT_NE(printed.text.find("Public-Key: (2048 bit)"), std::string::npos) << printed.text;

    // The secrets the checker needs to re-derive and open everything, serialised as JSON onto its
    // standard input.
    boost::json::object secrets;
    secrets["email"] = rawEmail;
    secrets["password"] = password;
    secrets["userKey"] = toHex(result.userKey.totalData());
    secrets["kdfIterations"] = kQuickKdf.iterations;
    secrets["token"] = "invite-1";
    secrets["organizationUserId"] = "org-user-2";
    // The body is streamed on failure so the rejected request can be seen.
    EXPECT_EQ(runCommandWithInput(checkRegistrationCommand("request", bodyPath), boost::json::serialize(secrets)), 0)
        << body;

    // A body whose private key belongs to another key pair is refused, so the check can fail.
    const RsaKeyPair otherPair = RsaKeyPair::generate();
    RegisterRequest forged = result.request;
    forged.keys.encryptedPrivateKey = EncString::encrypt(otherPair.privateKeyPkcs8Der, result.userKey).serialized();
    const std::string forgedBody = forged.encoded();
    // Overwrites the same path, so the command line is identical to the accepted run and only the
    // private key differs.
    writeFile(bodyPath, asBytes(forgedBody));
    // Standard error is discarded here; the check is expected to exit non-zero.
    EXPECT_NE(runCommandWithInput(checkRegistrationCommand("request", bodyPath) + " 2>/dev/null",
                                  boost::json::serialize(secrets)),
              0);
}
