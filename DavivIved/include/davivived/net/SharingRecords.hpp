#pragma once
// The records of a sync answer that describe what the account shares through
// organisations: its memberships (in the profile), the collections it can see, the
// organisations' policies, and the rights a shared cipher carries. Read as every other
// wire record is (see WireRecords.hpp): camelCase first, then the first letter
// upper-cased; null counts as absent.

#include "davivived/json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace davivived {

/// One membership of the account in "profile"."organizations" (or "organizationsNew").
struct OrganizationResponse {
    /// The member's status: only confirmed memberships carry a key.
    static constexpr std::int64_t statusInvited = 0;
    static constexpr std::int64_t statusAccepted = 1;
    static constexpr std::int64_t statusConfirmed = 2;

    std::string id;                     // required
    std::optional<std::string> name{};  // plain text
    /// The organisation's key encrypted to the account's public key (type 4 or 3).
    std::optional<std::string> key{};
    std::optional<std::int64_t> status{};
    std::optional<std::int64_t> type{};
    std::optional<bool> enabled{};  // absent: enabled

    static OrganizationResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// One collection of "collections"; `name` is encrypted under its organisation's key.
struct CollectionResponse {
    std::string id;  // required
    std::optional<std::string> organizationId{};
    std::optional<std::string> name{};
    std::optional<std::int64_t> type{};  // 1: an organisation's default collection for one person
    std::optional<bool> readOnly{};
    std::optional<bool> hidePasswords{};
    std::optional<bool> manage{};

    static CollectionResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// One policy of "policies"; its "data" is not read.
struct PolicyResponse {
    std::optional<std::string> id{};
    std::optional<std::string> organizationId{};
    std::optional<std::int64_t> type{};
    std::optional<bool> enabled{};

    static PolicyResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// "accountKeys" of a newer server's profile: the wrapped private key (the same text as the
/// profile's "privateKey"), and whether the members only an account in a newer key format
/// has are there (any value but null).
struct AccountKeysResponse {
    std::optional<std::string> wrappedPrivateKey{};  // in "publicKeyEncryptionKeyPair"
    bool hasSignatureKeyPair = false;                // "signatureKeyPair"
    bool hasSecurityState = false;                   // "securityState"

    static AccountKeysResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// A shared cipher's "permissions"; absent members follow the cipher's "edit".
struct CipherPermissions {
    std::optional<bool> canDelete{};   // "delete"
    std::optional<bool> canRestore{};  // "restore"

    static CipherPermissions decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static CipherPermissions decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

}  // namespace davivived
