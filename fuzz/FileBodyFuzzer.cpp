// The encrypted bodies of an item's files as a download hands them over: any bytes.
//
// Properties, under the fixed key:
//  - decryption returns a plaintext only when the type byte is 2, the ciphertext is whole
//    blocks, and the MAC is HMAC-SHA256(IV ‖ ciphertext) under the MAC key; every failure is
//    a CryptoError of the documented kinds;
//  - taking the body in chunks (of a size the input chooses) gives the same outcome as
//    taking it whole;
//  - with the right MAC put in, the body gets past the MAC check (a plaintext or a padding
//    failure), and flipping any one bit of IV, MAC or ciphertext then fails with
//    macMismatch, never an AES error.
#include "FixedKeys.hpp"
#include "FuzzSupport.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/FileBodyDecryptor.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>

using davivived::Bytes;
using davivived::ByteView;
using davivived::CryptoError;
using davivived::FileBodyDecryptor;

namespace {

constexpr std::size_t kHeader = FileBodyDecryptor::kHeaderSize;

using Outcome = std::variant<Bytes, CryptoError::Case>;

Outcome decryptInChunks(ByteView body, std::size_t chunk) {
    const auto& key = corvanta::testing::cryptoVectorKey();
    try {
        FileBodyDecryptor decryptor(key);
        for (std::size_t at = 0; at < body.size(); at += chunk)
            decryptor.absorb(body.subspan(at, std::min(chunk, body.size() - at)));
        decryptor.verify();
        Bytes plaintext;
        const ByteView ciphertext = body.subspan(kHeader);
        for (std::size_t at = 0; at < ciphertext.size(); at += chunk) {
            const ByteView part = decryptor.decrypt(ciphertext.subspan(at, std::min(chunk, ciphertext.size() - at)));
            plaintext.insert(plaintext.end(), part.begin(), part.end());
        }
        const ByteView tail = decryptor.finish();
        plaintext.insert(plaintext.end(), tail.begin(), tail.end());
        return plaintext;
    } catch (const CryptoError& error) {
        return error.kind();
    }
}

bool macMatches(ByteView body) {
    if (body.size() < kHeader) return false;
    Bytes message(body.begin() + 1, body.begin() + 17);
    message.insert(message.end(), body.begin() + static_cast<std::ptrdiff_t>(kHeader), body.end());
    const auto mac = davivived::crypto::hmacSha256(corvanta::testing::cryptoVectorKey().macKey(), message);
    return std::equal(mac.begin(), mac.end(), body.begin() + 17);
}

void withRightMac(Bytes& body) {
    Bytes message(body.begin() + 1, body.begin() + 17);
    message.insert(message.end(), body.begin() + static_cast<std::ptrdiff_t>(kHeader), body.end());
    const auto mac = davivived::crypto::hmacSha256(corvanta::testing::cryptoVectorKey().macKey(), message);
    std::copy(mac.begin(), mac.end(), body.begin() + 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView body(data, size);
    const std::size_t chunk = size > 0 ? 1 + data[size - 1] % 97 : 1;
    const Outcome whole = decryptInChunks(body, std::max<std::size_t>(size, 1));
    FUZZ_CHECK(decryptInChunks(body, chunk) == whole);
    const bool wellFormed = size >= kHeader + 16 && (size - kHeader) % 16 == 0 && data[0] == 2;
    if (const auto* plaintext = std::get_if<Bytes>(&whole)) {
        FUZZ_CHECK(wellFormed && macMatches(body));
        FUZZ_CHECK(plaintext->size() < size - kHeader);
    } else {
        const auto kind = std::get<CryptoError::Case>(whole);
        FUZZ_CHECK(kind == CryptoError::Case::unsupportedEncType || kind == CryptoError::Case::invalidEncString ||
                   kind == CryptoError::Case::macMismatch || kind == CryptoError::Case::aesFailed);
        if (kind == CryptoError::Case::aesFailed) FUZZ_CHECK(wellFormed && macMatches(body));
    }
    if (!wellFormed) return 0;

    Bytes authentic(body.begin(), body.end());
    withRightMac(authentic);
    const Outcome opened = decryptInChunks(authentic, chunk);
    if (const auto* kind = std::get_if<CryptoError::Case>(&opened)) FUZZ_CHECK(*kind == CryptoError::Case::aesFailed);
    const std::size_t bits = (size - 1) * 8;
    for (const std::size_t bit : {std::size_t{0}, bits - 1, (size * 2654435761U) % bits}) {
        Bytes flipped = authentic;
        flipped[1 + bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
        const Outcome refused = decryptInChunks(flipped, chunk);
        FUZZ_CHECK(std::holds_alternative<CryptoError::Case>(refused) &&
                   std::get<CryptoError::Case>(refused) == CryptoError::Case::macMismatch);
    }
    return 0;
}
