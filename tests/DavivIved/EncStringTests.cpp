/*
 * Tests SymmetricCryptoKey (its length checks, its enc-then-MAC layout, its own copies of the
 * bytes) and EncString (its text form, its parse errors and the order they are found in, and
 * decryption). Decryption covers the MAC being checked before the cipher, type 0 without any MAC,
 * and the UTF-8 check. Keys are built from fixed byte sequences, so every text and error is
 * reproducible. The interoperability tests read vectors from a JSON data file, and also have a
 * Python script verify strings made here.
 */
#include "davivived/crypto/EncString.hpp"

#include "ErrorCapture.hpp"
#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

using namespace davivived;
using corvanta::testing::cryptoErrorOf;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;

namespace {

Bytes sequence(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    // The cast wraps modulo 256. For example, sequence(64, 1) is 1..64 and sequence(64, 101) is
    // 101..164.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

std::string b64(const Bytes& bytes) {
    return base64::encode(bytes);
}

class EncStringTest : public ::testing::Test {
protected:
    // The two keys differ in every byte, so both their encryption and MAC halves differ.
    SymmetricCryptoKey key = SymmetricCryptoKey::fromData(sequence(64, 1));
    SymmetricCryptoKey otherKey = SymmetricCryptoKey::fromData(sequence(64, 101));
};

// Decryption under a wrong encryption key that no MAC stops: the cipher's padding check
// fails, or (rarely) the padding happens to hold and the result is garbage.
void expectGarbageOrAesFailure(const EncString& value, const SymmetricCryptoKey& wrongKey, std::string_view plaintext) {
    try {
        const SecureBytes garbage = value.decrypt(wrongKey);
        // When the padding happens to hold, the garbage must still differ from the true text.
        EXPECT_NE(std::string(asText(garbage)), plaintext);
    } catch (const CryptoError& error) {
        // Any other error kind, such as a MAC mismatch, fails the test.
        EXPECT_EQ(error.kind(), CryptoError::Case::aesFailed);
    }
}

}  // namespace

// ---- SymmetricCryptoKey -------------------------------------------------------------

TEST(SymmetricCryptoKey, ConstructionChecksLengthsEncKeyFirst) {
    struct Case {
        std::size_t enc, mac;
        std::int64_t actual;
    };
    // Both halves must be 32 bytes, and the encryption half is judged first. So 31/31 reports 31,
    // and 16/0 reports 16, not 0. Only a valid encryption half lets the MAC half's length be
    // reported, as in 32/31 → 31 and 32/64 → 64.
    for (const Case c :
         {Case{31, 31, 31}, Case{32, 31, 31}, Case{33, 32, 33}, Case{0, 32, 0}, Case{32, 64, 64}, Case{16, 0, 16}}) {
        SCOPED_TRACE(testing::Message() << c.enc << "/" << c.mac);
        EXPECT_EQ(cryptoErrorOf([&] { SymmetricCryptoKey(Bytes(c.enc), Bytes(c.mac)); }),
                  CryptoError::invalidKeyLength(32, c.actual));
    }
    // fromData takes exactly 64 bytes; one byte short or over is refused with the length found.
    for (const std::size_t size : {0u, 32u, 63u, 65u}) {
        EXPECT_EQ(cryptoErrorOf([&] { SymmetricCryptoKey::fromData(Bytes(size)); }),
                  CryptoError::invalidKeyLength(64, static_cast<std::int64_t>(size)));
    }
}

TEST(SymmetricCryptoKey, StoredFormIsEncKeyThenMacKey) {
    const Bytes enc = sequence(32, 0);
    const Bytes mac = sequence(32, 200);
    const SymmetricCryptoKey key(enc, mac);
    EXPECT_EQ(toBytes(key.encKey()), enc);
    EXPECT_EQ(toBytes(key.macKey()), mac);
    const SecureBytes total = key.totalData();
    Bytes expected = enc;
    expected.insert(expected.end(), mac.begin(), mac.end());
    // totalData is the encryption half followed by the MAC half.
    EXPECT_EQ(Bytes(total.begin(), total.end()), expected);

    const SymmetricCryptoKey restored = SymmetricCryptoKey::fromData(total);
    EXPECT_EQ(restored, key);
    EXPECT_EQ(toBytes(restored.encKey()), enc);
    // Swapping the halves gives a different key, so the order matters to equality.
    EXPECT_FALSE(SymmetricCryptoKey(mac, enc) == key);
}

TEST(SymmetricCryptoKey, KeepsItsOwnCopyOfTheBytes) {
    Bytes data = sequence(64, 7);
    SymmetricCryptoKey key = SymmetricCryptoKey::fromData(data);
    // Overwriting the source leaves the key unchanged.
    data.assign(64, 0);
    EXPECT_EQ(key.encKey()[0], 7);
    // The moved-from key is checked below and still holds all 64 bytes.
    SymmetricCryptoKey moved = std::move(key);
    EXPECT_EQ(moved.totalData().size(), 64u);
    EXPECT_EQ(key.totalData().size(), 64u);  // copies only: the source stays a whole key
}

TEST(SymmetricCryptoKey, RandomKeysDiffer) {
    const auto a = SymmetricCryptoKey::random();
    const auto b = SymmetricCryptoKey::random();
    EXPECT_EQ(a.totalData().size(), 64u);
    EXPECT_EQ(b.totalData().size(), 64u);
    EXPECT_FALSE(a == b);
}

// ---- Writing and reading the text form ---------------------------------------------

TEST_F(EncStringTest, EncryptedValueRoundTripsThroughText) {
    for (const std::string& plaintext : {std::string{}, std::string("x"), std::string(15, 'a'), std::string(16, 'b'),
                                         std::string("pässwörd \xF0\x9F\x94\x91"), std::string(1000, 'z')}) {
        SCOPED_TRACE(plaintext.size());
        const EncString value = EncString::encrypt(asBytes(plaintext), key);
        EXPECT_EQ(value.type(), EncString::EncType::aesCbc256HmacSha256B64);
        EXPECT_EQ(value.iv().size(), 16u);
        // For example, 0 or 15 bytes give 16 bytes of ciphertext, 16 give 32, and 1000 give 1008.
        // A full block still gains a whole block more.
        EXPECT_EQ(value.ciphertext().size(), 16 * (plaintext.size() / 16 + 1));
        ASSERT_TRUE(value.mac().has_value());
        EXPECT_EQ(value.mac()->size(), 32u);

        const std::string text = value.serialized();
        const EncString parsed = EncString::parse(text);
        EXPECT_EQ(parsed, value);
        // Parsing and writing back reproduce the text character for character.
        EXPECT_EQ(parsed.serialized(), text);
        const SecureString decrypted = parsed.decryptString(key);
        EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()), plaintext);
    }
}

TEST_F(EncStringTest, WrittenTextHasTheFixedShape) {
    const std::string text = EncString::encrypt(asBytes("secret"), key).serialized();
    EXPECT_EQ(text.substr(0, 2), "2.");
    ASSERT_EQ(std::count(text.begin(), text.end(), '|'), 2);
    const auto first = text.find('|');
    const auto last = text.rfind('|');
    // base64 of 16 bytes takes 4·⌈16/3⌉ = 24 characters; 32 bytes take 44.
    EXPECT_EQ(first - 2, 24u);               // 16-byte IV
    EXPECT_EQ(text.size() - last - 1, 44u);  // 32-byte MAC
    EXPECT_EQ(text.find_first_of(" \n\r\t"), std::string::npos);
}

TEST_F(EncStringTest, EveryEncryptionHasItsOwnIv) {
    const auto a = EncString::encrypt(asBytes("same"), key);
    const auto b = EncString::encrypt(asBytes("same"), key);
    // The IV differs each time, so the same plaintext under the same key gives different texts.
    EXPECT_NE(a.iv(), b.iv());
    EXPECT_NE(a.serialized(), b.serialized());
    EXPECT_FALSE(a == b);
}

TEST(EncStringParse, MalformedTextFailsWithItsOwnReason) {
    const std::string iv = b64(sequence(16, 0));
    const std::string ct = b64(sequence(32, 50));
    const std::string mac = b64(sequence(32, 90));
    struct Case {
        std::string text;
        CryptoError error;
    };
    // The checks run in this order: the prefix must be a signed number that fits in 64 bits and
    // ends at the first dot, the type must be known, the number of bar-separated parts must fit
    // the type (3 for type 2, 2 for type 0), IV and ciphertext must be valid base64, and the MAC
    // must be valid base64. So "1." fails on its type before any count, and 99999999999999999999
    // is a missing prefix. 9223372036854775807 is a known-number error.
    const std::vector<Case> cases = {
        {"no dot at all", CryptoError::invalidEncString("missing type prefix")},
        {"", CryptoError::invalidEncString("missing type prefix")},
        {"." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {"a." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {" 2." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {"2 ." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {"+." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {"+-2." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {"0x2." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("missing type prefix")},
        {"99999999999999999999." + iv + "|" + ct, CryptoError::invalidEncString("missing type prefix")},
        {"1." + iv + "|" + ct + "|" + mac, CryptoError::unsupportedEncType(1)},
        {"1.", CryptoError::unsupportedEncType(1)},
        {"-2." + iv + "|" + ct + "|" + mac, CryptoError::unsupportedEncType(-2)},
        {"6." + iv + "|" + ct, CryptoError::unsupportedEncType(6)},
        {"9223372036854775807.x", CryptoError::unsupportedEncType(9223372036854775807)},
        {"-9223372036854775808.x", CryptoError::unsupportedEncType(INT64_MIN)},
        {"2." + iv + "|" + ct, CryptoError::invalidEncString("expected 3 parts, got 2")},
        {"2." + iv + "|" + ct + "|" + mac + "|", CryptoError::invalidEncString("expected 3 parts, got 4")},
        {"2.", CryptoError::invalidEncString("expected 3 parts, got 1")},
        {"0." + iv + "|" + ct + "|" + mac, CryptoError::invalidEncString("expected 2 parts, got 3")},
        {"0.", CryptoError::invalidEncString("expected 2 parts, got 1")},
        {"0.||||", CryptoError::invalidEncString("expected 2 parts, got 5")},
        // IV and ciphertext are judged before the MAC.
        {"2.*" + iv.substr(1) + "|" + ct + "|*" + mac.substr(1), CryptoError::invalidEncString("invalid base64")},
        {"2." + iv + "|" + ct + "*|" + mac, CryptoError::invalidEncString("invalid base64")},
        {"0." + iv + "|" + ct + "\n", CryptoError::invalidEncString("invalid base64")},
        {"0." + iv.substr(1) + "|" + ct, CryptoError::invalidEncString("invalid base64")},
        {"2." + iv + "|" + ct + "|*" + mac.substr(1), CryptoError::invalidEncString("invalid base64 mac")},
        {"2." + iv + "|" + ct + "|" + mac + "\n", CryptoError::invalidEncString("invalid base64 mac")},
        {"2." + iv + "|" + ct + "|" + mac.substr(0, 43), CryptoError::invalidEncString("invalid base64 mac")},
        {"2." + iv + "|" + ct + "|" + mac + "=", CryptoError::invalidEncString("invalid base64 mac")},
    };
    // cryptoErrorOf yields the CryptoError the parse throws, and each must equal its case's error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(c.text); }), c.error);
    }
}

TEST(EncStringParse, SignedTypeNumbersAndUncheckedLengths) {
    const std::string iv = b64(sequence(16, 0));
    const std::string ct = b64(sequence(32, 50));
    const std::string mac = b64(sequence(32, 90));

    // A leading '+' is accepted, but the written form drops it.
    const auto plus = EncString::parse("+2." + iv + "|" + ct + "|" + mac);
    EXPECT_EQ(plus.type(), EncString::EncType::aesCbc256HmacSha256B64);
    EXPECT_EQ(plus.serialized(), "2." + iv + "|" + ct + "|" + mac);

    // "-0" reads as type 0, and a type-0 value has no MAC at all.
    const auto minusZero = EncString::parse("-0." + iv + "|" + ct);
    EXPECT_EQ(minusZero.type(), EncString::EncType::aesCbc256B64);
    EXPECT_FALSE(minusZero.mac().has_value());
    EXPECT_EQ(minusZero.serialized(), "0." + iv + "|" + ct);
    // Leading zeros are accepted and give the same value as "+2".
    EXPECT_EQ(EncString::parse("002." + iv + "|" + ct + "|" + mac), plus);

    // Lengths are judged at decryption, not while parsing.
    const auto empty = EncString::parse("2.|" + ct + "|");
    EXPECT_TRUE(empty.iv().empty());
    ASSERT_TRUE(empty.mac().has_value());
    // An empty third part still counts as a MAC that is present but empty, unlike type 0, which
    // has none.
    EXPECT_TRUE(empty.mac()->empty());
    EXPECT_EQ(empty.ciphertext(), sequence(32, 50));
    const auto allEmpty = EncString::parse("0.|");
    // "0.|" has two parts, both empty.
    EXPECT_TRUE(allEmpty.iv().empty() && allEmpty.ciphertext().empty());

    // Type 0 and type 2 with the same pieces are different values.
    EXPECT_FALSE(EncString::parse("0." + iv + "|" + ct) == EncString::parse("2." + iv + "|" + ct + "|" + mac));
}

// The type prefix is read at sight for "2." and "0." and by number otherwise, and the
// rest is cut at its bars: every shape must read as the plain rules say, pieces and all.
TEST(EncStringParse, PrefixesAndBarsInEveryShape) {
    struct Case {
        std::string text;
        std::variant<std::string, CryptoError> outcome;  // the value written back, or the error
    };
    const CryptoError missingPrefix = CryptoError::invalidEncString("missing type prefix");
    // Builds the part-count error, for example parts(3, 2) is "expected 3 parts, got 2".
    const auto parts = [](int expected, int got) {
        return CryptoError::invalidEncString("expected " + std::to_string(expected) + " parts, got " +
                                             std::to_string(got));
    };
    // "20" and "22" show that "2." is taken at sight only when the dot follows directly.
    // "9223372036854775808" and "-9223372036854775809" lie one past the 64-bit range, so they are
    // a missing prefix. "2.|" has a single bar and so 2 parts.
    const std::vector<Case> cases = {
        {"2.||", "2.||"},
        {"2.AA==|AAE=|AAEC", "2.AA==|AAE=|AAEC"},
        {"2.|AAE=|AAEC", "2.|AAE=|AAEC"},
        {"2.AA==||AAEC", "2.AA==||AAEC"},
        {"2.AA==|AAE=|", "2.AA==|AAE=|"},
        {"0.|", "0.|"},
        {"0.AA==|", "0.AA==|"},
        {"0.|AAE=", "0.|AAE="},
        {"02.||", "2.||"},
        {"00.|", "0.|"},
        {"+0.|", "0.|"},
        {"-2.||", CryptoError::unsupportedEncType(-2)},
        {"-02.||", CryptoError::unsupportedEncType(-2)},
        {"20.||", CryptoError::unsupportedEncType(20)},
        {"22.||", CryptoError::unsupportedEncType(22)},
        {"1.|", CryptoError::unsupportedEncType(1)},
        {"2", missingPrefix},
        {"0", missingPrefix},
        {"2|.||", missingPrefix},
        {".2.||", missingPrefix},
        {"--2.||", missingPrefix},
        {"9223372036854775808.|", missingPrefix},
        {"-9223372036854775809.|", missingPrefix},
        {"2.", parts(3, 1)},
        {"2.|", parts(3, 2)},
        {"2.AA==|AAE=", parts(3, 2)},
        {"2.|||", parts(3, 4)},
        {"2.AA==|AAE=|AAEC|", parts(3, 4)},
        {"2.AA==|AAE=|AA|EC|", parts(3, 5)},
        {"0.", parts(2, 1)},
        {"0.AA==", parts(2, 1)},
        {"0.||", parts(2, 3)},
        {"0.AA==|AAE=|", parts(2, 3)},
        // The first "." ends the prefix; later dots belong to the pieces.
        {"2.2.||", CryptoError::invalidEncString("invalid base64")},
        {"2..|.|", CryptoError::invalidEncString("invalid base64")},
        {"2.AA==|AAE=|.", CryptoError::invalidEncString("invalid base64 mac")},
    };
    // Readable texts are compared through their written form, so a text differing only in its
    // prefix, like "02.||", must come back as "2.||".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (const auto* written = std::get_if<std::string>(&c.outcome)) {
            EXPECT_EQ(EncString::parse(c.text).serialized(), *written);
        } else {
            EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(c.text); }), std::get<CryptoError>(c.outcome));
        }
    }
}

TEST(EncStringParse, EncTypeRawValues) {
    EXPECT_EQ(EncString::encTypeFromRawValue(0), EncString::EncType::aesCbc256B64);
    EXPECT_EQ(EncString::encTypeFromRawValue(2), EncString::EncType::aesCbc256HmacSha256B64);
    // Only 0 and 2 are mapped; every other number, negative or large, has no type.
    for (const std::int64_t other : {-1, 1, 3, 4, 6, 256})
        EXPECT_EQ(EncString::encTypeFromRawValue(other), std::nullopt);
}

// ---- Decryption ----------------------------------------------------------------------

TEST_F(EncStringTest, AnyChangedBitIsAMacMismatchNeverAnAesError) {
    const EncString original = EncString::encrypt(asBytes("a secret worth protecting"), key);
    const Bytes iv = original.iv();
    const Bytes ct = original.ciphertext();
    const Bytes mac = *original.mac();
    // Rebuilds a type-2 text from the raw pieces after one of them is changed.
    auto text = [](const Bytes& i, const Bytes& c, const Bytes& m) {
        return "2." + b64(i) + "|" + b64(c) + "|" + b64(m);
    };

    // Every 7th of the IV's 128 bits, every 5th bit of the ciphertext and every 3rd of the MAC's
    // 256 bits are flipped. Each change must be caught by the MAC and never reach the cipher's
    // padding check.
    for (std::size_t bit = 0; bit < 8 * 16; bit += 7) {
        Bytes changed = iv;
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(text(changed, ct, mac)).decrypt(key); }),
                  CryptoError::macMismatch());
    }
    for (std::size_t bit = 0; bit < 8 * ct.size(); bit += 5) {
        Bytes changed = ct;
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(text(iv, changed, mac)).decrypt(key); }),
                  CryptoError::macMismatch());
    }
    for (std::size_t bit = 0; bit < 8 * 32; bit += 3) {
        Bytes changed = mac;
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(text(iv, ct, changed)).decrypt(key); }),
                  CryptoError::macMismatch());
    }
    // Truncated or lengthened pieces, and a key whose MAC half differs.
    const Bytes shortCt(ct.begin(), ct.end() - 16);
    EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(text(iv, shortCt, mac)).decrypt(key); }),
              CryptoError::macMismatch());
    const Bytes shortMac(mac.begin(), mac.end() - 1);
    EXPECT_EQ(cryptoErrorOf([&] { EncString::parse(text(iv, ct, shortMac)).decrypt(key); }),
              CryptoError::macMismatch());
    // otherKey's MAC half differs, so authentication fails before decryption.
    EXPECT_EQ(cryptoErrorOf([&] { original.decrypt(otherKey); }), CryptoError::macMismatch());
    // Only the encryption half is wrong here.
    const SymmetricCryptoKey sameMacOtherEnc(otherKey.encKey(), key.macKey());
    // Same MAC key: authentication passes and the wrong encryption key gives garbage or a padding error.
    expectGarbageOrAesFailure(original, sameMacOtherEnc, "a secret worth protecting");
}

TEST_F(EncStringTest, EmptyIvAndMacParseButFailAuthentication) {
    const std::string ct = b64(sequence(32, 50));
    const auto value = EncString::parse("2.|" + ct + "|");
    // The MAC check comes first, so the empty IV is never judged on its length.
    EXPECT_EQ(cryptoErrorOf([&] { value.decrypt(key); }), CryptoError::macMismatch());
}

TEST_F(EncStringTest, AuthenticatedButMalformedIvReachesTheCipherCheck) {
    // A correct MAC over a 12-byte IV: authentication passes, then the IV length is refused.
    const Bytes iv = sequence(12, 0);
    const Bytes ct = sequence(32, 50);
    Bytes message = iv;
    message.insert(message.end(), ct.begin(), ct.end());
    // The MAC is computed over IV then ciphertext with the key's own MAC half, so authentication
    // passes.
    const auto code = crypto::hmacSha256(key.macKey(), message);
    const auto value = EncString::parse("2." + b64(iv) + "|" + b64(ct) + "|" + b64(Bytes(code.begin(), code.end())));
    // The cipher then refuses the 12-byte IV, reporting the expected length 16 and the actual 12.
    EXPECT_EQ(cryptoErrorOf([&] { value.decrypt(key); }), CryptoError::invalidKeyLength(16, 12));
}

TEST_F(EncStringTest, TypeZeroIsDecryptedWithoutAnyMac) {
    const Bytes iv = sequence(16, 3);
    // Encrypted directly with the cipher, without any MAC, as a type-0 value carries none.
    const SecureBytes ct = crypto::aesCbcCrypt(crypto::AesOperation::encrypt, asBytes("legacy"), key.encKey(), iv);
    const auto value = EncString::parse("0." + b64(iv) + "|" + base64::encode(ct));
    EXPECT_FALSE(value.mac().has_value());
    EXPECT_EQ(value.decryptString(key), SecureString("legacy"));
    // The MAC key plays no part.
    EXPECT_EQ(value.decryptString(SymmetricCryptoKey(key.encKey(), otherKey.macKey())), SecureString("legacy"));

    // The IV length is still checked for type 0.
    const auto shortIv = EncString::parse("0." + b64(sequence(12, 0)) + "|" + base64::encode(ct));
    EXPECT_EQ(cryptoErrorOf([&] { shortIv.decrypt(key); }), CryptoError::invalidKeyLength(16, 12));
    // Unauthenticated: a wrong key ends in the cipher's padding error (or, rarely, garbage).
    expectGarbageOrAesFailure(value, otherKey, "legacy");
}

TEST_F(EncStringTest, DecryptStringRefusesBytesThatAreNotUtf8) {
    // A lone 0xFF, a lead byte with its continuation missing, an encoded surrogate and an overlong
    // form: none is valid UTF-8.
    for (const Bytes& plaintext : {Bytes{0xFF}, Bytes{'a', 0xC3}, Bytes{0xED, 0xA0, 0x80}, Bytes{0xC0, 0xAF}}) {
        const auto value = EncString::encrypt(plaintext, key);
        EXPECT_EQ(cryptoErrorOf([&] { value.decryptString(key); }), CryptoError::invalidUtf8Plaintext());
        // decrypt still returns the same bytes, since only decryptString requires UTF-8.
        const SecureBytes raw = value.decrypt(key);
        EXPECT_EQ(Bytes(raw.begin(), raw.end()), plaintext);
    }
    // Text comes back unchanged: no trimming.
    const auto padded = EncString::encrypt(asBytes("  spaced\n"), key);
    EXPECT_EQ(padded.decryptString(key), SecureString("  spaced\n"));
}

// ---- Interoperability with an independent implementation ------------------------------

// Strings made by Python's cryptography package (scripts/vectors/crypto_vectors.py).
TEST(EncStringInterop, DecryptsStringsMadeElsewhere) {
    const auto document = boost::json::parse(readDataFile("crypto-vectors.json"));
    const SymmetricCryptoKey key = SymmetricCryptoKey::fromData(fromHex(document.at("symmetricKey").as_string()));
    const auto& typeTwo = document.at("encStrings").as_array();
    ASSERT_FALSE(typeTwo.empty());
    for (const auto& entry : typeTwo) {
        const std::string text(entry.at("encString").as_string());
        SCOPED_TRACE(text);
        // An entry can carry its own key; otherwise the document's shared key is used.
        const auto* ownKey = entry.as_object().if_contains("key");
        const SymmetricCryptoKey useKey = ownKey ? SymmetricCryptoKey::fromData(fromHex(ownKey->as_string())) : key;
        const EncString value = EncString::parse(text);
        EXPECT_EQ(value.type(), EncString::EncType::aesCbc256HmacSha256B64);
        // Texts made elsewhere must be written back unchanged.
        EXPECT_EQ(value.serialized(), text);
        // Plaintexts are compared as hex, as the vectors store them.
        EXPECT_EQ(toHex(value.decrypt(useKey)), std::string(entry.at("plaintext").as_string()));
    }
    for (const auto& entry : document.at("type0EncStrings").as_array()) {
        const EncString value = EncString::parse(entry.at("encString").as_string());
        EXPECT_FALSE(value.mac().has_value());
        // Type-0 entries are decrypted with the shared key and carry no MAC.
        EXPECT_EQ(toHex(value.decrypt(key)), std::string(entry.at("plaintext").as_string()));
    }
}

// The stretched key of the first master-key vector opens a user key wrapped by Python,
// as unlocking opens the protected user key.
TEST(EncStringInterop, OpensAProtectedUserKeyMadeElsewhere) {
    const auto document = boost::json::parse(readDataFile("crypto-vectors.json"));
    // The last type-2 entry and the first master-key vector are the pair this test relies on.
    const auto& wrapped = document.at("encStrings").as_array().back();
    const auto& vector = document.at("masterKeys").as_array().front();
    // The stretched key's two hex halves, joined as fromData expects: encryption key, then MAC
    // key.
    const Bytes stretched = fromHex(std::string(vector.at("stretchedEncKey").as_string()) +
                                    std::string(vector.at("stretchedMacKey").as_string()));
    // The wrapped string must have been made under exactly this stretched key.
    ASSERT_EQ(toHex(stretched), std::string(wrapped.at("key").as_string()));
    const SecureBytes userKey =
        EncString::parse(wrapped.at("encString").as_string()).decrypt(SymmetricCryptoKey::fromData(stretched));
    // The decrypted user key must equal the document's symmetric key.
    EXPECT_EQ(SymmetricCryptoKey::fromData(userKey),
              SymmetricCryptoKey::fromData(fromHex(document.at("symmetricKey").as_string())));
}

// Strings made here are checked by Python: MAC verified, then decrypted and unpadded.
TEST(EncStringInterop, StringsMadeHereDecryptElsewhere) {
    const std::filesystem::path python = "/usr/bin/python3";
    // Without this interpreter the test is skipped, not failed.
    if (!std::filesystem::exists(python)) GTEST_SKIP() << "no /usr/bin/python3";
    const std::filesystem::path script =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "scripts" / "vectors" / "crypto_vectors.py";

    boost::json::array entries;
    // Empty, short, exactly one block, multi-byte UTF-8 longer than a block, and the 100 bytes
    // 0..99.
    const std::vector<Bytes> plaintexts = {Bytes{}, toBytes("hunter2"), toBytes(std::string(16, 'x')),
                                           toBytes("Gr\xC3\xBC\xC3\x9F"
                                                   "e \xF0\x9F\x8C\x8D and more than one block"),
                                           sequence(100, 0)};
    for (const Bytes& plaintext : plaintexts) {
        // Each plaintext gets its own random key, written into its entry.
        const SymmetricCryptoKey key = SymmetricCryptoKey::random();
        entries.push_back(boost::json::object{
            {"key", toHex(key.totalData())},
            {"encString", EncString::encrypt(plaintext, key).serialized()},
            {"plaintext", toHex(plaintext)},
        });
    }
    // A damaged string must be refused there too, or the check proves nothing.
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    std::string damaged = EncString::encrypt(asBytes("damaged"), key).serialized();
    // Index 5 lies inside the IV's base64, right after "2.". Swapping between 'A' and 'B' always
    // changes it, so the MAC no longer matches.
    damaged[5] = damaged[5] == 'A' ? 'B' : 'A';

    const auto directory = std::filesystem::temp_directory_path();
    const auto good = directory / ("encstring-interop-" + toHex(crypto::randomBytes(8)) + ".json");
    // Random names keep separate runs from sharing a file.
    const auto bad = directory / ("encstring-interop-" + toHex(crypto::randomBytes(8)) + ".json");
    auto write = [](const std::filesystem::path& path, const boost::json::array& content) {
        std::ofstream(path) << boost::json::serialize(content);
    };
    write(good, entries);
    write(bad, boost::json::array{boost::json::object{
                   {"key", toHex(key.totalData())}, {"encString", damaged}, {"plaintext", toHex(toBytes("damaged"))}}});

    auto run = [&](const std::filesystem::path& input, bool quiet) {
        // Only the refused string's error output is silenced.
        const std::string command = python.string() + " '" + script.string() + "' verify '" + input.string() + "'" +
                                    (quiet ? " 2>/dev/null" : "");
        const int status = std::system(command.c_str());
        // A run that did not exit normally counts as -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const int goodStatus = run(good, false);
    const int badStatus = run(bad, true);
    // The files are removed before any skip or assertion can end the test.
    std::filesystem::remove(good);
    std::filesystem::remove(bad);
    // The good run's status 77 is read as the Python package being absent.
    if (goodStatus == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    EXPECT_EQ(goodStatus, 0);
    // The damaged string must be refused with status 1.
    EXPECT_EQ(badStatus, 1);
}
