/*
 * Checks master-key derivation under PBKDF2-HMAC-SHA256 and Argon2id against vector files and
 * published values, and shows which email and password changes alter the key. It also checks the
 * limits on iteration counts and Argon2id settings, with the error each limit raises and its
 * user-facing sentence. The server auth hash and the stretched key are rebuilt from the crypto
 * primitives directly, so each is pinned to an exact recipe. The `KdfConfig` tests fix its JSON
 * shape: which members are written, in what order, and which inputs reading must refuse.
 */
#include "davivived/crypto/MasterKey.hpp"

#include "ErrorCapture.hpp"
#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>
#include <boost/system/system_error.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::testing::cryptoErrorOf;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;

namespace {

// A PBKDF2 configuration with nothing but the iteration count, so tests can vary only that.
KdfConfig pbkdf2(std::int64_t iterations) {
    return KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, iterations};
}

// Throws if the member is not a JSON string, so a malformed vector file fails the test rather than
// comparing empty text.
std::string str(const boost::json::value& v) {
    return std::string(v.as_string());
}

}  // namespace

// ---- Master key, server hash and stretched key --------------------------------------

// Vectors made by Python's hashlib and cryptography (scripts/vectors/crypto_vectors.py).
TEST(MasterKey, MatchesAnIndependentImplementation) {
    // Each entry carries the inputs and every expected output, so one vector checks the salt, the
    // key, the server hash and both stretched halves together.
    const auto document = boost::json::parse(readDataFile("crypto-vectors.json"));
    const auto& cases = document.at("masterKeys").as_array();
    ASSERT_FALSE(cases.empty());
    for (const auto& entry : cases) {
        const std::string password = str(entry.at("password"));
        const std::string email = str(entry.at("email"));
        const KdfConfig kdf = pbkdf2(entry.at("iterations").as_int64());
        SCOPED_TRACE(email);

        EXPECT_EQ(MasterKey::emailSalt(email), str(entry.at("salt")));
        const MasterKey key = MasterKey::deriveWithEmail(password, email, kdf);
        EXPECT_EQ(toHex(key.data()), str(entry.at("masterKey")));
        // Deriving from the vector's salt directly must equal `deriveWithEmail`, which shows the
        // email path does no more than compute that salt and call `derive`.
        EXPECT_EQ(MasterKey::derive(password, str(entry.at("salt")), kdf), key);
        EXPECT_EQ(key.serverAuthHash(password), str(entry.at("serverAuthHash")));

        const SymmetricCryptoKey stretched = key.stretched();
        EXPECT_EQ(toHex(stretched.encKey()), str(entry.at("stretchedEncKey")));
        EXPECT_EQ(toHex(stretched.macKey()), str(entry.at("stretchedMacKey")));
        const SecureBytes total = stretched.totalData();
        // `totalData` is the encryption half followed by the MAC half, 64 bytes in all.
        EXPECT_EQ(toHex(total), str(entry.at("stretchedEncKey")) + str(entry.at("stretchedMacKey")));
    }
}

// RFC 7914 section 11, PBKDF2-HMAC-SHA256, cut to the 32 bytes a master key has.
TEST(MasterKey, IsPbkdf2HmacSha256) {
    EXPECT_EQ(toHex(MasterKey::derive("passwd", "salt", pbkdf2(1)).data()),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    EXPECT_EQ(toHex(MasterKey::derive("Password", "NaCl", pbkdf2(80000)).data()),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
}

TEST(MasterKey, EmailIsNormalisedButPasswordIsNot) {
    const KdfConfig kdf = pbkdf2(10);
    const MasterKey reference = MasterKey::deriveWithEmail("pw", "user@example.com", kdf);
    for (const char* email : {"user@example.com", "  USER@Example.Com", "User@example.com\n",
                              "\t User@EXAMPLE.com \r\n", "\u00a0user@example.com\u2028"}) {
        SCOPED_TRACE(email);
        EXPECT_EQ(MasterKey::deriveWithEmail("pw", email, kdf), reference);
    }
    // A trailing space, a leading space or a change of case in the password gives a different key:
    // the password is used byte for byte.
    EXPECT_FALSE(MasterKey::deriveWithEmail("pw ", "user@example.com", kdf) == reference);
    EXPECT_FALSE(MasterKey::deriveWithEmail(" pw", "user@example.com", kdf) == reference);
    EXPECT_FALSE(MasterKey::deriveWithEmail("PW", "user@example.com", kdf) == reference);
    // Inner white space is part of the address.
    EXPECT_FALSE(MasterKey::deriveWithEmail("pw", "user @example.com", kdf) == reference);
    // Unicode default case mapping, not ASCII only.
    EXPECT_EQ(MasterKey::emailSalt("\u00C9MILE@EXAMPLE.FR"), "\u00e9mile@example.fr");
    // Derive itself takes the salt as given.
    EXPECT_FALSE(MasterKey::derive("pw", "User@example.com", kdf) == reference);
}

TEST(MasterKey, EmptyPasswordAndSaltAreTheCallersDecision) {
    // Derivation does not refuse empty inputs and still yields 32 bytes; changing the salt from ""
    // to "x" alone is enough to change the key.
    const MasterKey empty = MasterKey::derive("", "", pbkdf2(1));
    EXPECT_EQ(empty.data().size(), 32u);
    EXPECT_FALSE(empty == MasterKey::derive("", "x", pbkdf2(1)));
}

TEST(MasterKey, RefusesCountsThePbkdf2CallCannotTake) {
    // Zero, negatives, 2^31, 2^32 - 1 and 2^32 are all refused, so the accepted counts stop
    // somewhere below 2^31.
    for (const std::int64_t iterations : std::vector<std::int64_t>{0, -1, INT64_MIN, std::int64_t{1} << 31,
                                                                   std::int64_t{4294967295}, std::int64_t{1} << 32}) {
        SCOPED_TRACE(iterations);
        // Every refused count gives the same `kdfFailed(-1)`, so the error does not carry the
        // count that was asked for.
        EXPECT_EQ(cryptoErrorOf([&] { MasterKey::derive("pw", "salt", pbkdf2(iterations)); }),
                  CryptoError::kdfFailed(-1));
    }
}

// ---- Argon2id ---------------------------------------------------------------------------

// Vectors made by python3-argon2 (scripts/vectors/argon2_vectors.py); each carries its call.
TEST(MasterKeyArgon2id, MatchesTheReferenceImplementation) {
    const auto document = boost::json::parse(readDataFile("argon2-vectors.json"));
    const auto& cases = document.at("argon2id").as_array();
    ASSERT_FALSE(cases.empty());
    for (const auto& entry : cases) {
        // The trace shows the vector's command text, so a failing entry can be rerun by hand.
        SCOPED_TRACE(str(entry.at("command")));
        const KdfConfig kdf = KdfConfig::argon2(entry.at("iterations").as_int64(), entry.at("memory").as_int64(),
                                                entry.at("parallelism").as_int64());
        const std::string password = str(entry.at("password"));
        const MasterKey key = MasterKey::derive(password, str(entry.at("salt")), kdf);
        EXPECT_EQ(toHex(key.data()), str(entry.at("key")));
    }
}

// The salt is the digest of the normalised address, so however the address was typed the
// key is the same; the password is taken as typed.
TEST(MasterKeyArgon2id, SaltIsTheDigestOfTheNormalisedEmail) {
    // Two iterations, 15 MiB and one lane are the lowest settings the range test below accepts,
    // which keeps this test fast.
    const KdfConfig kdf = KdfConfig::argon2(2, 15, 1);
    // `derive` is given the already normalised address as its salt, and every form typed below
    // must reach the same key through `deriveWithEmail`.
    const MasterKey reference = MasterKey::derive("pw", "user@example.com", kdf);
    for (const char* email : {"user@example.com", "  User@EXAMPLE.com\n", "\tUSER@example.com \r\n"}) {
        SCOPED_TRACE(email);
        EXPECT_EQ(MasterKey::deriveWithEmail("pw", email, kdf), reference);
    }
    EXPECT_FALSE(MasterKey::deriveWithEmail("pw ", "user@example.com", kdf) == reference);
    EXPECT_FALSE(MasterKey::derive("pw", "User@example.com", kdf) == reference);
    // The same password and salt under PBKDF2 is another key altogether.
    EXPECT_FALSE(MasterKey::derive("pw", "user@example.com", pbkdf2(2)) == reference);
}

TEST(MasterKeyArgon2id, RefusesSettingsOutOfRangeWithTheirSentence) {
    struct Case {
        KdfConfig kdf;
        CryptoError error;
        const char* sentence;
    };
    // Builds the configuration directly rather than through `KdfConfig::argon2`, so a missing
    // memory or parallelism can be expressed.
    const auto argon = [](std::int64_t t, std::optional<std::int64_t> m, std::optional<std::int64_t> p) {
        return KdfConfig{KdfConfig::Algorithm::argon2id, t, m, p};
    };
    // Accepted ranges, read from the expected errors: memory 15 to 1024 MiB, iterations 2 to 10,
    // parallelism 1 to 16; a missing value gets a sentence with no range.
    const std::vector<Case> cases = {
        {argon(2, 4096, 1), CryptoError::unsupportedKdfSetting("memory", 4096, 15, 1024),
         "This account's key settings are not supported here: memory 4096 MiB (15 to 1024)."},
        {argon(2, 14, 1), CryptoError::unsupportedKdfSetting("memory", 14, 15, 1024),
         "This account's key settings are not supported here: memory 14 MiB (15 to 1024)."},
        {argon(2, std::nullopt, 1), CryptoError::unsupportedKdfSetting("memory", std::nullopt, 15, 1024),
         "This account's key settings are not supported here: memory not given."},
        {argon(1, 64, 4), CryptoError::unsupportedKdfSetting("iterations", 1, 2, 10),
         "This account's key settings are not supported here: iterations 1 (2 to 10)."},
        {argon(11, 64, 4), CryptoError::unsupportedKdfSetting("iterations", 11, 2, 10),
         "This account's key settings are not supported here: iterations 11 (2 to 10)."},
        {argon(3, 64, 0), CryptoError::unsupportedKdfSetting("parallelism", 0, 1, 16),
         "This account's key settings are not supported here: parallelism 0 (1 to 16)."},
        {argon(3, 64, 17), CryptoError::unsupportedKdfSetting("parallelism", 17, 1, 16),
         "This account's key settings are not supported here: parallelism 17 (1 to 16)."},
        {argon(3, 64, std::nullopt), CryptoError::unsupportedKdfSetting("parallelism", std::nullopt, 1, 16),
         "This account's key settings are not supported here: parallelism not given."},
        // A hostile size is refused before it is allocated, whatever else is wrong.
        {argon(INT64_MAX, INT64_MAX, INT64_MAX), CryptoError::unsupportedKdfSetting("iterations", INT64_MAX, 2, 10),
         nullptr},
    };
    for (const auto& c : cases) {
        // The trace is the expected error's text, so a failure names the setting under test.
        SCOPED_TRACE(c.error.what());
        const CryptoError error = cryptoErrorOf([&] { MasterKey::deriveWithEmail("pw", "a@b.c", c.kdf); });
        // Comparing the whole error also checks the setting's name, the offending value and both
        // bounds it carries.
        EXPECT_EQ(error, c.error);
        // The all-maximum case has no sentence to check; its error names iterations, so iterations
        // are checked before memory and parallelism.
        if (c.sentence != nullptr) {
            EXPECT_EQ(error.userSentence(), c.sentence);
        }
    }
    // The edges of every range derive.
    for (const KdfConfig& kdf : {KdfConfig::argon2(2, 15, 1), KdfConfig::argon2(10, 15, 16)}) {
        EXPECT_EQ(MasterKey::derive("pw", "a@b.c", kdf).data().size(), 32u);
    }
    // Other failures have no sentence of their own: their callers choose the words.
    EXPECT_EQ(CryptoError::macMismatch().userSentence(), std::nullopt);
    // The out-of-memory sentence quotes the MiB figure it was given: 64 gives "(64 MiB)".
    EXPECT_EQ(CryptoError::kdfOutOfMemory(64).userSentence(), "Not enough memory to open this account (64 MiB).");
}

// Two PBKDF2 iterations keep derivation cheap; the hash recipe does not depend on the count.
TEST(MasterKey, ServerAuthHashIsSaltedWithThePassword) {
    const MasterKey key = MasterKey::derive("pw", "salt", pbkdf2(2));
    const SecureString hash = key.serverAuthHash("pw");
    // 32 bytes in Base64 take 44 characters: ten full 3-byte groups give 40, and the last 2 bytes
    // give 4 more with one '=' pad.
    EXPECT_EQ(hash.size(), 44u);
    EXPECT_EQ(hash.back(), '=');
    // The same key bytes with another password as salt give another hash.
    EXPECT_NE(key.serverAuthHash("pw "), hash);
    EXPECT_NE(key.serverAuthHash(""), hash);
    // One PBKDF2 round over the key with the password as salt.
    SecureBytes expected(32);
    // Zero is the primitive's success result, asserted first so a failed call cannot pass off an
    // all-zero buffer as the expected hash.
    ASSERT_EQ(crypto::pbkdf2Sha256(expected, key.data(), asBytes("pw"), 1, 32), 0);
    EXPECT_EQ(hash, base64::encode(expected));
}

// Each half is one HMAC-SHA256 keyed with the master key over a fixed label: "enc" or "mac"
// followed by a byte of value 1.
TEST(MasterKey, StretchingIsTwoHmacs) {
    const MasterKey key = MasterKey::derive("pw", "salt", pbkdf2(2));
    const SymmetricCryptoKey stretched = key.stretched();
    const auto enc = crypto::hmacSha256(key.data(), asBytes("enc\x01"));
    const auto mac = crypto::hmacSha256(key.data(), asBytes("mac\x01"));
    EXPECT_EQ(toHex(stretched.encKey()), toHex(enc));
    EXPECT_EQ(toHex(stretched.macKey()), toHex(mac));
    // Stretching the same key twice gives equal results, so nothing random enters it.
    EXPECT_EQ(stretched, key.stretched());
}

// ---- KdfConfig -------------------------------------------------------------------------

TEST(KdfConfig, DefaultIsPbkdf2With600000Iterations) {
    // Equality takes in both the algorithm and the iteration count: changing either one makes the
    // configurations differ.
    EXPECT_EQ(KdfConfig::defaultPbkdf2(), (KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 600000}));
    EXPECT_FALSE(KdfConfig::defaultPbkdf2() == (KdfConfig{KdfConfig::Algorithm::argon2id, 600000}));
    EXPECT_FALSE(KdfConfig::defaultPbkdf2() == (KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 600001}));
    // Only raw values 0 and 1 map to an algorithm; 2 and -1 give nothing rather than a default.
    EXPECT_EQ(KdfConfig::algorithmFromRawValue(0), KdfConfig::Algorithm::pbkdf2Sha256);
    EXPECT_EQ(KdfConfig::algorithmFromRawValue(1), KdfConfig::Algorithm::argon2id);
    EXPECT_EQ(KdfConfig::algorithmFromRawValue(2), std::nullopt);
    EXPECT_EQ(KdfConfig::algorithmFromRawValue(-1), std::nullopt);
}

TEST(KdfConfig, JsonRoundTripWritesExactlyTwoMembers) {
    // The counts -5 and `INT64_MAX` show that writing does not range-check the iteration count; it
    // is written as a signed 64-bit integer.
    for (const KdfConfig config : {KdfConfig::defaultPbkdf2(), KdfConfig{KdfConfig::Algorithm::argon2id, 3},
                                   KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, -5},
                                   KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, INT64_MAX}}) {
        const boost::json::value json = config.toJson();
        ASSERT_TRUE(json.is_object());
        EXPECT_EQ(json.as_object().size(), 2u);
        EXPECT_EQ(json.at("algorithm").as_int64(), static_cast<std::int64_t>(config.algorithm));
        EXPECT_EQ(json.at("iterations").as_int64(), config.iterations);
        // The object is serialised and parsed again, so the round trip crosses real JSON text and
        // not only an in-memory value.
        EXPECT_EQ(KdfConfig::fromJson(boost::json::parse(boost::json::serialize(json))), config);
        // The Boost.JSON `value_from` and `value_to` hooks must agree with `toJson` and
        // `fromJson`.
        EXPECT_EQ(boost::json::value_to<KdfConfig>(boost::json::value_from(config)), config);
    }
    EXPECT_EQ(boost::json::serialize(KdfConfig::defaultPbkdf2().toJson()), R"({"algorithm":0,"iterations":600000})");
    // Only Argon2id writes its memory and parallelism: a PBKDF2 value carrying them (it
    // never should) still writes the two members it always did.
    EXPECT_EQ(boost::json::serialize(KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 600000, 64, 4}.toJson()),
              R"({"algorithm":0,"iterations":600000})");
}

TEST(KdfConfig, Argon2idJsonCarriesMemoryAndParallelism) {
    const KdfConfig config = KdfConfig::argon2(3, 64, 4);
    // Argon2id writes four members in this fixed order, with memory and parallelism after
    // algorithm and iterations.
    EXPECT_EQ(boost::json::serialize(config.toJson()), R"({"algorithm":1,"iterations":3,"memory":64,"parallelism":4})");
    EXPECT_EQ(KdfConfig::fromJson(config.toJson()), config);
    EXPECT_EQ(boost::json::value_to<KdfConfig>(boost::json::value_from(config)), config);
}

TEST(KdfConfig, JsonReadingAcceptsOnlyTheDocumentedShape) {
    struct Case {
        const char* json;
        // An expected value means decoding must return exactly that configuration.
        std::optional<KdfConfig> expected;  // nothing: decoding must fail
    };
    // Reading is strict: names are case-sensitive, both required members must be present, and
    // numbers must be integers that fit in int64. Strings, fractions, exponent forms such as 6e5,
    // null and false are refused, as are algorithms other than 0 and 1. A null parallelism reads
    // as not given. For algorithm 0, memory and parallelism are dropped and member order does not
    // matter.
    const std::vector<Case> cases = {
        {R"({"algorithm":0,"iterations":600000})", KdfConfig::defaultPbkdf2()},
        {R"({"algorithm":1,"iterations":3})", KdfConfig{KdfConfig::Algorithm::argon2id, 3}},
        {R"({"algorithm":1,"iterations":3,"memory":64,"parallelism":4})", KdfConfig::argon2(3, 64, 4)},
        // Read as written, out of range or not: the derivation refuses them with their sentence.
        {R"({"algorithm":1,"iterations":3,"memory":4096,"parallelism":null})",
         KdfConfig{KdfConfig::Algorithm::argon2id, 3, 4096, std::nullopt}},
        {R"({"algorithm":1,"iterations":3,"memory":"64","parallelism":4})", std::nullopt},
        {R"({"algorithm":1,"iterations":3,"memory":64.5,"parallelism":4})", std::nullopt},
        {R"({"iterations":5000,"algorithm":0,"memory":64,"parallelism":4})", pbkdf2(5000)},
        {R"({"algorithm":0,"iterations":-1})", pbkdf2(-1)},
        {R"({"algorithm":2,"iterations":600000})", std::nullopt},
        {R"({"algorithm":-1,"iterations":600000})", std::nullopt},
        {R"({"algorithm":0})", std::nullopt},
        {R"({"iterations":600000})", std::nullopt},
        {R"({"Algorithm":0,"Iterations":600000})", std::nullopt},
        {R"({"algorithm":"0","iterations":600000})", std::nullopt},
        {R"({"algorithm":0,"iterations":"600000"})", std::nullopt},
        {R"({"algorithm":0,"iterations":600000.5})", std::nullopt},
        {R"({"algorithm":0,"iterations":6e5})", std::nullopt},
        {R"({"algorithm":0,"iterations":18446744073709551615})", std::nullopt},
        {R"({"algorithm":null,"iterations":600000})", std::nullopt},
        {R"({"algorithm":false,"iterations":600000})", std::nullopt},
        {R"([0,600000])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto json = boost::json::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(KdfConfig::fromJson(json), *c.expected);
        } else {
            // Both decoding routes must refuse with the same exception type, so a caller catching
            // `boost::system::system_error` handles either one.
            EXPECT_THROW(KdfConfig::fromJson(json), boost::system::system_error);
            EXPECT_THROW(boost::json::value_to<KdfConfig>(json), boost::system::system_error);
        }
    }
}
