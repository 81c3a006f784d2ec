/*
 * Wraps the PKCS#1 DER halves of a freshly generated 2048-bit RSA key into standard DER
 * containers: SubjectPublicKeyInfo for the public half and PKCS#8 PrivateKeyInfo for the private
 * one. Each container's length is worked out first. DerWriter then fills a buffer of exactly that
 * size and throws logic_error if the writes overrun it or fall short.
 */
#include "davivived/crypto/RsaKeyPair.hpp"

#include "crypto/RsaPrimitives.hpp"

#include <stdexcept>
#include <utility>

namespace davivived {

namespace {

constexpr std::size_t kKeyBits = 2048;

// Writes a container's bytes into an output sized once up front, so that key
// material is never spread over several allocations.
template <typename Container>
class DerWriter {
public:
    explicit DerWriter(std::size_t size) : out_(size, 0) {}
    DerWriter& byte(std::uint8_t value) {
        if (at_ >= out_.size()) throw std::logic_error("DER writer overflow");
        out_[at_++] = value;
        return *this;
    }
    DerWriter& bytes(ByteView bytes) {
        if (bytes.size() > out_.size() - at_) throw std::logic_error("DER writer overflow");
        for (const std::uint8_t value : bytes) out_[at_++] = value;
        return *this;
    }
    Container finish() && {
        if (at_ != out_.size()) throw std::logic_error("DER writer underflow");
        return std::move(out_);
    }

private:
    Container out_;
    std::size_t at_ = 0;
};

}  // namespace

// A DER length under 0x80 is one byte. Otherwise it is 0x80 ORed with the count of length bytes,
// followed by those bytes big-endian. For 300 (0x012C) the count is 2 and the result is 82 01 2C,
// because the loop fills out[2] = 0x2C and then out[1] = 0x01.
Bytes RsaKeyPair::derLength(std::size_t length) {
    if (length < 0x80) return Bytes{static_cast<std::uint8_t>(length)};
    std::size_t count = 0;
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++count;
    Bytes out(1 + count, 0);
    out[0] = static_cast<std::uint8_t>(0x80 | count);
    std::size_t rest = length;
    for (std::size_t i = count; i >= 1; --i, rest >>= 8) out[i] = static_cast<std::uint8_t>(rest & 0xFF);
    return out;
}

Bytes RsaKeyPair::subjectPublicKeyInfo(ByteView pkcs1PublicKey) {
    // BIT STRING: its length counts the leading "no unused bits" byte.
    const Bytes bitStringLength = derLength(pkcs1PublicKey.size() + 1);
    // The content is the algorithm identifier, the BIT STRING tag, its length bytes, the zero
    // unused-bits byte and the PKCS#1 key; the outer SEQUENCE adds its own tag and length.
    const std::size_t contentLength =
        rsaEncryptionAlgorithmIdentifier.size() + 1 + bitStringLength.size() + 1 + pkcs1PublicKey.size();
    const Bytes sequenceLength = derLength(contentLength);

    DerWriter<Bytes> out(1 + sequenceLength.size() + contentLength);
    out.byte(0x30).bytes(sequenceLength);
    out.bytes(rsaEncryptionAlgorithmIdentifier);
    out.byte(0x03).bytes(bitStringLength).byte(0x00).bytes(pkcs1PublicKey);
    return std::move(out).finish();
}

SecureBytes RsaKeyPair::privateKeyInfo(ByteView pkcs1PrivateKey) {
    static constexpr std::array<std::uint8_t, 3> kVersionZero = {0x02, 0x01, 0x00};
    const Bytes octetStringLength = derLength(pkcs1PrivateKey.size());
    // The content is the version INTEGER 0, the algorithm identifier, then the OCTET STRING tag,
    // its length and the PKCS#1 private key.
    const std::size_t contentLength = kVersionZero.size() + rsaEncryptionAlgorithmIdentifier.size() + 1 +
                                      octetStringLength.size() + pkcs1PrivateKey.size();
    const Bytes sequenceLength = derLength(contentLength);

    // SecureBytes is used here because the result carries the private key.
    DerWriter<SecureBytes> out(1 + sequenceLength.size() + contentLength);
    out.byte(0x30).bytes(sequenceLength);
    out.bytes(kVersionZero);
    out.bytes(rsaEncryptionAlgorithmIdentifier);
    out.byte(0x04).bytes(octetStringLength).bytes(pkcs1PrivateKey);
    return std::move(out).finish();
}

RsaKeyPair RsaKeyPair::generate() {
    const crypto::RsaPkcs1Export exported = crypto::generateRsaPkcs1(kKeyBits);
    return RsaKeyPair{subjectPublicKeyInfo(exported.publicKey), privateKeyInfo(exported.privateKey)};
}

}  // namespace davivived
