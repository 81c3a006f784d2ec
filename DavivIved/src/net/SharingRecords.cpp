/*
 * Decodes server JSON about organisations, collections, policies, account keys and cipher
 * permissions into records. Each record is read by a RecordReader that lists, for each field, the
 * two member spellings it accepts and whether that member is required. Each reader is a
 * function-local static, built once on first use and reused by every later call. Account keys are
 * first read into a private record, then reduced to the wrapped private key and two flags telling
 * whether the signature key pair and the security state were present.
 */
#include "davivived/net/SharingRecords.hpp"

#include "davivived/json/RecordReader.hpp"

namespace davivived {

using json::DecodingPath;
using json::RecordReader;

OrganizationResponse OrganizationResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using D = OrganizationResponse;
    using R = RecordReader<D>;
    // Only the id is required here; every other member may be absent, in camel or Pascal spelling.
    static const R reader("OrganizationResponse", {
                                                      R::required<&D::id>({"id", "Id"}),
                                                      R::optional<&D::name>({"name", "Name"}),
                                                      R::optional<&D::key>({"key", "Key"}),
                                                      R::optional<&D::status>({"status", "Status"}),
                                                      R::optional<&D::type>({"type", "Type"}),
                                                      R::optional<&D::enabled>({"enabled", "Enabled"}),
                                                  });
    return reader.decode(value, path);
}

CollectionResponse CollectionResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using D = CollectionResponse;
    using R = RecordReader<D>;
    // As for organisations, only the id must be present; the organisation id, name, type and the
    // three access flags are optional.
    static const R reader("CollectionResponse",
                          {
                              R::required<&D::id>({"id", "Id"}),
                              R::optional<&D::organizationId>({"organizationId", "OrganizationId"}),
                              R::optional<&D::name>({"name", "Name"}),
                              R::optional<&D::type>({"type", "Type"}),
                              R::optional<&D::readOnly>({"readOnly", "ReadOnly"}),
                              R::optional<&D::hidePasswords>({"hidePasswords", "HidePasswords"}),
                              R::optional<&D::manage>({"manage", "Manage"}),
                          });
    return reader.decode(value, path);
}

PolicyResponse PolicyResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using D = PolicyResponse;
    using R = RecordReader<D>;
    // Every member of a policy is optional, the id included, so a decoded policy may carry no id.
    static const R reader("PolicyResponse", {
                                                R::optional<&D::id>({"id", "Id"}),
                                                R::optional<&D::organizationId>({"organizationId", "OrganizationId"}),
                                                R::optional<&D::type>({"type", "Type"}),
                                                R::optional<&D::enabled>({"enabled", "Enabled"}),
                                            });
    return reader.decode(value, path);
}

namespace {

// The nested key pair, of which only the wrapped private key is kept.
struct KeyPairResponse {
    std::optional<std::string> wrappedPrivateKey{};

    static KeyPairResponse decode(const boost::json::value& value, const DecodingPath& path = {}) {
        using R = RecordReader<KeyPairResponse>;
        static const R reader(
            "KeyPairResponse",
            {
                R::optional<&KeyPairResponse::wrappedPrivateKey>({"wrappedPrivateKey", "WrappedPrivateKey"}),
            });
        return reader.decode(value, path);
    }
};

// A member whose value is not read, only seen: any value but null.
struct SeenValue {
    // Reads nothing from the value; wrapping the result in an optional turns the member's presence
    // into a flag.
    static SeenValue decode(const boost::json::value&, const DecodingPath& = {}) { return {}; }
};

// The decoded shape of an account keys body, which AccountKeysResponse::decode reduces to the
// fields it returns.
struct AccountKeysRecord {
    std::optional<KeyPairResponse> keyPair{};
    std::optional<SeenValue> signatureKeyPair{};
    std::optional<SeenValue> securityState{};
};

}  // namespace

AccountKeysResponse AccountKeysResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<AccountKeysRecord>;
    static const R reader(
        "AccountKeysResponse",
        {
            R::optional<&AccountKeysRecord::keyPair>({"publicKeyEncryptionKeyPair", "PublicKeyEncryptionKeyPair"}),
            R::optional<&AccountKeysRecord::signatureKeyPair>({"signatureKeyPair", "SignatureKeyPair"}),
            R::optional<&AccountKeysRecord::securityState>({"securityState", "SecurityState"}),
        });
    // A missing key pair and a key pair without a wrapped private key both give no private key;
    // the other two members become presence flags only.
    const AccountKeysRecord record = reader.decode(value, path);
    return {record.keyPair ? record.keyPair->wrappedPrivateKey : std::nullopt, record.signatureKeyPair.has_value(),
            record.securityState.has_value()};
}

namespace {

// One reader shared by both overloads below, so the tree and flat forms map the same members:
// "delete" to canDelete and "restore" to canRestore.
const RecordReader<CipherPermissions>& permissionsReader() {
    using D = CipherPermissions;
    using R = RecordReader<D>;
    static const R reader("CipherPermissions", {
                                                   R::optional<&D::canDelete>({"delete", "Delete"}),
                                                   R::optional<&D::canRestore>({"restore", "Restore"}),
                                               });
    return reader;
}

}  // namespace

CipherPermissions CipherPermissions::decode(const boost::json::value& value, const DecodingPath& path) {
    return permissionsReader().decode(value, path);
}

// The same mapping, applied to a flat value instead of a parsed boost JSON tree.
CipherPermissions CipherPermissions::decode(const json::FlatValue& value, const DecodingPath& path) {
    return permissionsReader().decode(value, path);
}

}  // namespace davivived
