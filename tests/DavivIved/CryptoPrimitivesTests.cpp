/*
 * Checks the crypto primitives (HMAC-SHA256, HKDF-Expand, PBKDF2-HMAC-SHA256, AES-CBC, random
 * bytes and CryptoError) against published test vectors and a JSON vector table, and pins down
 * their edge-case behaviour. Vectors are written as hex and turned into bytes with fromHex;
 * results are turned back with toHex so that a failure prints readable hex. Table-driven tests use
 * SCOPED_TRACE so that a failure names the entry. The PBKDF2 table test also runs each entry
 * through OpenSSL's PKCS5_PBKDF2_HMAC, so both derivations must agree on every row.
 */
#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

using namespace davivived;
using namespace davivived::crypto;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;

namespace {

// One HMAC known-answer case, with key and data given as hex text that the test converts with
// fromHex.
struct HmacVector {
    const char* name;
    std::string keyHex;
    // The key strings are built in several ways, but only the final hex text matters; each replace
    // covers the whole string, so the filler character is overwritten.
    std::string dataHex;
    const char* expected;  // may be truncated (RFC 4231 case 5 checks 128 bits)
};

// RFC 4231, HMAC-SHA256.
const std::vector<HmacVector> kRfc4231 = {
    {"case1", std::string(40, 'b').replace(0, 40, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "4869205468657265",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"case2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {"case3", std::string(40, 'a'), std::string(100, 'd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {"case4", "0102030405060708090a0b0c0d0e0f10111213141516171819",
     std::string(100, 'c').replace(0, 100,
                                   [] {
                                       // Builds 100 hex characters, "cd" fifty times, i.e. 50 data
                                       // bytes; because the replace spans all 100 characters, the
                                       // filler 'c' string is fully overwritten.
                                       std::string s;
                                       for (int i = 0; i < 50; ++i) s += "cd";
                                       return s;
                                   }()),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {"case5", std::string(40, '0').replace(0, 40, "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c"),
     "546573742057697468205472756e636174696f6e", "a3b6167473100ee06e0c796c2955552b"},
    {"case6", std::string(262, 'a'),
     "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"case7", std::string(262, 'a'),
     "5468697320697320612074657374207573696e672061206c6172676572207468"
     "616e20626c6f636b2d73697a65206b657920616e642061206c61726765722074"
     "68616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565"
     "647320746f20626520686173686564206265666f7265206265696e6720757365"
     "642062792074686520484d414320616c676f726974686d2e",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
};

}  // namespace

TEST(CryptoPrimitives, HmacSha256MatchesRfc4231) {
    for (const auto& v : kRfc4231) {
        // Tags any failure inside this iteration with the case name, since all seven cases share
        // one test body.
        SCOPED_TRACE(v.name);
        const auto code = hmacSha256(fromHex(v.keyHex), fromHex(v.dataHex));
        const std::string hex = toHex(code);
        // Comparing only a prefix as long as the expected text lets case 5's 32-hex-character
        // (128-bit) value check the start of the 64-character digest, while full-length values
        // still compare in full.
        EXPECT_EQ(hex.substr(0, std::string(v.expected).size()), v.expected);
        // The verifier takes code, message, key in that order, which differs from hmacSha256's
        // key-then-data order; swapping them would make this check fail.
        EXPECT_TRUE(isValidHmacSha256(code, fromHex(v.dataHex), fromHex(v.keyHex)));
    }
}

// A valid code is altered in four ways: one flipped bit, one byte short, one byte long and empty;
// the verifier must reject each, so length is checked and not only a prefix.
TEST(CryptoPrimitives, HmacVerificationRejectsWrongCodesAndLengths) {
    const Bytes key(32, 7);
    const Bytes message = toBytes("message");
    auto code = hmacSha256(key, message);
    Bytes flipped(code.begin(), code.end());
    // Flips the lowest bit of the final byte, so the codes differ only at the very end of the
    // comparison.
    flipped[31] ^= 1;
    EXPECT_FALSE(isValidHmacSha256(flipped, message, key));
    Bytes shorter(code.begin(), code.end() - 1);
    EXPECT_FALSE(isValidHmacSha256(shorter, message, key));
    Bytes longer(code.begin(), code.end());
    longer.push_back(0);
    EXPECT_FALSE(isValidHmacSha256(longer, message, key));
    EXPECT_FALSE(isValidHmacSha256({}, message, key));
}

// Only the expand step is tested: the pseudorandom key is supplied directly, so no extract step
// runs; case 3 has empty info.
TEST(CryptoPrimitives, HkdfExpandMatchesRfc5869) {
    struct Case {
        const char* name;
        const char* prk;
        const char* info;
        std::size_t length;
        const char* okm;
    };
    const Case cases[] = {
        {"case1", "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5", "f0f1f2f3f4f5f6f7f8f9", 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"case2", "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
         "d0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeef"
         "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
         82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
         "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
         "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"case3", "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto okm = hkdfExpand(fromHex(c.prk), fromHex(c.info), c.length);
        EXPECT_EQ(toHex(okm), c.okm);
    }
}

// The first HKDF-Expand block is HMAC(PRK, info followed by a one-byte counter of 1), so a 32-byte
// request must equal one direct HMAC over that input.
TEST(CryptoPrimitives, HkdfExpandOfOneBlockIsOneHmac) {
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto enc = hkdfExpand(key, asBytes("enc"), 32);
    const auto direct = hmacSha256(key, fromHex("656e6301"));
    EXPECT_EQ(toHex(enc), toHex(direct));
    // A different info label must give different output, so each label yields its own subkey.
    EXPECT_NE(toHex(enc), toHex(hkdfExpand(key, asBytes("mac"), 32)));
    EXPECT_THROW(hkdfExpand(key, asBytes("enc"), 0), std::invalid_argument);
    // The length limit is 255 blocks of 32 bytes: 255 * 32 = 8160 is accepted, 8161 and 0 throw
    // invalid_argument.
    EXPECT_THROW(hkdfExpand(key, asBytes("enc"), 8161), std::invalid_argument);
    EXPECT_EQ(hkdfExpand(key, asBytes("enc"), 8160).size(), 8160u);
}

// Two PBKDF2-HMAC-SHA256 vectors with 64-byte output, i.e. two 32-byte blocks; the second runs
// 80000 rounds and is the slow one.
TEST(CryptoPrimitives, Pbkdf2MatchesRfc7914) {
    struct Case {
        const char* password;
        const char* salt;
        std::uint32_t iterations;
        const char* expected;
    };
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Bytes out(64);
        // A return of 0 means success; a non-zero result is a refusal, and ASSERT stops the
        // iteration before the output is compared.
        ASSERT_EQ(pbkdf2Sha256(out, asBytes(c.password), asBytes(c.salt), c.iterations, 64), 0);
        EXPECT_EQ(toHex(out), c.expected);
    }
}

// Empty password and salt are legal inputs, and the password still affects the key; zero rounds is
// refused with a non-zero status.
TEST(CryptoPrimitives, Pbkdf2AcceptsEmptyPasswordAndSalt) {
    Bytes a(32);
    Bytes b(32);
    ASSERT_EQ(pbkdf2Sha256(a, {}, {}, 1, 32), 0);
    ASSERT_EQ(pbkdf2Sha256(b, asBytes("x"), {}, 1, 32), 0);
    EXPECT_NE(a, b);
    EXPECT_NE(pbkdf2Sha256(a, {}, {}, 0, 32), 0);
}

// A table from Python's hashlib (scripts/vectors/pbkdf2_vectors.py) crossing the HMAC
// block and padding edges of password and salt and outputs of one to four blocks; each
// entry is also checked against OpenSSL's own PBKDF2, which the derivation replaced, so
// that stored master keys stay the same.
TEST(CryptoPrimitives, Pbkdf2MatchesHashlibAndOpenSsl) {
    // The JSON file lives with the test data; each entry holds hex password, salt and key plus an
    // integer round count.
    const auto document = boost::json::parse(readDataFile("pbkdf2-vectors.json"));
    const auto& table = document.at("pbkdf2Sha256").as_array();
    // The size floor means a truncated or wrongly read file fails rather than passing with few
    // rows.
    ASSERT_GE(table.size(), 100u);
    for (const auto& entry : table) {
        const Bytes password = fromHex(entry.at("password").as_string());
        const Bytes salt = fromHex(entry.at("salt").as_string());
        // The JSON integer is read as int64 and narrowed to the uint32 that pbkdf2Sha256 takes.
        const auto iterations = static_cast<std::uint32_t>(entry.at("iterations").as_int64());
        const std::string expected(entry.at("key").as_string());
        SCOPED_TRACE(::testing::Message() << "password " << password.size() << " bytes, salt " << salt.size()
                                          << " bytes, " << iterations << " rounds, key " << expected);
        // The output length comes from the expected hex, two characters per byte, so rows can ask
        // for outputs of different lengths.
        Bytes ours(expected.size() / 2);
        ASSERT_EQ(pbkdf2Sha256(ours, password, salt, iterations, ours.size()), 0);
        EXPECT_EQ(toHex(ours), expected);

        Bytes openssl(ours.size());
        // OpenSSL takes int lengths and counts and returns 1 on success, unlike pbkdf2Sha256's 0;
        // the casts hold because table values are small.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                    salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations),
                                    EVP_sha256(), static_cast<int>(openssl.size()), openssl.data()),
                  1);
        EXPECT_EQ(toHex(openssl), expected);
    }
}

// Only the first keyLength bytes are written, the rest of a larger buffer stays; an empty
// key is no error; counts and lengths the derivation cannot take give the non-zero
// status and leave the buffer alone.
TEST(CryptoPrimitives, Pbkdf2WritesOnlyTheAskedLengthAndRefusesBadParameters) {
    // Reference output with the full 64 bytes, used to check that a 20-byte request gives its
    // prefix.
    Bytes full(64);
    ASSERT_EQ(pbkdf2Sha256(full, asBytes("pw"), asBytes("salt"), 3, 64), 0);
    // The 0xAA filler shows that bytes past keyLength are not written.
    Bytes part(64, 0xAA);
    ASSERT_EQ(pbkdf2Sha256(part, asBytes("pw"), asBytes("salt"), 3, 20), 0);
    EXPECT_EQ(toHex(ByteView(part).first(20)), toHex(ByteView(full).first(20)));
    EXPECT_EQ(part[20], 0xAA);
    EXPECT_EQ(part[63], 0xAA);
    Bytes none(4, 0x55);
    // A zero-length request succeeds and leaves every byte of the buffer unchanged.
    EXPECT_EQ(pbkdf2Sha256(none, asBytes("pw"), asBytes("salt"), 3, 0), 0);
    EXPECT_EQ(none, Bytes(4, 0x55));

    // Each row names a parameter set that must return -1 without touching the buffer.
    struct Refused {
        const char* name;
        std::size_t buffer;
        std::uint32_t iterations;
        std::size_t keyLength;
    };
    // 0x80000000 is one above INT32_MAX (2147483647), the largest count that fits a signed 32-bit
    // int.
    const Refused refused[] = {
        {"no rounds", 32, 0, 32},
        {"more rounds than a signed 32-bit count", 32, 0x80000000u, 32},
        {"a buffer shorter than the key", 31, 1, 32},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The 0x11 filler lets the next check prove that a refused call writes nothing.
        Bytes out(c.buffer, 0x11);
        EXPECT_EQ(pbkdf2Sha256(out, asBytes("pw"), asBytes("salt"), c.iterations, c.keyLength), -1);
        EXPECT_EQ(out, Bytes(c.buffer, 0x11));
    }
}

// NIST SP 800-38A CBC-AES256 vectors with a 32-byte key and a 16-byte IV.
TEST(CryptoPrimitives, AesCbcMatchesNistSp80038a) {
    const Bytes key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string expected =
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
    // F.2.5: the four blocks, then the PKCS#7 padding block.
    const auto cipher = aesCbcCrypt(AesOperation::encrypt, plain, key, iv);
    // 64 bytes of plaintext are already block-aligned, so PKCS#7 adds a whole 16-byte block: 64 +
    // 16 = 80.
    ASSERT_EQ(cipher.size(), 80u);
    // The NIST text covers only the four data blocks, so only the first 128 hex characters are
    // compared and the padding block is ignored.
    EXPECT_EQ(toHex(cipher).substr(0, expected.size()), expected);
    // F.2.6: decryption gives the plaintext back.
    const auto decrypted = aesCbcCrypt(AesOperation::decrypt, cipher, key, iv);
    EXPECT_EQ(toHex(decrypted), toHex(plain));
}

// The key is checked before the IV: a 31-byte key with a 15-byte IV reports the key. Only 32-byte
// keys pass, so 16- and 24-byte AES keys are refused; a bad IV also reports invalidKeyLength, with
// 16 expected.
TEST(CryptoPrimitives, AesCbcRefusesWrongKeyAndIvLengths) {
    struct Case {
        std::size_t keySize;
        std::size_t ivSize;
        CryptoError expected;
    };
    const Case cases[] = {
        // clang-format off
        {31, 15, CryptoError::invalidKeyLength(32, 31)},
        {32, 15, CryptoError::invalidKeyLength(16, 15)},
        {16, 16, CryptoError::invalidKeyLength(32, 16)},
        {24, 16, CryptoError::invalidKeyLength(32, 24)},
        {32, 17, CryptoError::invalidKeyLength(16, 17)},
        // clang-format on
    };
    for (const auto& c : cases) {
        try {
            // The 5-byte plaintext is never reached, since the length checks fail first.
            aesCbcCrypt(AesOperation::encrypt, Bytes(5), Bytes(c.keySize), Bytes(c.ivSize));
            // Reached only if no exception was thrown; the catch clause holds the real check.
            ADD_FAILURE() << "no error for key " << c.keySize << " iv " << c.ivSize;
        } catch (const CryptoError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

TEST(CryptoPrimitives, AesCbcSizesAndRoundTrips) {
    const Bytes key(32, 1);
    const Bytes iv(16, 2);
    // Sizes chosen around the block edge: 0 -> 16, 1 and 15 -> 16, 16 -> 32, 17 -> 32, 1000 -> 16
    // * 63 = 1008.
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        Bytes plain(size, 0x5A);
        const auto cipher = aesCbcCrypt(AesOperation::encrypt, plain, key, iv);
        // PKCS#7 always pads, so even an aligned input gains a block: size / 16 + 1 blocks.
        EXPECT_EQ(cipher.size(), 16 * (size / 16 + 1));
        const auto back = aesCbcCrypt(AesOperation::decrypt, cipher, key, iv);
        EXPECT_EQ(Bytes(back.begin(), back.end()), plain);
    }
}

TEST(CryptoPrimitives, AesCbcDecryptionWithBadPaddingFails) {
    const Bytes key(32, 1);
    const Bytes iv(16, 2);
    // A ciphertext that is not a whole number of blocks can never decrypt.
    try {
        // 17 bytes is one byte past a block, so decryption must fail with aesFailed and a non-zero
        // status, not return data.
        aesCbcCrypt(AesOperation::decrypt, Bytes(17, 3), key, iv);
        FAIL();
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Case::aesFailed);
        EXPECT_NE(error.status(), 0);
    }
}

TEST(CryptoPrimitives, RandomBytes) {
    // A zero-byte request gives an empty result rather than an error.
    EXPECT_TRUE(randomBytes(0).empty());
    const Bytes a = randomBytes(16);
    const Bytes b = randomBytes(16);
    EXPECT_EQ(a.size(), 16u);
    // A working generator would make equal 16-byte draws, or equal 64-bit values, vanishingly
    // unlikely, so these checks catch a fixed or unseeded source.
    EXPECT_NE(a, b);
    EXPECT_NE(randomUInt64(), randomUInt64());
}

// Errors compare by both case and payload: the same case with different numbers or strings is
// unequal, and different cases with matching payloads are unequal.
TEST(CryptoError, EqualityFollowsCaseAndPayload) {
    EXPECT_NE(CryptoError::invalidKeyLength(32, 16), CryptoError::invalidKeyLength(32, 15));
    EXPECT_EQ(CryptoError::invalidEncString("x"), CryptoError::invalidEncString("x"));
    EXPECT_NE(CryptoError::invalidEncString("x"), CryptoError::invalidEncString("y"));
    EXPECT_NE(CryptoError::macMismatch(), CryptoError::invalidUtf8Plaintext());
    EXPECT_EQ(CryptoError::macMismatch(), CryptoError::macMismatch());
    EXPECT_NE(CryptoError::unsupportedEncType(1), CryptoError::unsupportedKdf(1));
    // what() gives the case name followed by its labelled arguments in parentheses.
    EXPECT_STREQ(CryptoError::invalidKeyLength(32, 16).what(), "invalidKeyLength(expected: 32, actual: 16)");
}
