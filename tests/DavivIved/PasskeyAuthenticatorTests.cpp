/*
 * Tests `Passkey`: creating new credentials, the bytes of the authenticator data, the layout of
 * the attestation object, assertions from stored keys, and the failures of keys that do not load.
 * Offsets into the attestation object and the private-key DER are checked against committed data
 * files under "passkey/", and helpers rebuild passkeys from those files. Last, every registration
 * and assertion is written as JSON to a temporary folder for a Python checker, which must accept
 * the untouched outputs and reject each single tampering.
 */
#include "davivived/auth/Passkey.hpp"

#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace davivived;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;

// The 32 bytes that authenticator data starts with when the relying party is "example.com", as the
// tests below expect.
constexpr const char* kExampleHash = "a379a6f6eeafb9a55e378c118034e2751e682fab9f2d30ab13d2125586ce1947";
// clang-format off
constexpr const char* kAttestationPrefix =
    "a363666d74646e6f6e656761747453746d74a068617574684461746158" "94";
// clang-format on
// PrivateKeyInfo { version 0, id-ecPublicKey + prime256v1, ECPrivateKey { version 1, key[32] ... } }
constexpr const char* kPkcs8Prefix = "308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420";
constexpr std::size_t kAuthDataOffset = 30;  // the attestation prefix above

// Strips every trailing CR and LF, so data files with either line ending compare equal to hex text
// and decode as Base64.
std::string dataLine(const std::string& name) {
    std::string text = readDataFile("passkey/" + name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A passkey as the vault would hand it back, built on a committed key.
Passkey storedPasskey(const std::string& keyFile, std::uint32_t counter) {
    const std::string key = dataLine(keyFile);
    const std::string counterText = std::to_string(counter);
    // The stored form carries the counter and the discoverable flag as text, as it comes out of
    // the vault.
    auto passkey = Passkey::fromStored({
        .credentialID = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
        .keyValue = key,
        .rpID = "example.com",
        .counter = counterText,
        .discoverable = "true",
    });
    // Loading returns an empty result rather than throwing, so this throw names the data file that
    // failed.
    if (!passkey) throw std::runtime_error("committed key did not load: " + keyFile);
    return *passkey;
}

Passkey newPasskey(std::string rpID = "example.com") {
    return Passkey::create(std::move(rpID), "Example", fromHex("0102"), "alice", "Alice");
}

// The caller must keep `offset + length` within the buffer; nothing here checks it.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(PasskeyCreateTest, NewPasskeyHasAFreshPkcs8KeyAndUuidCredential) {
    const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // The UUID and timestamp checks below only hold for a fresh passkey, and the bracketing
    // timestamps are taken to millisecond precision.
    const Passkey passkey = Passkey::create("example.com", std::nullopt, fromHex("ff"), "alice", std::nullopt);
    const auto after = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());

    ASSERT_EQ(passkey.credentialID().size(), 16u);
    EXPECT_EQ(passkey.credentialID()[6] >> 4, 4) << "a version 4 UUID";
    EXPECT_EQ(passkey.credentialID()[8] >> 6, 2) << "the RFC 4122 variant";
    EXPECT_EQ(passkey.rpID(), "example.com");
    EXPECT_EQ(passkey.rpName(), std::nullopt);
    EXPECT_EQ(passkey.userHandle(), fromHex("ff"));
    EXPECT_EQ(passkey.userName(), "alice");
    EXPECT_EQ(passkey.userDisplayName(), std::nullopt);
    EXPECT_EQ(passkey.counter(), 0u);
    EXPECT_TRUE(passkey.discoverable());
    ASSERT_TRUE(passkey.creationDate());
    EXPECT_LE(before, *passkey.creationDate());
    EXPECT_LE(*passkey.creationDate(), after);

    // PKCS#8 (not SEC1): 138 bytes with the public key inside, which is the COSE key's.
    const Bytes der = toBytes(ByteView(passkey.privateKeyDER()));
    // 138 bytes: the 36-byte prefix, the 32 private-key bytes (left unchecked because they are
    // random), 6 fixed bytes, then 64 bytes of x followed by y.
    ASSERT_EQ(der.size(), 138u);
    EXPECT_EQ(toHex(slice(der, 0, 36)), kPkcs8Prefix);
    EXPECT_EQ(toHex(slice(der, 68, 6)), "a14403420004");
    const Bytes attestation = passkey.attestationObject();
    // The COSE key starts 71 bytes into the authenticator data; within it, x sits at offset 10 and
    // y at offset 45, each 32 bytes long.
    const Bytes cose = slice(attestation, kAuthDataOffset + 71, 77);
    Bytes coordinates = slice(cose, 10, 32);
    const Bytes y = slice(cose, 45, 32);
    coordinates.insert(coordinates.end(), y.begin(), y.end());
    EXPECT_EQ(slice(der, 74, 64), coordinates);

    const Passkey other = Passkey::create("example.com", std::nullopt, fromHex("ff"), "alice", std::nullopt);
    // A second call must give a different credential id and key, so neither comes from a fixed
    // seed.
    EXPECT_NE(other.credentialID(), passkey.credentialID());
    EXPECT_NE(other.privateKeyDER(), passkey.privateKeyDER());
}

TEST(PasskeyAuthenticatorDataTest, HashFlagsAndCounter) {
    struct Case {
        const char* rpID;
        std::uint32_t counter;
        bool userVerified;
        const char* expected;
    };
    const Case cases[] = {
        // clang-format off
        {"example.com", 0,           false, "19" "00000000"},
        {"example.com", 0,           true,  "1d" "00000000"},
        {"example.com", 258,         false, "19" "00000102"},
        {"example.com", 4294967295u, true,  "1d" "ffffffff"},
        // clang-format on
    };
    for (const auto& c : cases) {
        // The fields are taken from a new passkey and only the counter is replaced, because
        // authenticator data does not depend on the key.
        Passkey::Fields fields = newPasskey(c.rpID).fields();
        fields.counter = c.counter;
        const Passkey passkey(std::move(fields));
        // Each expectation is the prefix, then one byte that differs only with `userVerified`,
        // then the counter as four big-endian bytes: 258 gives 00000102.
        EXPECT_EQ(toHex(passkey.authenticatorData(c.userVerified)), std::string(kExampleHash) + c.expected)
            << c.counter << " " << c.userVerified;
    }
}

TEST(PasskeyAuthenticatorDataTest, RelyingPartyIdIsHashedExactlyAsStored) {
    const Bytes lower = newPasskey("example.com").authenticatorData(false);
    const Bytes upper = newPasskey("EXAMPLE.COM").authenticatorData(false);
    // Upper case gives a different prefix, so the relying-party id is not case-folded before
    // hashing.
    EXPECT_EQ(toHex(slice(upper, 0, 32)), "157923b2ac9b5cfe3755a217a9d3f8cc6400eedec2192f847d38435d11dde2ce");
    EXPECT_NE(slice(lower, 0, 32), slice(upper, 0, 32));
}

TEST(PasskeyAttestationTest, LayoutOfTheAttestationObject) {
    for (const bool stored : {false, true}) {
        const Passkey passkey = stored ? storedPasskey("p256.pkcs8.b64u", 7) : newPasskey();
        const Bytes object = passkey.attestationObject();
        // 178 bytes: the 30-byte prefix and 148 bytes of authenticator data, made up of 32 hash, 1
        // flag, 4 counter, 16 zero, 2 length, 16 credential id and 77 COSE key bytes.
        ASSERT_EQ(object.size(), 178u);
        EXPECT_EQ(toHex(slice(object, 0, kAuthDataOffset)), kAttestationPrefix);
        const Bytes authData = slice(object, kAuthDataOffset, 148);
        EXPECT_EQ(toHex(slice(authData, 0, 32)), kExampleHash);
        // User verified is always claimed at registration: 0x5D.
        EXPECT_EQ(authData[32], 0x5D);
        // A stored passkey reports its stored counter of 7; a new one reports zero.
        EXPECT_EQ(toHex(slice(authData, 33, 4)), stored ? "00000007" : "00000000");
        EXPECT_EQ(slice(authData, 37, 16), Bytes(16, 0));
        // The two bytes before the credential id read 0x0010, which equals the 16 bytes of the id
        // that follows.
        EXPECT_EQ(toHex(slice(authData, 53, 2)), "0010");
        EXPECT_EQ(slice(authData, 55, 16), passkey.credentialID());
        // clang-format off
        EXPECT_EQ(toHex(slice(authData, 71, 10)), "a50102032620012158" "20");
        // clang-format on
        EXPECT_EQ(toHex(slice(authData, 113, 3)), "225820");
        if (stored) {
            // Only a committed key has a known public key; a new one is random, so its coordinates
            // are checked against the DER in the creation test.
            EXPECT_EQ(toHex(slice(authData, 81, 32)) + toHex(slice(authData, 116, 32)), dataLine("p256.public.hex"));
        }
    }
}

TEST(PasskeyAttestationTest, CoordinatesKeepTheirLeadingZeroBytes) {
    for (const char* name : {"p256-short-x", "p256-short-y"}) {
        // Whatever the coordinate values of these keys, each must fill its full 32-byte slot and
        // the object must stay 178 bytes.
        const Bytes object = storedPasskey(std::string(name) + ".pkcs8.b64u", 0).attestationObject();
        ASSERT_EQ(object.size(), 178u) << name;
        const Bytes authData = slice(object, kAuthDataOffset, 148);
        const std::string expected = dataLine(std::string(name) + ".public.hex");
        EXPECT_EQ(toHex(slice(authData, 81, 32)) + toHex(slice(authData, 116, 32)), expected) << name;
    }
}

TEST(PasskeyAssertionTest, CounterIsReportedAsStoredOnEveryAssertion) {
    const Passkey passkey = storedPasskey("p256.pkcs8.b64u", 258);
    const Bytes hash(32, 0xAB);
    for (int i = 0; i < 3; ++i) {
        // User verification alternates across the calls, and the counter stays 258 throughout, so
        // signing does not advance it.
        const auto assertion = passkey.assertion(hash, i % 2 == 0);
        EXPECT_EQ(toHex(slice(assertion.authenticatorData, 33, 4)), "00000102");
        EXPECT_EQ(assertion.authenticatorData, passkey.authenticatorData(i % 2 == 0));
        EXPECT_EQ(assertion.signature[0], 0x30) << "a DER SEQUENCE";
    }
    EXPECT_EQ(passkey.counter(), 258u);
}

TEST(PasskeyAssertionTest, KeyThatDoesNotLoadThrowsButAuthenticatorDataWorks) {
    Passkey::Fields fields = newPasskey().fields();
    const std::vector<Bytes> badKeys = {
        Bytes{},
        toBytes("not DER"),
        *base64::decodeUrl(dataLine("p384.pkcs8.b64u")),
        *base64::decodeUrl(dataLine("p256-mismatched-public.pkcs8.b64u")),
    };
    for (const auto& bad : badKeys) {
        // Each bad key is written into the same fields in turn: empty, not DER, a P-384 key, and a
        // key whose embedded public key does not match.
        fields.privateKeyDER = toSecureBytes(bad);
        const Passkey passkey(fields);
        EXPECT_THROW(passkey.attestationObject(), P256KeyError);
        EXPECT_THROW(passkey.assertion(Bytes(32, 1), true), P256KeyError);
        // Authenticator data stays 37 bytes (32 + 1 + 4) even when the key cannot load, so
        // building it never reads the key.
        EXPECT_EQ(passkey.authenticatorData(true).size(), 37u);
    }
    try {
        Passkey(fields).assertion(Bytes(32, 1), true);
    } catch (const P256KeyError& error) {
        // Besides the type, the case must be `invalidKey`, not `signingFailed`.
        EXPECT_EQ(error.kind(), P256KeyError::Case::invalidKey);
    }
}

// ----- Independent relying-party check --------------------------------------

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One assertion as the checker receives it: the inputs given to `assertion` and what it returned.
struct AssertionRecord {
    bool userVerified;
    Bytes clientDataHash;
    Passkey::Assertion result;
};

// Everything the checker needs to verify one passkey: the registration output, an optional
// expected public key in hex, and its assertions.
struct CaseRecord {
    std::string name;
    std::string rpID;
    Bytes credentialID;
    std::uint32_t counter;
    Bytes attestation;
    std::optional<std::string> publicKeyHex;
    // Set only for newly created passkeys; written to the JSON for the checker.
    bool expectCompact = false;
    std::vector<AssertionRecord> assertions;
};

// The attestation is taken once, then one assertion is made per client data hash, with user
// verification alternating false, true, false and so on.
CaseRecord record(std::string name, const Passkey& passkey, std::vector<Bytes> clientDataHashes,
                  std::optional<std::string> publicKeyHex = std::nullopt, bool expectCompact = false) {
    CaseRecord r{std::move(name),
                 passkey.rpID(),
                 passkey.credentialID(),
                 passkey.counter(),
                 passkey.attestationObject(),
                 std::move(publicKeyHex),
                 expectCompact,
                 {}};
    bool userVerified = false;
    for (auto& hash : clientDataHashes) {
        r.assertions.push_back({userVerified, hash, passkey.assertion(hash, userVerified)});
        userVerified = !userVerified;
    }
    return r;
}

// Byte fields are written as lowercase hex via `toHex`, and the public key, when present, as the
// hex text given.
std::string casesJson(const std::vector<CaseRecord>& cases) {
    std::string out = "{\"cases\": [\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        out += "{\"name\": " + jsonString(c.name) + ", \"rpId\": " + jsonString(c.rpID) + ", \"credentialId\": \"" +
               toHex(c.credentialID) + "\", \"counter\": " + std::to_string(c.counter) + ", \"attestationObject\": \"" +
               toHex(c.attestation) + "\"";
        if (c.publicKeyHex) out += ", \"publicKey\": \"" + *c.publicKeyHex + "\"";
        out += std::string(", \"expectCompact\": ") + (c.expectCompact ? "true" : "false");
        out += ", \"assertions\": [";
        for (std::size_t j = 0; j < c.assertions.size(); ++j) {
            const auto& a = c.assertions[j];
            out += std::string(j ? ", " : "") + "{\"userVerified\": " + (a.userVerified ? "true" : "false") +
                   ", \"clientDataHash\": \"" + toHex(a.clientDataHash) + "\", \"authenticatorData\": \"" +
                   toHex(a.result.authenticatorData) + "\", \"signature\": \"" + toHex(a.result.signature) + "\"}";
        }
        out += "]}";
        // A comma after every case but the last keeps the output valid JSON.
        out += i + 1 < cases.size() ? ",\n" : "\n";
    }
    return out + "]}\n";
}

class RelyingPartyCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random 8-byte suffix gives each test its own folder, so runs side by side do not
        // overwrite each other's cases.
        folder_ = std::filesystem::temp_directory_path() / ("corvanta-passkey-" + toHex(crypto::randomBytes(8)));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The `error_code` overload keeps cleanup from throwing inside `TearDown`.
        std::filesystem::remove_all(folder_, ignored);
    }

    // Writes the cases and returns the exit status of the independent checker.
    int check(const std::vector<CaseRecord>& cases) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // checker runs.
        std::ofstream(folder_ / "cases.json") << casesJson(cases);
        const std::string script = std::string(CORVANTA_SOURCE_DIR) + "/scripts/vectors/verify_passkey_webauthn.py";
        const std::string command = "/usr/bin/python3 '" + script + "' '" + folder_.string() + "'";
        const int status = std::system(command.c_str());
        // -1 covers both a shell that could not start and a checker that did not exit normally,
        // for example one killed by a signal.
        if (status == -1 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    std::filesystem::path folder_;
};

std::vector<CaseRecord> allCases() {
    std::vector<CaseRecord> cases;
    // Deterministic test bytes: byte i is seed + 13 * i, kept to 8 bits, so seed 1 gives 1, 14, 27
    // and so on.
    const auto hash = [](std::size_t n, std::uint8_t seed) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
        return b;
    };
    // Four new passkeys, each with its own random key and id.
    for (int i = 0; i < 4; ++i) {
        cases.push_back(
            record("created " + std::to_string(i), newPasskey(), {hash(32, 1), hash(32, 2)}, std::nullopt, true));
    }
    // A passkey with no relying-party name, user handle, user name or display name.
    cases.push_back(record("created minimal",
                           Passkey::create("login.example.org", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                           {hash(32, 3)}, std::nullopt, true));
    // The relying-party id is UTF-8 text with a non-ASCII letter, and every other field is empty.
    cases.push_back(record("created unicode rpId",
                           Passkey::create("b\xC3\xBC"
                                           "cher.example",
                                           "", Bytes{}, "", ""),
                           {hash(32, 4), hash(32, 5)}, std::nullopt, true));
    cases.push_back(record("stored counter 258", storedPasskey("p256.pkcs8.b64u", 258),
                           {hash(32, 6), hash(32, 7), hash(32, 8)}, dataLine("p256.public.hex")));
    cases.push_back(record("stored short x", storedPasskey("p256-short-x.pkcs8.b64u", 1), {hash(32, 9)},
                           dataLine("p256-short-x.public.hex")));
    // The highest counter value, 4294967295, must survive the round trip through the JSON.
    cases.push_back(record("stored short y", storedPasskey("p256-short-y.pkcs8.b64u", 4294967295u), {hash(32, 10)},
                           dataLine("p256-short-y.public.hex")));
    // A key stored in SEC1 form must load and match the same public key as the PKCS#8 file.
    cases.push_back(
        record("stored SEC1 key", storedPasskey("p256.sec1.b64u", 2), {hash(32, 11)}, dataLine("p256.public.hex")));
    // The client data hash is signed as given, whatever its length.
    cases.push_back(record("unusual client data hash lengths", newPasskey(), {Bytes{}, hash(5, 12), hash(100, 13)}));
    return cases;
}

TEST_F(RelyingPartyCheckTest, RegistrationsAndAssertionsVerifyIndependently) {
    EXPECT_EQ(check(allCases()), 0);
}

TEST_F(RelyingPartyCheckTest, CheckerRejectsTamperedOutputs) {
    // Built once; each case below copies it, so only one change is present at a time.
    const auto base = allCases();
    struct Case {
        const char* name;
        std::function<void(CaseRecord&)> tamper;
    };
    const Case cases[] = {
        {"signature", [](CaseRecord& c) { c.assertions[0].result.signature.back() ^= 1; }},
        {"signed hash", [](CaseRecord& c) { c.assertions[0].clientDataHash[0] ^= 1; }},
        {"assertion flags", [](CaseRecord& c) { c.assertions[0].userVerified = !c.assertions[0].userVerified; }},
        {"rpId", [](CaseRecord& c) { c.rpID = "example.org"; }},
        {"counter", [](CaseRecord& c) { c.counter += 1; }},
        {"credential id", [](CaseRecord& c) { c.credentialID[0] ^= 1; }},
        {"COSE x", [](CaseRecord& c) { c.attestation[kAuthDataOffset + 81] ^= 1; }},
        {"trailing byte", [](CaseRecord& c) { c.attestation.push_back(0); }},
    };
    for (const auto& c : cases) {
        auto tampered = base;
        // This case has a known public key and three assertions, so changes to both the
        // registration and the assertions can be detected.
        const auto target = std::find_if(tampered.begin(), tampered.end(),
                                         [](const CaseRecord& r) { return r.name == "stored counter 258"; });
        ASSERT_NE(target, tampered.end());
        c.tamper(*target);
        // Each single change must make the checker fail, which shows that the success test above
        // relies on real checks.
        EXPECT_NE(check(tampered), 0) << c.name;
    }
}

}  // namespace
