// The software WebAuthn authenticator: new passkeys, authenticator data, the
// "none" attestation object of a registration and assertion signatures.

#include "crypto/CryptoPrimitives.hpp"
#include "crypto/EcdsaP256.hpp"
#include "davivived/auth/Passkey.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Cbor.hpp"

#include <chrono>
#include <stdexcept>

namespace davivived {
namespace {

// Acts as a software WebAuthn authenticator for one passkey. create makes a fresh P-256 key and a
// random credential ID. authenticatorData lays out the rpID hash, the flags and the counter.
// attestationObject extends that data with the credential and its COSE public key under the "none"
// format, and assertion signs the data joined with the client's hash. Neither method changes the
// stored counter.
constexpr std::uint8_t kUserPresent = 0x01;
constexpr std::uint8_t kUserVerified = 0x04;
constexpr std::uint8_t kBackupEligible = 0x08;
constexpr std::uint8_t kBackedUp = 0x10;
constexpr std::uint8_t kAttestedCredentialData = 0x40;
// The flag byte comes right after the 32-byte SHA-256 hash of the rpID.
constexpr std::size_t kFlagsOffset = 32;
constexpr std::size_t kAaguidSize = 16;
constexpr std::size_t kCoordinateSize = 32;

// COSE key parameters of an EC2 key for ES256 on P-256.
constexpr std::int64_t kCoseKeyType = 1;
constexpr std::int64_t kCoseAlgorithm = 3;
constexpr std::int64_t kCoseCurve = -1;
constexpr std::int64_t kCoseX = -2;
constexpr std::int64_t kCoseY = -3;
constexpr std::uint64_t kCoseKeyTypeEc2 = 2;
constexpr std::int64_t kCoseAlgorithmEs256 = -7;
constexpr std::uint64_t kCoseCurveP256 = 1;

// The raw point holds x and then y, 32 bytes each, and becomes an EC2 map for ES256 on P-256.
Bytes coseKey(const crypto::p256::RawPublicKey& raw) {
    const ByteView x(raw.data(), kCoordinateSize);
    const ByteView y(raw.data() + kCoordinateSize, kCoordinateSize);
    return Cbor::map({
        {Cbor::Key::integer(kCoseKeyType), Cbor::unsignedInteger(kCoseKeyTypeEc2)},
        {Cbor::Key::integer(kCoseAlgorithm), Cbor::negative(kCoseAlgorithmEs256)},
        {Cbor::Key::integer(kCoseCurve), Cbor::unsignedInteger(kCoseCurveP256)},
        {Cbor::Key::integer(kCoseX), Cbor::bytes(x)},
        {Cbor::Key::integer(kCoseY), Cbor::bytes(y)},
    });
}

}  // namespace

// Each new passkey starts at counter 0 and is discoverable. Its credential ID is the 16 bytes of a
// random UUID, and its creation time is cut to whole milliseconds.
Passkey Passkey::create(std::string rpID, std::optional<std::string> rpName, std::optional<Bytes> userHandle,
                        std::optional<std::string> userName, std::optional<std::string> userDisplayName) {
    Fields fields;
    fields.privateKeyDER = crypto::p256::generatePrivateKeyDer();
    const Uuid id = Uuid::random();
    fields.credentialID = Bytes(id.bytes.begin(), id.bytes.end());
    fields.rpID = std::move(rpID);
    fields.rpName = std::move(rpName);
    fields.userHandle = std::move(userHandle);
    fields.userName = std::move(userName);
    fields.userDisplayName = std::move(userDisplayName);
    fields.counter = 0;
    fields.discoverable = true;
    fields.creationDate = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return Passkey(std::move(fields));
}

// Gives 37 bytes: 32 of SHA-256 over the rpID, one flag byte, then the counter's low 32 bits, most
// significant first. User present, backup eligible and backed up are always set, so the flags are
// 0x19, or 0x1D with user verification.
Bytes Passkey::authenticatorData(bool userVerified) const {
    const crypto::Sha256Digest rpIdHash = crypto::sha256(asBytes(fields_.rpID));
    Bytes data(rpIdHash.begin(), rpIdHash.end());
    data.reserve(37);
    data.push_back(
        static_cast<std::uint8_t>(kUserPresent | kBackupEligible | kBackedUp | (userVerified ? kUserVerified : 0)));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(fields_.counter >> shift));
    return data;
}

Bytes Passkey::attestationObject() const {
    const Bytes& credentialID = fields_.credentialID;
    // The attested data holds the ID length in two bytes, so a longer ID is refused before
    // anything is built.
    if (credentialID.size() > 0xFFFF) {
        throw std::invalid_argument("a credential ID longer than 65535 bytes does not fit the attested data");
    }
    Bytes data = authenticatorData(true);
    // With the attested-credential flag, the verified flags 0x1D become 0x5D.
    data[kFlagsOffset] |= kAttestedCredentialData;
    // Sixteen zero bytes stand in the AAGUID place, then the ID length big-endian: a 16-byte ID
    // gives 0x00 0x10.
    data.insert(data.end(), kAaguidSize, 0);
    data.push_back(static_cast<std::uint8_t>(credentialID.size() >> 8));
    data.push_back(static_cast<std::uint8_t>(credentialID.size()));
    data.insert(data.end(), credentialID.begin(), credentialID.end());
    const Bytes key = coseKey(crypto::p256::publicKey(fields_.privateKeyDER));
    data.insert(data.end(), key.begin(), key.end());

    return Cbor::map({
        {Cbor::Key::text("fmt"), Cbor::text("none")},
        {Cbor::Key::text("attStmt"), Cbor::map({})},
        {Cbor::Key::text("authData"), Cbor::bytes(data)},
    });
}

// The caller gets the exact bytes that were signed along with the signature. The hash is appended
// at whatever length it arrives.
Passkey::Assertion Passkey::assertion(ByteView clientDataHash, bool userVerified) const {
    Assertion result;
    result.authenticatorData = authenticatorData(userVerified);
    Bytes message = result.authenticatorData;
    message.insert(message.end(), clientDataHash.begin(), clientDataHash.end());
    result.signature = crypto::p256::signSha256(fields_.privateKeyDER, message);
    return result;
}

}  // namespace davivived
