// Encrypted strings as the server hands them over: any text.
//
// Properties:
//  - parsing fails only with the parser's own errors (invalidEncString, unsupportedEncType);
//  - what it accepts writes back to text that parses to an equal value, and that text is
//    its own canonical form;
//  - under the fixed key, decrypt returns only when the MAC is HMAC-SHA256(IV ‖ ciphertext)
//    under the MAC key (type 2), and every failure is a CryptoError of the documented kinds;
//  - the same IV and ciphertext with the right MAC get past the MAC check, and flipping any
//    one bit of IV, ciphertext or MAC then fails with macMismatch, never an AES error;
//  - decryptString returns valid UTF-8 exactly when the plaintext is valid UTF-8.
#include "FixedKeys.hpp"
#include "FuzzSupport.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/text/Base64.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

using davivived::Bytes;
using davivived::ByteView;
using davivived::CryptoError;
using davivived::EncString;
using davivived::SecureBytes;

namespace {

Bytes macMessage(const EncString& value) {
    Bytes message(value.iv());
    message.insert(message.end(), value.ciphertext().begin(), value.ciphertext().end());
    return message;
}

std::string typeTwoText(ByteView iv, ByteView ciphertext, ByteView mac) {
    return "2." + davivived::base64::encode(iv) + "|" + davivived::base64::encode(ciphertext) + "|" +
           davivived::base64::encode(mac);
}

// decrypt and decryptString under the fixed key; the plaintext when decrypt returned.
std::optional<SecureBytes> checkDecryption(const EncString& value) {
    const auto& key = corvanta::testing::cryptoVectorKey();
    const auto expectedMac = davivived::crypto::hmacSha256(key.macKey(), macMessage(value));
    const bool typeTwo = value.type() == EncString::EncType::aesCbc256HmacSha256B64;
    const bool macMatches =
        value.mac() && std::equal(value.mac()->begin(), value.mac()->end(), expectedMac.begin(), expectedMac.end());
    std::optional<SecureBytes> plaintext;
    try {
        plaintext = value.decrypt(key);
    } catch (const CryptoError& error) {
        switch (error.kind()) {
            case CryptoError::Case::macMismatch:
                FUZZ_CHECK(typeTwo && !macMatches);
                break;
            case CryptoError::Case::invalidKeyLength:
                FUZZ_CHECK(!typeTwo || macMatches);
                FUZZ_CHECK(error.expected() == 16 && value.iv().size() != 16);
                break;
            case CryptoError::Case::aesFailed:
                FUZZ_CHECK(!typeTwo || macMatches);
                break;
            default:
                fuzzsupport::fail("decrypt threw an unexpected CryptoError");
        }
        return std::nullopt;
    }
    // Never a plaintext without the right MAC.
    if (typeTwo) FUZZ_CHECK(macMatches);
    FUZZ_CHECK(value.iv().size() == 16);
    FUZZ_CHECK(value.ciphertext().size() % 16 == 0 && !value.ciphertext().empty());
    FUZZ_CHECK(plaintext->size() < value.ciphertext().size());

    try {
        const auto text = value.decryptString(key);
        FUZZ_CHECK(fuzzsupport::isUtf8(std::string_view(text.data(), text.size())));
        FUZZ_CHECK(std::equal(text.begin(), text.end(), plaintext->begin(), plaintext->end(),
                              [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    } catch (const CryptoError& error) {
        FUZZ_CHECK(error.kind() == CryptoError::Case::invalidUtf8Plaintext);
        FUZZ_CHECK(!fuzzsupport::isUtf8(davivived::asText(*plaintext)));
    }
    return plaintext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzsupport::asText(data, size);
    std::optional<EncString> parsed;
    try {
        parsed = EncString::parse(text);
    } catch (const CryptoError& error) {
        FUZZ_CHECK(error.kind() == CryptoError::Case::invalidEncString ||
                   error.kind() == CryptoError::Case::unsupportedEncType);
        return 0;
    }
    const EncString& value = *parsed;
    FUZZ_CHECK(value.mac().has_value() == (value.type() == EncString::EncType::aesCbc256HmacSha256B64));

    // Written back, the value reads the same, and the written text is canonical.
    const std::string written = value.serialized();
    const EncString reread = EncString::parse(written);
    FUZZ_CHECK(reread == value);
    FUZZ_CHECK(reread.serialized() == written);
    // Only the type number may be spelled differently ("+2", "-0", "002"); the pieces keep
    // their length (their text too, unless their base64 had non-zero trailing bits).
    FUZZ_CHECK(written.size() - written.find('.') == text.size() - text.find('.'));

    const auto plaintext = checkDecryption(value);
    if (plaintext) {
        // Encrypting the plaintext again gives a string that decrypts to it.
        const auto again = EncString::encrypt(*plaintext, corvanta::testing::cryptoVectorKey());
        FUZZ_CHECK(EncString::parse(again.serialized()).decrypt(corvanta::testing::cryptoVectorKey()) == *plaintext);
    }

    // The same IV and ciphertext with the right MAC: past the MAC check, then any one
    // flipped bit is caught by the MAC before AES sees the data.
    const auto& key = corvanta::testing::cryptoVectorKey();
    const auto goodMac = davivived::crypto::hmacSha256(key.macKey(), macMessage(value));
    const EncString authentic = EncString::parse(typeTwoText(value.iv(), value.ciphertext(), goodMac));
    const auto authenticPlaintext = checkDecryption(authentic);
    if (value.type() == EncString::EncType::aesCbc256B64 && plaintext) FUZZ_CHECK(authenticPlaintext == plaintext);

    const std::size_t totalBits = (value.iv().size() + value.ciphertext().size() + goodMac.size()) * 8;
    const std::size_t picks[] = {0, totalBits - 1, (size * 2654435761u) % totalBits};
    for (const std::size_t bit : picks) {
        Bytes iv(value.iv());
        Bytes ciphertext(value.ciphertext());
        Bytes mac(goodMac.begin(), goodMac.end());
        std::size_t byte = bit / 8;
        const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
        if (byte < iv.size()) {
            iv[byte] ^= mask;
        } else if ((byte -= iv.size()) < ciphertext.size()) {
            ciphertext[byte] ^= mask;
        } else {
            mac[byte - ciphertext.size()] ^= mask;
        }
        try {
            (void)EncString::parse(typeTwoText(iv, ciphertext, mac)).decrypt(key);
            fuzzsupport::fail("decrypt returned for a flipped bit");
        } catch (const CryptoError& error) {
            FUZZ_CHECK(error.kind() == CryptoError::Case::macMismatch);
        }
    }
    return 0;
}
