#pragma once
// Organisations for the loopback vault server, built as real servers build them: each
// membership's key is the organisation's 64-byte key encrypted (RSA-OAEP with SHA-1) to the
// account's public key, collections carry the person's rights, and a shared cipher's "edit"
// and "viewPassword" are the most permissive of the collections that give it to the person.

#include "davivived/core/Bytes.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace corvanta::testing {

struct TestOrganizations {
    struct CollectionAccess {
        std::string id;
        std::string organizationId;
        std::string encryptedName;
        bool readOnly = false;
        bool hidePasswords = false;
        bool manage = false;
    };

    /// The profile's "organizations" entries, as sent.
    std::vector<boost::json::object> memberships;
    /// The profile's "organizationsNew" entries (absent when empty).
    std::vector<boost::json::object> membershipsNew;
    std::vector<CollectionAccess> collections;
    /// The sync's "policies" entries, as sent.
    std::vector<boost::json::object> policies;

    /// The sync's "collections".
    boost::json::array collectionsJson() const;
    /// Sets a shared cipher's "edit" and "viewPassword" from its "collectionIds".
    void annotate(boost::json::object& cipher) const;
    /// Whether a new shared cipher may go to these collections: at least one, each of the
    /// organisation and not read-only.
    bool canCreateIn(const std::string& organizationId, const boost::json::array& collectionIds) const;

    /// "4." and the base64 of `plaintext` encrypted with RSA-OAEP (SHA-1) to the public key
    /// `spki` (a DER SubjectPublicKeyInfo).
    static std::string encryptToPublicKey(davivived::ByteView spki, davivived::ByteView plaintext);
};

}  // namespace corvanta::testing
