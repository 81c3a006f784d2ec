// The account's private key and the organisation keys encrypted to it, against keys and
// strings made by Python's `cryptography` package (scripts/vectors/organization_vectors.py).

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/RsaKeyPair.hpp"
#include "davivived/crypto/RsaPrivateKey.hpp"
#include "davivived/text/Base64.hpp"

#include "TestData.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>

using namespace davivived;

namespace {

// Each test builds its own copy, so the key file is read and parsed once per construction and no
// state is shared between tests. `keys.at` throws `std::out_of_range` when a member is absent,
// which fails the test that asked for it.
struct OrganizationVectors {
    boost::json::object keys =
        boost::json::parse(corvanta::testing::readDataFile("organization/keys.json")).as_object();

    // The user key comes from the raw bytes of the `userKey` member, decoded from base64.
    SymmetricCryptoKey userKey() const { return SymmetricCryptoKey::fromData(bytes("userKey")); }
    Bytes bytes(std::string_view member) const { return *base64::decode(std::string(keys.at(member).as_string())); }
};

// Turns a `CryptoError` into its case name so that expected failures compare as plain strings. A
// run that returns normally gives "no error", which never equals a case name. Any other exception
// type passes through and fails the test.
std::string errorCase(const std::function<void()>& run) {
    try {
        run();
    } catch (const CryptoError& error) {
        return std::string(error.caseName());
    }
    return "no error";
}

TEST(RsaPrivateKey, OpensEachOrganisationKeyAsThePythonVectorsSay) {
    const OrganizationVectors vectors;
    // The private key as the account stores it: PKCS#8 DER under the user key.
    const SecureBytes der = EncString::decryptText(std::string(vectors.keys.at("encryptedPrivateKey").as_string()),
                                                   vectors.userKey(), true);
    const Bytes expectedDer = vectors.bytes("privateKeyPkcs8");
    // The bytes are compared before parsing, so a mismatch shows up as differing DER rather than
    // as a parse failure further on.
    ASSERT_EQ(Bytes(der.begin(), der.end()), expectedDer);
    const RsaPrivateKey key = RsaPrivateKey::fromPkcs8Der(der);
    EXPECT_EQ(key.bits(), 2048);

    for (const auto& entry : vectors.keys.at("orgKeys").as_array()) {
        const auto& c = entry.as_object();
        const std::string name(c.at("name").as_string());
        const std::string text(c.at("encString").as_string());
        SCOPED_TRACE(name);
        // A null `key` marks an encrypted string the Python vectors expect to be refused. The
        // entry's `error` member then names the case that `decryptKey` must throw.
        if (c.at("key").is_null()) {
            EXPECT_EQ(errorCase([&] { (void)key.decryptKey(text); }), std::string(c.at("error").as_string()));
        } else {
            const SymmetricCryptoKey opened = key.decryptKey(text);
            const SecureBytes data = opened.totalData();
            // The opened key is compared as base64 text, so a failure prints readable values
            // instead of raw bytes.
            EXPECT_EQ(base64::encode(data), std::string(c.at("key").as_string()));
        }
    }
}

// Each malformed input must fail with the same `invalidEncString` case, whether the DER is empty,
// cut off, of the wrong kind, or followed by extra bytes.
TEST(RsaPrivateKey, RefusesWhatIsNotAPkcs8RsaKey) {
    const OrganizationVectors vectors;
    const Bytes der = vectors.bytes("privateKeyPkcs8");
    // A freshly generated public key in SPKI DER is well-formed DER, but it is not a PKCS#8
    // private key.
    const Bytes spki = RsaKeyPair::generate().publicKeySpkiDer;
    Bytes withTrailingByte = der;
    withTrailingByte.push_back(0);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut short", Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(der.size() / 2))},
        {"a public key", spki},
        {"a trailing byte", withTrailingByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCase([&] { (void)RsaPrivateKey::fromPkcs8Der(c.bytes); }), "invalidEncString");
    }
}

}  // namespace
