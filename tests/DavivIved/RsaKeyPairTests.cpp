/*
 * Tests the DER containers an RSA key pair is exported in: the length encoding, the
 * SubjectPublicKeyInfo and PKCS#8 PrivateKeyInfo wrappers around PKCS#1 bytes, and key generation.
 * Hand-built layouts check the wrappers on filler bytes, and OpenSSL's own encoders of real keys
 * give byte-for-byte references. The generation tests parse the exports back with OpenSSL, check
 * that both halves belong to one 2048-bit key, check how failures are reported, and let outside
 * tools read the pair.
 */
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/RsaKeyPair.hpp"

#include "ExternalCommand.hpp"
#include "RsaKeyChecks.hpp"
#include "TestData.hpp"
#include "crypto/RsaPrimitives.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::testing::fromHex;
using corvanta::testing::parsePkcs8;
using corvanta::testing::parseSpki;
using corvanta::testing::Pkcs8;
using corvanta::testing::Pkey;
using corvanta::testing::toHex;

namespace {

// Collects the output of one of OpenSSL's i2d_* encoders.
template <typename Encode>
Bytes encodeWith(Encode encode) {
    // With the pointer at null, an i2d_* encoder allocates the output buffer itself and returns
    // its length.
    unsigned char* data = nullptr;
    const int length = encode(&data);
    // A non-positive length or no buffer means the encoder failed; the empty result makes the
    // caller's comparison fail visibly.
    if (length <= 0 || data == nullptr) return {};
    Bytes out(data, data + length);
    // The buffer may hold private key material, so it is wiped before being freed.
    OPENSSL_clear_free(data, static_cast<std::size_t>(length));
    return out;
}

Bytes opensslSpki(EVP_PKEY* key) {
    return encodeWith([key](unsigned char** out) { return i2d_PUBKEY(key, out); });
}

Bytes opensslPkcs8(EVP_PKEY* key) {
    // Converts to OpenSSL's PKCS#8 structure, owned by Pkcs8; empty on failure, as in encodeWith.
    Pkcs8 info(EVP_PKEY2PKCS8(key));
    if (!info) return {};
    return encodeWith([&info](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(info.get(), out); });
}

Bytes prefix(ByteView bytes, std::size_t count) {
    // count must be at most bytes.size(); nothing here checks it.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Filler with a recognisable pattern; the wrappers never look inside what they carry.
Bytes pattern(std::size_t size) {
    Bytes out(size);
    // The value wraps modulo 256; i = 37 gives 262, stored as 6.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

const std::string kAlgorithmHex = "300d06092a864886f70d0101010500";

}  // namespace

TEST(RsaKeyPairDer, AlgorithmIdentifierIsRsaEncryptionWithNullParameters) {
    // The identifier is 15 bytes; every expected layout below reuses this hex.
    EXPECT_EQ(toHex(RsaKeyPair::rsaEncryptionAlgorithmIdentifier), kAlgorithmHex);
}

// DER short form holds lengths up to 127 in one byte; above that, 0x80 plus the count of length
// bytes comes first, then the length in as few big-endian bytes as possible, so 128 becomes 81 80
// and 65536 becomes 83 01 00 00.
TEST(RsaKeyPairDer, LengthFieldUsesShortFormBelow128AndMinimalLongFormAbove) {
    struct Case {
        std::size_t length;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {0, "00"},           {1, "01"},           {127, "7f"},           {128, "8180"},
        {255, "81ff"},       {256, "820100"},     {65535, "82ffff"},     {65536, "83010000"},
        // clang-format on
        {0x01000000, "8401000000"},
        {std::numeric_limits<std::size_t>::max(), "88ffffffffffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(toHex(RsaKeyPair::derLength(c.length)), c.expected);
    }
}

// Trace: the BIT STRING holds 271 bytes (unused-bits byte plus 270), header 03 82 01 0f 00; the
// content is 15 + 5 + 270 = 290 = 0x122, so the outer header is 30 82 01 22 and the total is 4 +
// 290 = 294, with the PKCS#1 bytes starting at 4 + 15 + 5 = 24.
TEST(RsaKeyPairDer, SubjectPublicKeyInfoOfA270BytePublicKeyHasTheDocumentedLayout) {
    const Bytes pkcs1 = pattern(270);
    const Bytes spki = RsaKeyPair::subjectPublicKeyInfo(pkcs1);
    ASSERT_EQ(spki.size(), 294u);
    EXPECT_EQ(toHex(prefix(spki, 24)), "30820122" + kAlgorithmHex + "0382010f00");
    EXPECT_EQ(Bytes(spki.begin() + 24, spki.end()), pkcs1);
}

TEST(RsaKeyPairDer, WrappersAgreeWithTheirOwnLengthFieldsAcrossSizes) {
    // Sizes around each change of the length form, for the BIT STRING, the OCTET STRING
    // and the outer SEQUENCE.
    for (std::size_t size :
         {0u, 1u, 100u, 108u, 109u, 110u, 126u, 127u, 128u, 235u, 236u, 255u, 256u, 1190u, 65535u, 65536u}) {
        // Size 109 makes the SPKI content 127 bytes (outer 7f) and size 110 makes it 128 (outer 81
        // 80).
        SCOPED_TRACE(size);
        const Bytes body = pattern(size);

        const Bytes spki = RsaKeyPair::subjectPublicKeyInfo(body);
        // One more than the payload, for the leading unused-bits byte 0x00.
        const Bytes bitLength = RsaKeyPair::derLength(size + 1);
        const Bytes innerSpki = [&] {
            Bytes b(RsaKeyPair::rsaEncryptionAlgorithmIdentifier.begin(),
                    RsaKeyPair::rsaEncryptionAlgorithmIdentifier.end());
            b.push_back(0x03);
            b.insert(b.end(), bitLength.begin(), bitLength.end());
            b.push_back(0x00);
            b.insert(b.end(), body.begin(), body.end());
            return b;
        }();
        Bytes expectedSpki{0x30};
        const Bytes outerSpki = RsaKeyPair::derLength(innerSpki.size());
        expectedSpki.insert(expectedSpki.end(), outerSpki.begin(), outerSpki.end());
        expectedSpki.insert(expectedSpki.end(), innerSpki.begin(), innerSpki.end());
        EXPECT_EQ(spki, expectedSpki);

        const SecureBytes info = RsaKeyPair::privateKeyInfo(body);
        const Bytes octetLength = RsaKeyPair::derLength(size);
        // Version INTEGER 0 (3 bytes), algorithm identifier (15), OCTET STRING tag (1), its length
        // field, then the payload.
        const std::size_t innerInfo = 3 + 15 + 1 + octetLength.size() + size;
        const Bytes outerInfo = RsaKeyPair::derLength(innerInfo);
        ASSERT_EQ(info.size(), 1 + outerInfo.size() + innerInfo);
        std::size_t at = 0;
        EXPECT_EQ(info[at++], 0x30);
        EXPECT_EQ(Bytes(info.begin() + 1, info.begin() + 1 + static_cast<std::ptrdiff_t>(outerInfo.size())), outerInfo);
        at += outerInfo.size();
        // The 18 bytes after the outer header: version 02 01 00, then the algorithm identifier.
        EXPECT_EQ(toHex(ByteView(info).subspan(at, 18)), "020100" + kAlgorithmHex);
        at += 18;
        EXPECT_EQ(info[at++], 0x04);
        EXPECT_EQ(toHex(ByteView(info).subspan(at, octetLength.size())), toHex(octetLength));
        at += octetLength.size();
        EXPECT_EQ(toHex(ByteView(info).subspan(at)), toHex(body));
    }
}

// Our containers around OpenSSL's own PKCS#1 exports must equal OpenSSL's own
// SubjectPublicKeyInfo and PrivateKeyInfo of the same key, byte for byte. The sizes
// cover a public key short enough for the short length form (512 bits) and the long
// forms of every larger key.
TEST(RsaKeyPairDer, WrappedPkcs1EqualsOpenSslEncodingsOfTheSameKey) {
    for (unsigned int bits : {512u, 1024u, 2048u, 3072u}) {
        SCOPED_TRACE(bits);
        // Real keys of each size; OpenSSL's encodings of the same key are the reference.
        Pkey key(EVP_RSA_gen(bits));
        ASSERT_TRUE(key);
        // For an RSA key, i2d_PublicKey gives the PKCS#1 RSAPublicKey, the form
        // subjectPublicKeyInfo wraps.
        const Bytes pkcs1Public = encodeWith([&key](unsigned char** out) { return i2d_PublicKey(key.get(), out); });
        const Bytes pkcs1Private = encodeWith([&key](unsigned char** out) { return i2d_PrivateKey(key.get(), out); });
        ASSERT_FALSE(pkcs1Public.empty());
        ASSERT_FALSE(pkcs1Private.empty());
        // i2d_PrivateKey gives RSA's traditional form, PKCS#1 RSAPrivateKey: SEQUENCE { INTEGER 0, n, ...}.
        ASSERT_EQ(pkcs1Private[0], 0x30);

        const Bytes spki = RsaKeyPair::subjectPublicKeyInfo(pkcs1Public);
        const SecureBytes pkcs8 = RsaKeyPair::privateKeyInfo(pkcs1Private);
        // Hex comparison so a mismatch shows where the bytes differ.
        EXPECT_EQ(toHex(spki), toHex(opensslSpki(key.get())));
        EXPECT_EQ(toHex(pkcs8), toHex(opensslPkcs8(key.get())));
    }
}

TEST(RsaKeyPairPrimitives, ExportsArePkcs1OfOneFreshKey) {
    // crypto::generateRsaPkcs1 returns bare PKCS#1 encodings, which only the type-specific d2i
    // readers accept.
    const crypto::RsaPkcs1Export exported = crypto::generateRsaPkcs1(2048);
    const unsigned char* publicCursor = exported.publicKey.data();
    Pkey publicKey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &publicCursor, static_cast<long>(exported.publicKey.size())));
    ASSERT_TRUE(publicKey);
    // d2i advances the cursor past what it consumed; reaching the end shows there are no trailing
    // bytes.
    EXPECT_EQ(publicCursor, exported.publicKey.data() + exported.publicKey.size());
    const unsigned char* privateCursor = exported.privateKey.data();
    Pkey privateKey(
        d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &privateCursor, static_cast<long>(exported.privateKey.size())));
    ASSERT_TRUE(privateKey);
    EXPECT_EQ(privateCursor, exported.privateKey.data() + exported.privateKey.size());
    EXPECT_EQ(EVP_PKEY_get_bits(publicKey.get()), 2048);
    // The two exports come from the same key, not from two separate generations.
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), privateKey.get()), 1);
}

TEST(RsaKeyPairPrimitives, KeyCreationFailuresBecomeKeyGenerationFailed) {
    // Below OpenSSL's smallest RSA size: OpenSSL explains the refusal itself.
    try {
        (void)crypto::generateRsaPkcs1(256);
        FAIL() << "a 256-bit RSA key was made";
    } catch (const CryptoError& error) {
        // The reason must be OpenSSL's explanation, not the name of the failing step.
        EXPECT_EQ(error.kind(), CryptoError::Case::keyGenerationFailed);
        EXPECT_FALSE(error.reason().empty());
        EXPECT_NE(error.reason(), "SecKeyCreateRandomKey");
    }
    // A size OpenSSL cannot even be asked for: no OpenSSL error, so the step is named.
    if constexpr (sizeof(std::size_t) > sizeof(unsigned int)) {
        const std::size_t tooLarge = std::size_t{std::numeric_limits<unsigned int>::max()} + 1;
        try {
            (void)crypto::generateRsaPkcs1(tooLarge);
            FAIL() << "an impossible RSA size was accepted";
        } catch (const CryptoError& error) {
            // With no OpenSSL error queued, the error carries the step name instead.
            EXPECT_EQ(error, CryptoError::keyGenerationFailed("SecKeyCreateRandomKey"));
        }
    }
}

class GeneratedRsaKeyPair : public ::testing::Test {
protected:
    // One 2048-bit generation shared by the fixture tests, which only read it.
    static void SetUpTestSuite() { pair_ = std::make_unique<RsaKeyPair>(RsaKeyPair::generate()); }
    static void TearDownTestSuite() { pair_.reset(); }
    static const RsaKeyPair& pair() { return *pair_; }

private:
    static inline std::unique_ptr<RsaKeyPair> pair_;
};

TEST_F(GeneratedRsaKeyPair, PublicKeyIsA2048BitRsaSubjectPublicKeyInfoThatOpenSslReencodesIdentically) {
    Pkey key = parseSpki(pair().publicKeySpkiDer);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
    EXPECT_EQ(toHex(opensslSpki(key.get())), toHex(pair().publicKeySpkiDer));
    // The same outer header as the 270-byte layout test: two length bytes giving 290 bytes of
    // content.
    EXPECT_EQ(toHex(prefix(pair().publicKeySpkiDer, 4)), "30820122");
}

TEST_F(GeneratedRsaKeyPair, PrivateKeyIsPkcs8WhosePublicHalfMatches) {
    Pkey privateKey = parsePkcs8(pair().privateKeyPkcs8Der);
    ASSERT_TRUE(privateKey);
    EXPECT_EQ(EVP_PKEY_get_base_id(privateKey.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(privateKey.get()), 2048);
    // Re-encoding the parsed key must give the exact bytes, so no alternative DER form would pass.
    EXPECT_EQ(toHex(opensslPkcs8(privateKey.get())), toHex(pair().privateKeyPkcs8Der));
    // The public half taken from the private key must equal the exported SubjectPublicKeyInfo.
    EXPECT_EQ(toHex(opensslSpki(privateKey.get())), toHex(pair().publicKeySpkiDer));

    Pkey publicKey = parseSpki(pair().publicKeySpkiDer);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), privateKey.get()), 1);
}

TEST_F(GeneratedRsaKeyPair, EveryGenerationMakesANewKey) {
    const RsaKeyPair other = RsaKeyPair::generate();
    // Both halves must differ from the shared pair's, so generation is not deterministic.
    EXPECT_NE(other.publicKeySpkiDer, pair().publicKeySpkiDer);
    EXPECT_NE(toHex(other.privateKeyPkcs8Der), toHex(pair().privateKeyPkcs8Der));
}

// Outside tools read the key pair: openssl's own command line for the public key, and
// python's `cryptography` for both halves (the private half goes through a pipe, never a file).
TEST_F(GeneratedRsaKeyPair, OutsideToolsAcceptBothHalves) {
    using namespace corvanta::testing;
    TemporaryFolder folder;
    const auto spkiPath = folder / "public.der";
    writeFile(spkiPath, pair().publicKeySpkiDer);

    const PrintedKey printed = printedPublicKey(folder, spkiPath);
    ASSERT_EQ(printed.status, 0);
    EXPECT_NE(printed.text.find("Public-Key: (2048 bit)"), std::string::npos) << printed.text;

    // The private key reaches the checker as hex on standard input; exit status 0 means both
    // halves were accepted and matched.
    EXPECT_EQ(runCommandWithInput(checkRegistrationCommand("keypair", spkiPath), toHex(pair().privateKeyPkcs8Der)), 0);
}
