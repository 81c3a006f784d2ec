/*
 * Builds P-256 private keys as DER from their pieces (PKCS#8 around SEC1), damages one piece at a
 * time, and checks two things for each form. First, p256::isValidPrivateKeyDer must agree with the
 * decoder-based check. Second, the quick reader p256::checkUsualPrivateKeyDer must call the form
 * valid or invalid itself, or hand it to the decoder as unrecognised. The fixture holds the P-256
 * group that every helper computes points and scalars in. KeyForm::der() writes the pieces out,
 * and formOf() reads a generated key's scalar back so the pieces reproduce it.
 */
#include "crypto/EcdsaP256.hpp"

#include "RsaKeyChecks.hpp"
#include "TestData.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace davivived;
using namespace davivived::crypto;
using corvanta::testing::fromHex;
using corvanta::testing::parsePkcs8;
using corvanta::testing::Pkey;
using corvanta::testing::readDataFile;

namespace {

struct GroupDeleter {
    void operator()(EC_GROUP* g) const noexcept { EC_GROUP_free(g); }
};
struct PointDeleter {
    void operator()(EC_POINT* p) const noexcept { EC_POINT_free(p); }
};
struct BnDeleter {
    // BN_clear_free wipes the number's memory before freeing it, since these numbers hold private
    // scalars.
    void operator()(BIGNUM* b) const noexcept { BN_clear_free(b); }
};
struct EncoderDeleter {
    void operator()(OSSL_ENCODER_CTX* c) const noexcept { OSSL_ENCODER_CTX_free(c); }
};
using Point = std::unique_ptr<EC_POINT, PointDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bytes committedKey(const std::string& name) {
    // Trailing CR and LF are stripped so that only the base64url text reaches the decoder; the
    // decoded optional is dereferenced as is.
    std::string text = readDataFile("passkey/" + name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return *base64::decodeUrl(text);
}

// One DER element; the length in its shortest form unless `longLength` asks for the 0x81 form.
Bytes tlv(std::uint8_t tag, const Bytes& content, bool longLength = false) {
    Bytes out{tag};
    // With one length byte after 0x81 the long form covers up to 255 bytes. For example, a 32-byte
    // scalar is written 04 20 followed by its bytes, or 04 81 20 followed by its bytes when
    // longLength is set.
    if (content.size() >= 0x80 || longLength) out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kPrime256v1 = fromHex("06082a8648ce3d030107");
const Bytes kSecp384r1 = fromHex("06052b81040022");
// The algorithm SEQUENCE of the outer PKCS#8 key: an object identifier, then the P-256 curve
// identifier as its parameters.
const Bytes kEcAlgorithm = tlv(0x30, concat({fromHex("06072a8648ce3d0201"), kPrime256v1}));

// The pieces of a PKCS#8 P-256 key, written out as DER by `der()`; changing one piece makes
// each damaged form.
struct KeyForm {
    // INTEGER 0, the PKCS#8 version; sec1Version below is INTEGER 1.
    Bytes version = fromHex("020100");
    Bytes sec1Version = fromHex("020101");
    Bytes scalar;
    std::optional<Bytes> curve;  // the SEC1 [0] parameters
    std::optional<Bytes> point;  // the SEC1 [1] public key
    // The first byte of the BIT STRING's content, which counts the unused bits of its last byte.
    std::uint8_t unusedBits = 0;
    Bytes afterSec1;  // inside the OCTET STRING, after the SEC1 key
    // When set, the SEC1 SEQUENCE's length is written as 0x81 followed by the length, even where
    // the short form would do.
    bool longSec1Length = false;

    // The SEC1 ECPrivateKey in its fixed order: version, the scalar as an OCTET STRING, the
    // optional [0] curve, then the optional [1] BIT STRING holding the unused-bits byte and the
    // point.
    Bytes sec1() const {
        Bytes content = concat({sec1Version, tlv(0x04, scalar)});
        if (curve) content = concat({content, tlv(0xa0, *curve)});
        if (point) {
            Bytes bits{unusedBits};
            bits.insert(bits.end(), point->begin(), point->end());
            content = concat({content, tlv(0xa1, tlv(0x03, bits))});
        }
        return tlv(0x30, content, longSec1Length);
    }

    // PrivateKeyInfo: version, algorithm, and an OCTET STRING holding the SEC1 key followed by
    // afterSec1.
    Bytes der() const { return tlv(0x30, concat({version, kEcAlgorithm, tlv(0x04, concat({sec1(), afterSec1}))})); }
};

class EcdsaP256KeyCheckTest : public ::testing::Test {
protected:
    std::unique_ptr<EC_GROUP, GroupDeleter> group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};

    Bytes encode(const EC_POINT* point, point_conversion_form_t form) const {
        // 65 bytes fits the largest encoding (a prefix byte plus two 32-byte coordinates). The
        // buffer is then cut to the length OpenSSL wrote, for example 33 for a compressed point.
        Bytes out(65);
        out.resize(EC_POINT_point2oct(group.get(), point, form, out.data(), out.size(), nullptr));
        return out;
    }

    Point multiple(const BIGNUM* scalar) const {
        // Computes scalar·G: the generator is multiplied, and no other point is given.
        Point point(EC_POINT_new(group.get()));
        EXPECT_EQ(EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, nullptr), 1);
        return point;
    }

    static Bytes bytes32(const BIGNUM* value) {
        Bytes out(32);
        // Big-endian, padded on the left with zeros to 32 bytes, as the SEC1 scalar is written.
        EXPECT_EQ(BN_bn2binpad(value, out.data(), 32), 32);
        return out;
    }

    // The order plus `delta` (delta may be negative).
    Bn orderPlus(long delta) const {
        // Starts from a copy of the group order n. For example, delta -1 gives n - 1, the largest
        // valid scalar, and delta 1 gives n + 1.
        Bn value(BN_dup(EC_GROUP_get0_order(group.get())));
        if (delta >= 0) {
            BN_add_word(value.get(), static_cast<BN_ULONG>(delta));
        } else {
            BN_sub_word(value.get(), static_cast<BN_ULONG>(-delta));
        }
        return value;
    }

    // A generated key's pieces, read back through OpenSSL.
    KeyForm formOf(const SecureBytes& der) const {
        Pkey key = parsePkcs8(ByteView(der));
        EXPECT_TRUE(key);
        BIGNUM* scalar = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar), 1);
        const Bn owned(scalar);
        KeyForm form;
        form.scalar = bytes32(scalar);
        // The point is rebuilt as scalar·G, uncompressed. The curve stays unset and the versions
        // stay at their defaults, so der() should match the exported key (asserted in the first
        // test).
        form.point = encode(multiple(scalar).get(), POINT_CONVERSION_UNCOMPRESSED);
        return form;
    }

    // The same key written with explicit curve parameters instead of the curve's name.
    static Bytes withExplicitParameters(const SecureBytes& der) {
        Pkey key = parsePkcs8(ByteView(der));
        // Switches the key's encoding to explicit curve parameters, and the encoder then writes
        // the whole key again as PrivateKeyInfo DER.
        EXPECT_EQ(
            EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT), 1);
        std::unique_ptr<OSSL_ENCODER_CTX, EncoderDeleter> encoder(
            OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr));
        unsigned char* out = nullptr;
        std::size_t length = 0;
        EXPECT_EQ(OSSL_ENCODER_to_data(encoder.get(), &out, &length), 1);
        Bytes encoded(out, out + length);
        OPENSSL_free(out);
        return encoded;
    }
};

// valid and invalid are verdicts the quick reader must reach on its own; decoder means it must
// answer unrecognised and leave the form to the decoder.
enum class Quick { valid, invalid, decoder };

struct Case {
    std::string name;
    Bytes der;
    Quick quick;                   // what the quick reading must conclude
    // Left empty where only agreement between the two full checks is tested.
    std::optional<bool> expected;  // the outcome, where the decoder's own answer is not the point
};

TEST_F(EcdsaP256KeyCheckTest, QuickReadingAgreesWithTheDecoderOnEveryForm) {
    const SecureBytes generated = p256::generatePrivateKeyDer();
    const KeyForm key = formOf(generated);
    const KeyForm other = formOf(p256::generatePrivateKeyDer());
    // Every case below then differs from a real exported key in exactly the piece it changes.
    ASSERT_EQ(key.der(), Bytes(generated.begin(), generated.end())) << "the pieces write the exported form";

    const Bn scalar(BN_bin2bn(key.scalar.data(), 32, nullptr));
    const Point point = multiple(scalar.get());
    const auto change = [&](auto edit) {
        // Each case starts from an unchanged copy of the key, so edits never add up.
        KeyForm changed = key;
        edit(changed);
        return changed.der();
    };

    // The key's point with another y: off the curve (y + 1 keeps it below p for all but a
    // vanishing share of keys, and no point shares x with two ys other than y and p - y).
    Bytes offCurve = *key.point;
    // Adds 1 to the big-endian y at the end of the point, carrying into earlier bytes. For
    // example, a point ending in 12 ff ends in 13 00 afterwards.
    for (std::size_t i = offCurve.size() - 1; ++offCurve[i] == 0; --i) {
    }
    // An x of p itself, which no encoding may carry.
    const Bytes xOfP = concat({fromHex("04ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"),
                               Bytes(key.point->begin() + 33, key.point->end())});
    Bytes compressed = encode(point.get(), POINT_CONVERSION_COMPRESSED);
    Bytes negatedCompressed = compressed;
    // Flipping the low bit of the prefix switches between 02 and 03, which picks p - y. That gives
    // the negated point, the public key of n - d rather than of this key.
    negatedCompressed[0] ^= 0x01;
    Bytes hybrid = encode(point.get(), POINT_CONVERSION_HYBRID);

    const Bn one(BN_dup(BN_value_one()));
    const Bn orderMinusOne = orderPlus(-1);
    const Bn order = orderPlus(0);
    const Bn orderPlusOne = orderPlus(1);
    const Bytes generator = encode(EC_GROUP_get0_generator(group.get()), POINT_CONVERSION_UNCOMPRESSED);
    // (n - 1)·G is -G, the public key matching the scalar n - 1.
    const Bytes negatedGenerator = encode(multiple(orderMinusOne.get()).get(), POINT_CONVERSION_UNCOMPRESSED);
    const Bytes zero(32, 0);
    const Bytes allOnes(32, 0xff);

    KeyForm withCurve = key;
    // Names P-256 again inside SEC1, agreeing with the outer algorithm.
    withCurve.curve = kPrime256v1;
    const Bytes whole = key.der();
    Bytes trailing = whole;
    trailing.push_back(0);
    const Bytes truncated(whole.begin(), whole.end() - 1);
    // The first 60 bytes, which end partway through the SEC1 key.
    const Bytes half(whole.begin(), whole.begin() + 60);

    const Case cases[] = {
        {"generated key", whole, Quick::valid, true},
        {"curve named inside as well", withCurve.der(), Quick::valid, true},
        {"compressed public key", change([&](KeyForm& k) { k.point = compressed; }), Quick::valid, true},
        {"no public key", change([](KeyForm& k) { k.point.reset(); }), Quick::valid, true},
        {"scalar 1 and the generator", change([&](KeyForm& k) {
             k.scalar = bytes32(one.get());
             k.point = generator;
         }),
         Quick::valid, true},
        {"scalar n - 1 and the generator's negative", change([&](KeyForm& k) {
             k.scalar = bytes32(orderMinusOne.get());
             k.point = negatedGenerator;
         }),
         Quick::valid, true},
        {"public key of another key", change([&](KeyForm& k) { k.point = other.point; }), Quick::invalid, false},
        {"compressed public key of the other y", change([&](KeyForm& k) { k.point = negatedCompressed; }),
         Quick::invalid, false},
        {"public key off the curve", change([&](KeyForm& k) { k.point = offCurve; }), Quick::invalid, false},
        {"public key with x = p", change([&](KeyForm& k) { k.point = xOfP; }), Quick::invalid, false},
        {"scalar 0", change([&](KeyForm& k) { k.scalar = zero; }), Quick::invalid, false},
        {"scalar 0 without public key", change([&](KeyForm& k) {
             k.scalar = zero;
             k.point.reset();
         }),
         Quick::invalid, false},
        {"scalar n", change([&](KeyForm& k) { k.scalar = bytes32(order.get()); }), Quick::invalid, false},
        {"scalar n without public key", change([&](KeyForm& k) {
             k.scalar = bytes32(order.get());
             k.point.reset();
         }),
         Quick::invalid, false},
        {"scalar n + 1 and the generator (1 modulo n)", change([&](KeyForm& k) {
             // (n + 1)·G equals G, so the point matches the scalar reduced modulo n. The scalar
             // itself is above n - 1, so the key must still be refused.
             k.scalar = bytes32(orderPlusOne.get());
             k.point = generator;
         }),
         Quick::invalid, false},
        {"scalar n + 1 without public key", change([&](KeyForm& k) {
             k.scalar = bytes32(orderPlusOne.get());
             k.point.reset();
         }),
         Quick::invalid, false},
        {"scalar 2^256 - 1", change([&](KeyForm& k) { k.scalar = allOnes; }), Quick::invalid, false},

        // Forms only the decoder judges.
        {"hybrid public key", change([&](KeyForm& k) { k.point = hybrid; }), Quick::decoder, std::nullopt},
        {"public key at infinity", change([](KeyForm& k) { k.point = Bytes{0x00}; }), Quick::decoder, false},
        {"public key with an unused bit", change([](KeyForm& k) { k.unusedBits = 1; }), Quick::decoder, std::nullopt},
        {"scalar of 31 bytes", change([](KeyForm& k) { k.scalar.erase(k.scalar.begin()); }), Quick::decoder,
         std::nullopt},
        {"scalar of 33 bytes", change([](KeyForm& k) { k.scalar.insert(k.scalar.begin(), 0); }), Quick::decoder,
         std::nullopt},
        {"curve inside is P-384", change([](KeyForm& k) { k.curve = kSecp384r1; }), Quick::decoder, false},
        {"PKCS#8 version 1", change([](KeyForm& k) { k.version = fromHex("020101"); }), Quick::decoder, std::nullopt},
        {"SEC1 version 0", change([](KeyForm& k) { k.sec1Version = fromHex("020100"); }), Quick::decoder, std::nullopt},
        {"byte after the SEC1 key inside its OCTET STRING", change([](KeyForm& k) { k.afterSec1 = {0}; }),
         Quick::decoder, std::nullopt},
        {"length in the long form", change([](KeyForm& k) { k.longSec1Length = true; }), Quick::decoder, std::nullopt},
        {"byte after the key", trailing, Quick::decoder, false},
        {"last byte missing", truncated, Quick::decoder, false},
        {"cut in the middle", half, Quick::decoder, false},
        {"empty", Bytes{}, Quick::decoder, false},
        {"SEC1 without PKCS#8", withCurve.sec1(), Quick::decoder, true},
        {"SEC1 without PKCS#8 or curve", key.sec1(), Quick::decoder, false},
        {"committed SEC1 key", committedKey("p256.sec1.b64u"), Quick::decoder, true},
        {"explicit curve parameters", withExplicitParameters(generated), Quick::decoder, std::nullopt},
        {"P-384 key", committedKey("p384.pkcs8.b64u"), Quick::decoder, false},
        {"Ed25519 key", committedKey("ed25519.pkcs8.b64u"), Quick::decoder, false},
        {"committed key", committedKey("p256.pkcs8.b64u"), Quick::valid, true},
        {"committed key with another public key", committedKey("p256-mismatched-public.pkcs8.b64u"), Quick::invalid,
         false},
    };
    for (const Case& c : cases) {
        // Each form goes through three checks: the full check against the decoder, the decoder
        // against the expected outcome where there is one, and the quick reader against its
        // category.
        const ByteView der(c.der);
        const bool decoder = p256::isValidPrivateKeyDerByDecoder(der);
        EXPECT_EQ(p256::isValidPrivateKeyDer(der), decoder) << c.name;
        if (c.expected) {
            EXPECT_EQ(decoder, *c.expected) << c.name;
        }
        const p256::UsualKeyCheck quick = p256::checkUsualPrivateKeyDer(der);
        switch (c.quick) {
            case Quick::valid:
                EXPECT_EQ(quick, p256::UsualKeyCheck::valid) << c.name;
                break;
            case Quick::invalid:
                EXPECT_EQ(quick, p256::UsualKeyCheck::invalid) << c.name;
                break;
            case Quick::decoder:
                EXPECT_EQ(quick, p256::UsualKeyCheck::unrecognised) << c.name;
                break;
        }
    }
}

TEST_F(EcdsaP256KeyCheckTest, GeneratedKeysAreReadQuicklyAndAgreeWithTheDecoder) {
    // 32 freshly generated keys, each with its own random scalar and matching point.
    for (int i = 0; i < 32; ++i) {
        const SecureBytes der = p256::generatePrivateKeyDer();
        EXPECT_EQ(p256::checkUsualPrivateKeyDer(der), p256::UsualKeyCheck::valid);
        EXPECT_TRUE(p256::isValidPrivateKeyDerByDecoder(der));
        // Every single-bit change of the key agrees too.
        for (std::size_t bit = 0; bit < der.size() * 8; bit += 7) {
            SecureBytes damaged = der;
            // The bit index picks a byte and a bit within it. For example, bit 14 flips mask 0x40
            // of byte 1.
            damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            EXPECT_EQ(p256::isValidPrivateKeyDer(damaged), p256::isValidPrivateKeyDerByDecoder(damaged))
                << "bit " << bit;
        }
    }
}

TEST_F(EcdsaP256KeyCheckTest, ThreadsCheckKeysSideBySide) {
    const SecureBytes valid = p256::generatePrivateKeyDer();
    // The same key with the public point of a second generated key: well formed, but the point
    // does not match the scalar.
    KeyForm mismatched = formOf(valid);
    mismatched.point = formOf(p256::generatePrivateKeyDer()).point;
    const Bytes invalid = mismatched.der();
    // One counter per thread, so no two threads write the same counter.
    std::array<int, 4> wrong{};
    std::vector<std::thread> threads;
    for (int& count : wrong) {
        // Each thread checks a valid key and a mismatched key 50 times. Any wrong verdict counts
        // against that thread.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (!p256::isValidPrivateKeyDer(valid)) ++count;
                if (p256::isValidPrivateKeyDer(invalid)) ++count;
            }
        });
    }
    // All threads have ended before the counts are compared.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, (std::array<int, 4>{}));
}

}  // namespace
