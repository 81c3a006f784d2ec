/*
 * Tests for Passkey that check three things: how stored vault texts are read by fromStored, how
 * storedFields writes them back, and how equality and hashing cover every field. Most reading
 * tests start from the fixture's complete StoredTexts, change one text and check what fromStored
 * keeps, drops or refuses. The writing tests build passkeys with create and then adjust them
 * through changed(), which edits a copy of Fields. readBack feeds a storedFields map back through
 * fromStored, so the round-trip tests go from Passkey to texts and back to Passkey.
 */
#include "davivived/auth/Passkey.hpp"

#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "crypto/EcdsaP256.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

using namespace davivived;
using namespace std::chrono_literals;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;

// A committed key file: base64url text of the DER, one line.
std::string keyText(const std::string& name) {
    // The loop strips any number of trailing line feeds and carriage returns, so both LF and CRLF
    // endings drop away while the base64url body stays untouched.
    std::string text = readDataFile("passkey/" + name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The decode result is dereferenced without a check, so the named data file must hold readable
// base64url.
Bytes keyBytes(const std::string& name) {
    return *base64::decodeUrl(keyText(name));
}

// Copies the secure string's bytes into a std::string so gtest can compare and print them.
std::string text(const SecureString& s) {
    return std::string(s.begin(), s.end());
}

// Hyphenated lower-case 8-4-4-4-12 form; its 32 hex digits are the 16 credential bytes checked in
// ReadsEveryFieldOfACompleteEntry.
constexpr const char* kCredentialText = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// The stored texts of a complete entry built from the committed P-256 key.
class StoredPasskeyTest : public ::testing::Test {
protected:
    // Kept as a member so tests can compare the written keyValue with it and build altered
    // variants from it.
    std::string key = keyText("p256.pkcs8.b64u");
    // gtest builds a fresh fixture for each TEST_F, so a test that edits these texts doesn't
    // affect the others.
    Passkey::StoredTexts texts{
        .credentialID = kCredentialText,
        .keyValue = key,
        .rpID = "example.com",
        .rpName = "Example",
        .userHandle = "AQIDBA",
        .userName = "alice@example.com",
        .userDisplayName = "Alice",
        .counter = "5",
        .discoverable = "true",
        .creationDate = "2024-05-06T07:08:09.123Z",
    };
};

TEST_F(StoredPasskeyTest, ReadsEveryFieldOfACompleteEntry) {
    // The date traces as 2024-01-01 = 1704067200 s, plus 126 days to May 6 (10886400 s), plus
    // 07:08:09 (25689 s), giving 1714979289 s, then .123 adds the milliseconds. "AQIDBA" decodes
    // as AQID -> 01 02 03 and BA -> 04.
    const auto passkey = Passkey::fromStored(texts);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(toHex(passkey->credentialID()), "0fabf4db4fc9e28984e52b5d08b5f9df");
    EXPECT_EQ(toBytes(ByteView(passkey->privateKeyDER())), keyBytes("p256.pkcs8.b64u"));
    EXPECT_EQ(passkey->rpID(), "example.com");
    EXPECT_EQ(passkey->rpName(), "Example");
    EXPECT_EQ(passkey->userHandle(), fromHex("01020304"));
    EXPECT_EQ(passkey->userName(), "alice@example.com");
    EXPECT_EQ(passkey->userDisplayName(), "Alice");
    EXPECT_EQ(passkey->counter(), 5u);
    EXPECT_TRUE(passkey->discoverable());
    ASSERT_TRUE(passkey->creationDate());
    EXPECT_EQ(passkey->creationDate()->time_since_epoch(), 1714979289123ms);
}

TEST_F(StoredPasskeyTest, ReadBackEntryWritesTheSameTexts) {
    const auto passkey = Passkey::fromStored(texts);
    ASSERT_TRUE(passkey);
    const auto fields = passkey->storedFields();
    // keyType, keyAlgorithm and keyCurve have no StoredTexts counterpart; they are written
    // although the input never held them.
    const std::map<std::string, std::string> expected = {
        {"credentialId", kCredentialText},
        {"keyType", "public-key"},
        {"keyAlgorithm", "ECDSA"},
        {"keyCurve", "P-256"},
        {"keyValue", key},
        {"rpId", "example.com"},
        {"counter", "5"},
        {"discoverable", "true"},
        {"rpName", "Example"},
        {"userName", "alice@example.com"},
        {"userDisplayName", "Alice"},
        {"userHandle", "AQIDBA"},
        {"creationDate", "2024-05-06T07:08:09.123Z"},
    };
    // Converting the SecureString values lets both whole maps be compared in one assertion, and a
    // mismatch then prints both.
    std::map<std::string, std::string> actual;
    for (const auto& [name, value] : fields) actual.emplace(name, text(value));
    EXPECT_EQ(actual, expected);
}

// Hex digits of the credential ID are read case-insensitively, and the ID is always written back
// in lower case.
TEST_F(StoredPasskeyTest, UpperCaseCredentialIdReadsTheSameAndIsWrittenInLowerCase) {
    const auto lower = Passkey::fromStored(texts);
    texts.credentialID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const auto upper = Passkey::fromStored(texts);
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(upper->credentialID(), lower->credentialID());
    EXPECT_EQ(text(upper->storedFields().at("credentialId")), kCredentialText);
}

// Each case changes one text of an otherwise valid entry, so a refusal can only come from that
// change.
TEST_F(StoredPasskeyTest, RefusesUnusableEntries) {
    const std::string paddedLengthPlusOne = key + "A";  // 4k+1 characters can never be valid base64
    // Appending one zero byte and re-encoding keeps the base64url readable but leaves a byte after
    // the end of the DER key.
    const std::string trailingByte = base64::encodeUrl([&] {
        Bytes der = keyBytes("p256.pkcs8.b64u");
        der.push_back(0);
        return der;
    }());
    const std::string spaced = " " + key;
    const std::string notAKey = base64::encodeUrl(toBytes("not a DER private key at all"));
    const std::string p384 = keyText("p384.pkcs8.b64u");
    const std::string ed25519 = keyText("ed25519.pkcs8.b64u");
    const std::string mismatched = keyText("p256-mismatched-public.pkcs8.b64u");
    // These are the same 16 bytes as kCredentialText, so only the text form differs; the cases
    // below show that only the hyphenated form without braces is accepted.
    const std::string base64urlCredential = base64::encodeUrl(fromHex("0fabf4db4fc9e28984e52b5d08b5f9df"));

    struct Case {
        const char* name;
        std::function<void(Passkey::StoredTexts&)> change;
    };
    const Case cases[] = {
        {"absent rpId", [](auto& t) { t.rpID.reset(); }},
        {"empty rpId", [](auto& t) { t.rpID = ""; }},
        {"absent credentialId", [](auto& t) { t.credentialID.reset(); }},
        {"base64url credentialId", [&](auto& t) { t.credentialID = base64urlCredential; }},
        {"credentialId without hyphens", [](auto& t) { t.credentialID = "0fabf4db4fc9e28984e52b5d08b5f9df"; }},
        {"credentialId with braces", [](auto& t) { t.credentialID = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"; }},
        {"absent keyValue", [](auto& t) { t.keyValue.reset(); }},
        {"empty keyValue", [](auto& t) { t.keyValue = ""; }},
        {"keyValue of length 4k+1", [&](auto& t) { t.keyValue = paddedLengthPlusOne; }},
        {"keyValue with a space", [&](auto& t) { t.keyValue = spaced; }},
        {"keyValue not a key", [&](auto& t) { t.keyValue = notAKey; }},
        {"keyValue with a byte after the key", [&](auto& t) { t.keyValue = trailingByte; }},
        {"keyValue on P-384", [&](auto& t) { t.keyValue = p384; }},
        {"keyValue an Ed25519 key", [&](auto& t) { t.keyValue = ed25519; }},
        {"keyValue whose public key is another key's", [&](auto& t) { t.keyValue = mismatched; }},
    };
    // Each case starts from a fresh copy, so earlier changes don't accumulate.
    for (const auto& c : cases) {
        Passkey::StoredTexts changed = texts;
        c.change(changed);
        EXPECT_FALSE(Passkey::fromStored(changed)) << c.name;
    }
}

// A refused key leaves nothing in OpenSSL's per-thread error queue: the next failure on the
// thread reports its own status, the one it reports on a thread that refused nothing.
TEST_F(StoredPasskeyTest, ARefusedKeyLeavesNoStaleErrorForTheNextFailure) {
    // Returns the status of the CryptoError the decrypt throws, or 0 if nothing is thrown; the
    // assertion below requires a throw.
    const auto aesStatus = [] {
        try {
            (void)crypto::aesCbcCrypt(crypto::AesOperation::decrypt, Bytes(17, 3), Bytes(32, 1), Bytes(16, 2));
        } catch (const CryptoError& error) {
            return error.status();
        }
        return std::int64_t{0};
    };
    std::int64_t fresh = 0;
    // A new thread starts with an empty OpenSSL error queue, so its result is the baseline status.
    std::thread([&] { fresh = aesStatus(); }).join();
    ASSERT_NE(fresh, 0);
    // The three refusals fail in different ways: bytes that aren't a key, a key on another curve,
    // and a key whose public part doesn't match.
    for (const std::string& refused : {base64::encodeUrl(toBytes("not a DER private key at all")),
                                       keyText("p384.pkcs8.b64u"), keyText("p256-mismatched-public.pkcs8.b64u")}) {
        Passkey::StoredTexts changed = texts;
        changed.keyValue = refused;
        ASSERT_FALSE(Passkey::fromStored(changed).has_value());
        EXPECT_EQ(aesStatus(), fresh);
    }
}

TEST_F(StoredPasskeyTest, AcceptsOtherFormsOfAValidKey) {
    // The SEC1 form loads as well and is kept as stored, not re-encoded.
    const std::string sec1 = keyText("p256.sec1.b64u");
    // If the length were a multiple of four, padded would equal sec1 and the padding case would
    // check nothing.
    ASSERT_NE(sec1.size() % 4, 0u) << "the padding case below needs a length off a multiple of four";
    texts.keyValue = sec1;
    const auto fromSec1 = Passkey::fromStored(texts);
    ASSERT_TRUE(fromSec1);
    EXPECT_EQ(toBytes(ByteView(fromSec1->privateKeyDER())), keyBytes("p256.sec1.b64u"));

    // Text that already carries its "=" padding reads the same.
    const std::string padded = sec1 + std::string((4 - sec1.size() % 4) % 4, '=');
    // The '=' count is (4 - n % 4) % 4. For example, n % 4 == 2 appends two '=' and n % 4 == 3
    // appends one.
    texts.keyValue = padded;
    const auto fromPadded = Passkey::fromStored(texts);
    ASSERT_TRUE(fromPadded);
    // Equality covers every field (see EveryFieldTakesPartInEquality), so the padded text must
    // yield exactly the same key bytes.
    EXPECT_EQ(*fromPadded, *fromSec1);

    // Padded text is accepted for the user handle too.
    texts.userHandle = "AQIDBA==";
    EXPECT_EQ(Passkey::fromStored(texts)->userHandle(), fromHex("01020304"));
}

// An empty text survives as an empty value and is written as an empty field, while an absent text
// stays absent and its name is left out of storedFields.
TEST_F(StoredPasskeyTest, OptionalTextsKeepAbsentAndEmptyApart) {
    texts.rpName = "";
    texts.userName.reset();
    texts.userDisplayName = "";
    const auto passkey = Passkey::fromStored(texts);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->rpName(), std::optional<std::string>(""));
    EXPECT_EQ(passkey->userName(), std::nullopt);
    EXPECT_EQ(passkey->userDisplayName(), std::optional<std::string>(""));
    const auto fields = passkey->storedFields();
    EXPECT_EQ(text(fields.at("rpName")), "");
    EXPECT_FALSE(fields.contains("userName"));
    EXPECT_EQ(text(fields.at("userDisplayName")), "");
}

// The texts are unreadable for different reasons: length 4k+1, a character outside the alphabet,
// an inner space, and '=' before the data. None of them refuses the passkey.
TEST_F(StoredPasskeyTest, UnreadableUserHandleIsDroppedButThePasskeyKept) {
    for (const char* handle : {"A", "AB$C", "AQID BA", "=AQI"}) {
        texts.userHandle = handle;
        const auto passkey = Passkey::fromStored(texts);
        ASSERT_TRUE(passkey) << handle;
        EXPECT_EQ(passkey->userHandle(), std::nullopt) << handle;
    }
    texts.userHandle = "";
    // An empty text gives empty bytes, which differs from the nullopt of an absent handle.
    EXPECT_EQ(Passkey::fromStored(texts)->userHandle(), Bytes{});
    texts.userHandle.reset();
    EXPECT_EQ(Passkey::fromStored(texts)->userHandle(), std::nullopt);
    // The characters map to 62, 63 and 60, giving bits 111110 111111 111100. The first 16 bits
    // form FB FF, and the two leftover zero bits are dropped.
    texts.userHandle = "-_8";  // base64url characters: 0xFB 0xFF
    EXPECT_EQ(Passkey::fromStored(texts)->userHandle(), fromHex("fbff"));
}

// A readable counter is an optional sign, then decimal digits, with a value at most 4294967295.
// Anything else reads as 0, and the passkey is still kept.
TEST_F(StoredPasskeyTest, CounterReadsOnlyUnsigned32BitDecimals) {
    struct Case {
        std::optional<std::string_view> text;
        std::uint32_t expected;
    };
    // Leading zeros never make a counter unreadable, however many there are.
    const std::string manyZeros = std::string(60, '0') + "4299";
    // Any number of zeros after a minus sign still reads as zero rather than failing.
    const std::string manyZerosNegative = "-" + std::string(60, '0');
    const Case cases[] = {
        {"7", 7},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {manyZeros, 4299},
        {manyZerosNegative, 0},
        {"0", 0},
        {"4294967295", 4294967295u},
        {"+4294967295", 4294967295u},
        {"-1", 0},
        {"-3", 0},
        {"4294967296", 0},
        {"99999999999999999999", 0},
        {"abc", 0},
        {"", 0},
        {" 7", 0},
        {"7 ", 0},
        {"7a", 0},
        {"+", 0},
        {"-", 0},
        {"+-7", 0},
        {"0x10", 0},
        {"\xD9\xA7", 0},
        {std::nullopt, 0},
    };
    // texts is reused and only counter is overwritten, so every other field stays at its fixture
    // value.
    for (const auto& c : cases) {
        texts.counter = c.text;
        const auto passkey = Passkey::fromStored(texts);
        ASSERT_TRUE(passkey);
        EXPECT_EQ(passkey->counter(), c.expected) << (c.text ? std::string(*c.text) : "(absent)");
    }
}

// Only the exact word "true" counts, in any letter case; surrounding spaces, other words and
// absence all give false.
TEST_F(StoredPasskeyTest, DiscoverableIsTrueOnlyForTrueInAnyCase) {
    struct Case {
        std::optional<std::string_view> text;
        bool expected;
    };
    const Case cases[] = {
        {"true", true},   {"TRUE", true},   {"True", true},   {"tRuE", true}, {"yes", false},        {"1", false},
        {"false", false}, {" true", false}, {"true ", false}, {"", false},    {std::nullopt, false},
    };
    for (const auto& c : cases) {
        texts.discoverable = c.text;
        const auto passkey = Passkey::fromStored(texts);
        ASSERT_TRUE(passkey);
        EXPECT_EQ(passkey->discoverable(), c.expected) << (c.text ? std::string(*c.text) : "(absent)");
    }
}

// A date without a fraction reads with .000. Seven fraction digits are accepted and land on
// millisecond 123. Text without the trailing Z is dropped like other unreadable dates.
TEST_F(StoredPasskeyTest, CreationDateIsReadTolerantlyAndDroppedWhenUnreadable) {
    texts.creationDate = "2024-05-06T07:08:09Z";
    EXPECT_EQ(Passkey::fromStored(texts)->creationDate()->time_since_epoch(), 1714979289000ms);
    texts.creationDate = "2024-05-06T07:08:09.1234567Z";
    EXPECT_EQ(Passkey::fromStored(texts)->creationDate()->time_since_epoch(), 1714979289123ms);
    for (const char* unreadable : {"", "yesterday", "2024-05-06T07:08:09"}) {
        texts.creationDate = unreadable;
        const auto passkey = Passkey::fromStored(texts);
        ASSERT_TRUE(passkey) << unreadable;
        EXPECT_EQ(passkey->creationDate(), std::nullopt) << unreadable;
    }
}

// A copy of the passkey with the fields that `change` changes.
Passkey changed(const Passkey& passkey, const std::function<void(Passkey::Fields&)>& change) {
    // Going through Fields lets tests build passkeys with values create would not produce, such as
    // a short ID or an absent date.
    Passkey::Fields fields = passkey.fields();
    change(fields);
    return Passkey(std::move(fields));
}

// create sets a creation date (ValuesHaveTheirStoredShapes dereferences it), so the date is reset
// here to reach the absent-date path.
Passkey createdWithoutDate() {
    return changed(Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                   [](Passkey::Fields& f) { f.creationDate.reset(); });
}

// With every optional argument absent, nine names are written. Passing empty strings and empty
// bytes adds all four optional names, which makes 13, so empty values are written, not dropped.
TEST(PasskeyStoredFormTest, MinimalPasskeyHasNineKeysAndAFullOneThirteen) {
    const Passkey minimal = Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const auto fields = minimal.storedFields();
    std::set<std::string> names;
    for (const auto& entry : fields) names.insert(entry.first);
    EXPECT_EQ(names, (std::set<std::string>{"credentialId", "keyType", "keyAlgorithm", "keyCurve", "keyValue", "rpId",
                                            "counter", "discoverable", "creationDate"}));

    const Passkey full = Passkey::create("example.com", "", Bytes{}, "", "");
    EXPECT_EQ(full.storedFields().size(), 13u);
    EXPECT_EQ(text(full.storedFields().at("userHandle")), "");
}

TEST(PasskeyStoredFormTest, ValuesHaveTheirStoredShapes) {
    const Passkey passkey =
        changed(Passkey::create("Example.COM", "Example", fromHex("fbff"), "alice", "Alice"), [](Passkey::Fields& f) {
            f.counter = 4294967295u;
            f.discoverable = false;
        });
    const auto fields = passkey.storedFields();
    EXPECT_TRUE(std::regex_match(text(fields.at("credentialId")),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(text(fields.at("keyValue")), std::regex("[A-Za-z0-9_-]+")));
    EXPECT_EQ(base64::decodeUrl(text(fields.at("keyValue"))), toBytes(ByteView(passkey.privateKeyDER())));
    EXPECT_EQ(text(fields.at("userHandle")), "-_8");
    // The relying party ID keeps its letter case when written.
    EXPECT_EQ(text(fields.at("rpId")), "Example.COM");
    EXPECT_EQ(text(fields.at("counter")), "4294967295");
    EXPECT_EQ(text(fields.at("discoverable")), "false");
    EXPECT_EQ(text(fields.at("creationDate")), formatServerDateFractional(*passkey.creationDate()));
}

// The before and after times are floored to milliseconds so they bracket the written date at the
// stored precision. The date is taken when storedFields runs, not when the passkey is created.
TEST(PasskeyStoredFormTest, AbsentCreationDateIsWrittenAsTheCurrentTime) {
    const Passkey passkey = createdWithoutDate();
    const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const auto fields = passkey.storedFields();
    const auto after = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const auto written = parseServerDate(text(fields.at("creationDate")));
    ASSERT_TRUE(written);
    EXPECT_LE(before, *written);
    EXPECT_LE(*written, after);
}

// Only a 16-byte credential ID can be written in the 8-4-4-4-12 form; a 2-byte ID makes
// storedFields throw std::invalid_argument.
TEST(PasskeyStoredFormTest, CredentialIdOtherThan16BytesIsRefused) {
    const Passkey passkey =
        changed(Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                [](Passkey::Fields& f) { f.credentialID = fromHex("0102"); });
    EXPECT_THROW(passkey.storedFields(), std::invalid_argument);
}

// Reads a stored form back through the texts a vault entry would hold.
std::optional<Passkey> readBack(const Passkey::StoredFields& fields) {
    // The views returned by get point into plain, which stays alive until fromStored has returned.
    // A missing name becomes nullopt, just as an absent vault field would.
    std::map<std::string, std::string> plain;
    for (const auto& [name, value] : fields) plain.emplace(name, text(value));
    const auto get = [&](const char* name) -> std::optional<std::string_view> {
        const auto it = plain.find(name);
        if (it == plain.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    return Passkey::fromStored({
        .credentialID = get("credentialId"),
        .keyValue = get("keyValue"),
        .rpID = get("rpId"),
        .rpName = get("rpName"),
        .userHandle = get("userHandle"),
        .userName = get("userName"),
        .userDisplayName = get("userDisplayName"),
        .counter = get("counter"),
        .discoverable = get("discoverable"),
        .creationDate = get("creationDate"),
    });
}

// The three passkeys cover minimal, full, and non-ASCII texts with empty values, and each must
// come back equal with an equal hash.
TEST(PasskeyRoundTripTest, CreatedPasskeysSurviveTheStoredForm) {
    const Passkey passkeys[] = {
        Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        Passkey::create("login.example.org", "Example Org", fromHex("00ff10203040"), "bob", "Bob B."),
        Passkey::create("bücher.example", "", Bytes{}, "", "\xF0\x9F\x94\x91 key"),
    };
    for (const auto& passkey : passkeys) {
        const auto back = readBack(passkey.storedFields());
        ASSERT_TRUE(back) << passkey.rpID();
        EXPECT_EQ(*back, passkey) << passkey.rpID();
        EXPECT_EQ(std::hash<Passkey>{}(*back), std::hash<Passkey>{}(passkey));
    }
}

// The absent date is written as the writing time, so the passkey read back differs from the
// original in creationDate and nowhere else.
TEST(PasskeyRoundTripTest, PasskeyWithoutCreationDateComesBackWithTheWritingTime) {
    const Passkey passkey = createdWithoutDate();
    const auto back = readBack(passkey.storedFields());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->creationDate());
    EXPECT_NE(*back, passkey);
    EXPECT_EQ(*back, changed(passkey, [&](Passkey::Fields& f) { f.creationDate = back->creationDate(); }));
}

// Each case changes one field. Absent and empty rpName are separate cases, and rpID is compared
// with its letter case.
TEST(PasskeyEqualityTest, EveryFieldTakesPartInEquality) {
    const Passkey base = Passkey::create("example.com", "Example", fromHex("01"), "alice", "Alice");
    struct Case {
        const char* name;
        std::function<void(Passkey::Fields&)> change;
    };
    const Case cases[] = {
        {"credentialID", [](Passkey::Fields& p) { p.credentialID[15] ^= 1; }},
        {"privateKeyDER", [](Passkey::Fields& p) { p.privateKeyDER.back() ^= 1; }},
        {"rpID", [](Passkey::Fields& p) { p.rpID = "Example.com"; }},
        {"rpName absent", [](Passkey::Fields& p) { p.rpName.reset(); }},
        {"rpName empty", [](Passkey::Fields& p) { p.rpName = ""; }},
        {"userHandle", [](Passkey::Fields& p) { p.userHandle = fromHex("0100"); }},
        {"userHandle absent", [](Passkey::Fields& p) { p.userHandle.reset(); }},
        {"userName", [](Passkey::Fields& p) { p.userName = "Alice"; }},
        {"userDisplayName absent", [](Passkey::Fields& p) { p.userDisplayName.reset(); }},
        {"counter", [](Passkey::Fields& p) { p.counter = 1; }},
        {"discoverable", [](Passkey::Fields& p) { p.discoverable = false; }},
        {"creationDate absent", [](Passkey::Fields& p) { p.creationDate.reset(); }},
        {"creationDate", [](Passkey::Fields& p) { *p.creationDate += 1ms; }},
    };
    // The set starts with the base hash, so if every change gives a distinct hash it ends with 13
    // cases + 1 = 14 entries.
    std::unordered_set<std::size_t> hashes{std::hash<Passkey>{}(base)};
    for (const auto& c : cases) {
        // A copy with no change must equal base, so any difference found below comes from the
        // case's change and not from changed() itself.
        EXPECT_EQ(changed(base, [](Passkey::Fields&) {}), base);
        const Passkey other = changed(base, c.change);
        EXPECT_NE(other, base) << c.name;
        hashes.insert(std::hash<Passkey>{}(other));
    }
    // Not a guarantee of hashing, but a field left out of the hash would collide here.
    EXPECT_EQ(hashes.size(), std::size(cases) + 1);
}

}  // namespace
