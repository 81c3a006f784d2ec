// The one-step decryption of a text must behave exactly as parsing it and decrypting
// the parsed value: the same plaintext, or the same error, for well-formed and damaged
// texts alike, long values (beyond the stack buffer) included.

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace davivived;

namespace {

using Outcome = std::variant<SecureBytes, CryptoError>;

// Parses, refuses any type other than aesCbc256HmacSha256B64 when only authenticated values are
// allowed (the error carries the raw type number), then decrypts. A thrown CryptoError becomes the
// result, so its outcome can be compared with the one-step path.
Outcome twoSteps(const std::string& text, const SymmetricCryptoKey& key, bool authenticatedOnly) {
    try {
        const EncString value = EncString::parse(text);
        if (authenticatedOnly && value.type() != EncString::EncType::aesCbc256HmacSha256B64) {
            throw CryptoError::unsupportedEncType(static_cast<std::int64_t>(value.type()));
        }
        return value.decrypt(key);
    } catch (const CryptoError& error) {
        return error;
    }
}

Outcome oneStep(const std::string& text, const SymmetricCryptoKey& key, bool authenticatedOnly) {
    try {
        // Any CryptoError thrown here is returned the same way as in twoSteps, so both paths yield
        // the same variant.
        return EncString::decryptText(text, key, authenticatedOnly);
    } catch (const CryptoError& error) {
        return error;
    }
}

TEST(EncStringDecryptText, AgreesWithParseThenDecrypt) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    const SymmetricCryptoKey otherKey = SymmetricCryptoKey::random();
    const EncString shortValue = EncString::encrypt(asBytes("p4ssw0rd!"), key);
    // 1500 bytes encrypt to 16·(1500/16 + 1) = 1504 bytes of ciphertext, so the text runs far
    // beyond 512 bytes.
    const EncString longValue = EncString::encrypt(asBytes(std::string(1500, 'n')), key);  // beyond 512 bytes
    const EncString emptyValue = EncString::encrypt(asBytes(""), key);
    // The short value's pieces are reused below to build texts damaged in one place each.
    const std::string iv = base64::encode(shortValue.iv());
    const std::string ciphertext = base64::encode(shortValue.ciphertext());
    const std::string mac = base64::encode(*shortValue.mac());
    const std::string longMac = base64::encode(*longValue.mac());

    const std::vector<std::string> texts = {
        shortValue.serialized(),
        longValue.serialized(),
        emptyValue.serialized(),
        EncString::encrypt(asBytes("under another key"), otherKey).serialized(),  // macMismatch
        "0." + iv + "|" + ciphertext,                                             // unauthenticated
        "0.AAAAAAAAAAAAAAAA|" + ciphertext,                                       // 12-byte IV
        "2.AAAAAAAAAAAAAAAA|" + ciphertext + "|" + mac,                           // MAC first
        "2." + iv + "|" + ciphertext + "|" + longMac,                             // wrong MAC
        "2." + iv + "|" + ciphertext + "|",                                       // empty MAC
        "2.|" + ciphertext + "|",                                                 // empty IV and MAC
        "2." + iv + "|" + ciphertext,                                             // two pieces
        "0." + iv + "|" + ciphertext + "|" + mac,                                 // three pieces
        "2." + iv + "*|" + ciphertext + "|" + mac,                                // IV not base64
        "2." + iv + "|" + ciphertext.substr(1) + "|" + mac,                       // length not 4n
        "2." + iv + "|" + ciphertext + "|" + mac + "\n",                          // MAC not base64
        "2." + iv + "*|" + ciphertext + "|*" + mac,                               // both: IV first
        "2." + iv + "|" + ciphertext + "|" + mac.substr(0, 40) + "====",          // '=' inside
        "1." + iv + "|" + ciphertext,                                             // unsupported type
        "+2." + iv + "|" + ciphertext + "|" + mac,                                // signed type
        "x." + iv,                                                                // missing prefix
        "no dot at all",
        "",
    };
    // Every text is tried both with and without the authenticated-only rule.
    for (const bool authenticatedOnly : {false, true}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + (authenticatedOnly ? " (authenticated only)" : ""));
            const Outcome expected = twoSteps(text, key, authenticatedOnly);
            const Outcome actual = oneStep(text, key, authenticatedOnly);
            // A plaintext on one side and an error on the other stops the case here. The content
            // is compared only when the kinds agree.
            ASSERT_EQ(expected.index(), actual.index());
            if (const auto* plain = std::get_if<SecureBytes>(&expected)) {
                EXPECT_EQ(*plain, std::get<SecureBytes>(actual));
            } else {
                const auto& error = std::get<CryptoError>(expected);
                EXPECT_EQ(error, std::get<CryptoError>(actual))
                    << error.what() << " vs " << std::get<CryptoError>(actual).what();
            }
        }
    }
    // The unauthenticated text is read only when asked for.
    EXPECT_EQ(asText(EncString::decryptText("0." + iv + "|" + ciphertext, key, false)), "p4ssw0rd!");
    // With the authenticated-only rule, the same type-0 text is refused with its type number, 0,
    // instead of being decrypted.
    EXPECT_EQ(std::get<CryptoError>(oneStep("0." + iv + "|" + ciphertext, key, true)),
              CryptoError::unsupportedEncType(0));
}

}  // namespace
