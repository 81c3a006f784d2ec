#pragma once
// A vault with organisations for the loopback server, made as real servers make one: the
// account's RSA key pair (its private key under the user key), organisations whose keys are
// encrypted to it, collections with read-only, hidden-password and manage rights, and shared
// items under an organisation's key or under their own item key.

#include "TestOrganizations.hpp"

#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <boost/json/object.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta::testing {

struct SharedVaultSetup {
    // Organisations: Family and Acme open; Waiting Club waits; Dormant is suspended;
    // Broken's key is damaged.
    static constexpr const char* family = "0a000000-0000-4000-8000-000000000001";
    static constexpr const char* acme = "0a000000-0000-4000-8000-000000000002";
    // Family's collections: writable; read-only with hidden passwords; Acme's: read-only.
    static constexpr const char* familyShared = "0c000000-0000-4000-8000-000000000001";
    static constexpr const char* familyKids = "0c000000-0000-4000-8000-000000000002";
    static constexpr const char* acmeDocs = "0c000000-0000-4000-8000-000000000003";
    // Items: editable under the organisation's key; read-only and hidden under its own item
    // key; in both Family collections (the most permissive wins: editable, visible); Acme's
    // read-only login.
    static constexpr const char* editable = "0e000000-0000-4000-8000-000000000001";
    static constexpr const char* hidden = "0e000000-0000-4000-8000-000000000002";
    static constexpr const char* inTwo = "0e000000-0000-4000-8000-000000000003";
    static constexpr const char* readOnly = "0e000000-0000-4000-8000-000000000004";

    /// The account's private key (PKCS#8 DER) under the user key, for the account's profile.
    std::string encryptedPrivateKey;
    /// The account's public key, base64 of its DER SubjectPublicKeyInfo.
    std::string publicKey;
    TestOrganizations organizations;
    /// The shared ciphers, to add to the server.
    std::vector<boost::json::object> ciphers;
    /// The account's private key (PKCS#8 DER) and the open organisations' 64-byte keys by
    /// name ("Family", "Acme"): what a test looks for in a locked program's memory, or
    /// decrypts a stored item with.
    davivived::SecureBytes privateKeyDer;
    std::vector<std::pair<std::string, davivived::SecureBytes>> organizationKeys;

    /// A shared login's password and the value of its hidden "PIN" field.
    struct LoginSecrets {
        std::string password;
        std::string pin;
    };
    /// The secrets of the named login; unless given, fixed ones ("router-pw" for "Family
    /// router", "tablet-pw" for "Kids tablet", ...) that tests compare with.
    using SecretsOf = std::function<LoginSecrets(std::string_view name)>;

    /// `count` more logins per open organisation (for large vaults), named "Shared N".
    static SharedVaultSetup make(const davivived::SymmetricCryptoKey& userKey, std::size_t extraPerOrganization = 0,
                                 const SecretsOf& secretsOf = {});
};

}  // namespace corvanta::testing
