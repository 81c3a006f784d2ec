/*
 * Builds the organisation side of the test server's answers from a list of collections and the
 * person's rights in each. collectionsJson turns the list into the sync's collection records,
 * annotate derives a shared cipher's edit and view flags from the collections it belongs to, and
 * canCreateIn decides whether a new shared cipher may be created. encryptToPublicKey is a
 * standalone helper that wraps a key for a membership with OpenSSL RSA-OAEP.
 */
#include "TestOrganizations.hpp"

#include "davivived/text/Base64.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace corvanta::testing {

namespace json = boost::json;

json::array TestOrganizations::collectionsJson() const {
    json::array out;
    for (const CollectionAccess& c : collections) {
        // The name is copied as the stored encrypted text, and every record gets type 0 and the
        // record name "collectionDetails", whatever the access flags are.
        out.push_back(json::object{{"id", c.id},
                                   {"organizationId", c.organizationId},
                                   {"name", c.encryptedName},
                                   {"type", 0},
                                   {"readOnly", c.readOnly},
                                   {"hidePasswords", c.hidePasswords},
                                   {"manage", c.manage},
                                   {"object", "collectionDetails"}});
    }
    return out;
}

void TestOrganizations::annotate(json::object& cipher) const {
    const auto* organization = cipher.if_contains("organizationId");
    // Personal ciphers, with no organizationId or a non-string one, are left untouched and get
    // neither flag.
    if (organization == nullptr || !organization->is_string()) return;
    bool edit = false;
    bool view = false;
    // A cipher in no known collection gets edit and viewPassword false. Each flag is the OR over
    // all matching collections, so one permissive collection is enough: read-only A plus writable
    // B gives edit true.
    if (const auto* ids = cipher.if_contains("collectionIds"); ids != nullptr && ids->is_array()) {
        for (const auto& id : ids->as_array()) {
            for (const CollectionAccess& c : collections) {
                if (!id.is_string() || id.as_string() != c.id) continue;
                edit = edit || !c.readOnly || c.manage;
                view = view || !c.hidePasswords || c.manage;
            }
        }
    }
    cipher["edit"] = edit;
    cipher["viewPassword"] = view;
}

bool TestOrganizations::canCreateIn(const std::string& organizationId, const json::array& collectionIds) const {
    // An empty list is refused. Unlike annotate, manage does not help here: each id must name a
    // collection of this organisation that is not read-only, so ["A","B"] with B read-only returns
    // false.
    if (collectionIds.empty()) return false;
    for (const auto& id : collectionIds) {
        bool allowed = false;
        for (const CollectionAccess& c : collections) {
            if (id.is_string() && id.as_string() == c.id && c.organizationId == organizationId && !c.readOnly)
                allowed = true;
        }
        if (!allowed) return false;
    }
    return true;
}

std::string TestOrganizations::encryptToPublicKey(davivived::ByteView spki, davivived::ByteView plaintext) {
    const unsigned char* data = spki.data();
    // d2i_PUBKEY advances the local copy of the pointer past the parsed DER, which is why the
    // view's pointer is copied into data first.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &data, static_cast<long>(spki.size())),
                                                            &EVP_PKEY_free);
    if (!key) throw std::runtime_error("not a public key");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    std::size_t length = 0;
    // The first EVP_PKEY_encrypt call has a null output, so it only reports an upper bound for the
    // ciphertext size in length. OAEP and MGF1 both use SHA-1.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx.get(), "SHA1", nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx.get(), "SHA1", nullptr) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plaintext.data(), plaintext.size()) != 1)
        throw std::runtime_error("RSA-OAEP setup failed");
    davivived::Bytes out(length);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, plaintext.data(), plaintext.size()) != 1)
        throw std::runtime_error("RSA-OAEP failed");
    // The second call writes the real ciphertext length into length, and the buffer is trimmed to
    // that size before it is base64-encoded behind the "4." prefix.
    out.resize(length);
    return "4." + davivived::base64::encode(out);
}

}  // namespace corvanta::testing
