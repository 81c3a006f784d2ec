/*
 * Decodes the server's JSON responses into the record types and encodes the registration request
 * back into JSON. Each decode wraps the incoming value in an ObjectReader labelled with the
 * record's name, then reads the fields one at a time. decode is used for keys that must be present
 * and decodeIfPresent for optional ones, each given the spellings it accepts, mostly a camelCase
 * and a PascalCase form. Nested records and arrays of records are read through the same readers,
 * so an error raised inside a large sync body still names the record it came from.
 * RegisterRequest::toJson builds an object field by field, and encoded writes that object out as
 * text.
 */
#include "davivived/WireRecords.hpp"

#include "davivived/JsonWriter.hpp"

namespace davivived {

using json::DecodingPath;
using json::ObjectReader;
using Text = std::string;
using Int = std::int64_t;

// Both fields are required, so a prelogin body that lacks either key fails the whole decode.
PreloginResponse PreloginResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    // The record name given here is carried into every error this reader raises.
    const ObjectReader r(value, path, "PreloginResponse");
    PreloginResponse out;
    out.kdf = r.decode<Int>({"kdf", "Kdf"});
    out.kdfIterations = r.decode<Int>({"kdfIterations", "KdfIterations"});
    return out;
}

TokenResponse TokenResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "TokenResponse");
    TokenResponse out;
    // access_token and refresh_token are accepted only in their snake_case spelling. The key
    // fields accept either capitalization.
    out.accessToken = r.decode<Text>({"access_token"});
    out.key = r.decode<Text>({"Key", "key"});
    out.privateKey = r.decodeIfPresent<Text>({"PrivateKey", "privateKey"});
    out.refreshToken = r.decodeIfPresent<Text>({"refresh_token"});
    return out;
}

RefreshResponse RefreshResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "RefreshResponse");
    RefreshResponse out;
    out.accessToken = r.decode<Text>({"access_token"});
    out.refreshToken = r.decodeIfPresent<Text>({"refresh_token"});
    // The token lifetime is optional and stays a raw integer.
    out.expiresIn = r.decodeIfPresent<Int>({"expires_in"});
    return out;
}

// Every field is optional, so an empty object {} decodes to a profile with neither an email nor a
// key.
ProfileResponse ProfileResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "ProfileResponse");
    ProfileResponse out;
    out.email = r.decodeIfPresent<Text>({"email", "Email"});
    out.key = r.decodeIfPresent<Text>({"key", "Key"});
    return out;
}

FolderResponse FolderResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "FolderResponse");
    FolderResponse out;
    // The id is the only required field, so a folder without a name still decodes.
    out.id = r.decode<Text>({"id", "Id"});
    out.name = r.decodeIfPresent<Text>({"name", "Name"});
    return out;
}

UriData UriData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "UriData");
    UriData out;
    out.uri = r.decodeIfPresent<Text>({"uri", "Uri"});
    // match stays a raw integer code and is not mapped to any named value here.
    out.match = r.decodeIfPresent<Int>({"match", "Match"});
    return out;
}

Fido2CredentialData Fido2CredentialData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "Fido2CredentialData");
    Fido2CredentialData out;
    out.credentialId = r.decodeIfPresent<Text>({"credentialId", "CredentialId"});
    out.keyType = r.decodeIfPresent<Text>({"keyType", "KeyType"});
    out.keyAlgorithm = r.decodeIfPresent<Text>({"keyAlgorithm", "KeyAlgorithm"});
    out.keyCurve = r.decodeIfPresent<Text>({"keyCurve", "KeyCurve"});
    out.keyValue = r.decodeIfPresent<Text>({"keyValue", "KeyValue"});
    out.rpId = r.decodeIfPresent<Text>({"rpId", "RpId"});
    out.rpName = r.decodeIfPresent<Text>({"rpName", "RpName"});
    // counter, discoverable and creationDate are declared as Text rather than as numbers or
    // booleans, so they hold whatever string the server sent.
    out.counter = r.decodeIfPresent<Text>({"counter", "Counter"});
    out.userHandle = r.decodeIfPresent<Text>({"userHandle", "UserHandle"});
    out.userName = r.decodeIfPresent<Text>({"userName", "UserName"});
    out.userDisplayName = r.decodeIfPresent<Text>({"userDisplayName", "UserDisplayName"});
    out.discoverable = r.decodeIfPresent<Text>({"discoverable", "Discoverable"});
    out.creationDate = r.decodeIfPresent<Text>({"creationDate", "CreationDate"});
    return out;
}

LoginData LoginData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "LoginData");
    LoginData out;
    out.username = r.decodeIfPresent<Text>({"username", "Username"});
    out.password = r.decodeIfPresent<Text>({"password", "Password"});
    out.totp = r.decodeIfPresent<Text>({"totp", "Totp"});
    // Both lists are optional. When a key is absent the field is an empty optional, which is not
    // the same as a present but empty array.
    out.uris = r.decodeIfPresent<std::vector<UriData>>({"uris", "Uris"});
    out.fido2Credentials = r.decodeIfPresent<std::vector<Fido2CredentialData>>({"fido2Credentials", "Fido2Credentials"});
    return out;
}

FieldData FieldData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "FieldData");
    FieldData out;
    out.name = r.decodeIfPresent<Text>({"name", "Name"});
    out.value = r.decodeIfPresent<Text>({"value", "Value"});
    // type and linkedId are kept as raw integer codes.
    out.type = r.decodeIfPresent<Int>({"type", "Type"});
    out.linkedId = r.decodeIfPresent<Int>({"linkedId", "LinkedId"});
    return out;
}

CardData CardData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "CardData");
    CardData out;
    out.cardholderName = r.decodeIfPresent<Text>({"cardholderName", "CardholderName"});
    out.brand = r.decodeIfPresent<Text>({"brand", "Brand"});
    out.number = r.decodeIfPresent<Text>({"number", "Number"});
    // The expiry month and year are kept as text, not integers.
    out.expMonth = r.decodeIfPresent<Text>({"expMonth", "ExpMonth"});
    out.expYear = r.decodeIfPresent<Text>({"expYear", "ExpYear"});
    out.code = r.decodeIfPresent<Text>({"code", "Code"});
    return out;
}

IdentityData IdentityData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "IdentityData");
    IdentityData out;
    // Every identity field is an optional string, and none is checked for format here.
    out.title = r.decodeIfPresent<Text>({"title", "Title"});
    out.firstName = r.decodeIfPresent<Text>({"firstName", "FirstName"});
    out.middleName = r.decodeIfPresent<Text>({"middleName", "MiddleName"});
    out.lastName = r.decodeIfPresent<Text>({"lastName", "LastName"});
    out.address1 = r.decodeIfPresent<Text>({"address1", "Address1"});
    out.address2 = r.decodeIfPresent<Text>({"address2", "Address2"});
    out.address3 = r.decodeIfPresent<Text>({"address3", "Address3"});
    out.city = r.decodeIfPresent<Text>({"city", "City"});
    out.state = r.decodeIfPresent<Text>({"state", "State"});
    out.postalCode = r.decodeIfPresent<Text>({"postalCode", "PostalCode"});
    out.country = r.decodeIfPresent<Text>({"country", "Country"});
    out.company = r.decodeIfPresent<Text>({"company", "Company"});
    out.email = r.decodeIfPresent<Text>({"email", "Email"});
    out.phone = r.decodeIfPresent<Text>({"phone", "Phone"});
    out.ssn = r.decodeIfPresent<Text>({"ssn", "Ssn"});
    out.username = r.decodeIfPresent<Text>({"username", "Username"});
    out.passportNumber = r.decodeIfPresent<Text>({"passportNumber", "PassportNumber"});
    out.licenseNumber = r.decodeIfPresent<Text>({"licenseNumber", "LicenseNumber"});
    return out;
}

SecureNoteData SecureNoteData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "SecureNoteData");
    SecureNoteData out;
    // A secure note carries only an optional type code.
    out.type = r.decodeIfPresent<Int>({"type", "Type"});
    return out;
}

PasswordHistoryData PasswordHistoryData::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "PasswordHistoryData");
    PasswordHistoryData out;
    out.password = r.decodeIfPresent<Text>({"password", "Password"});
    out.lastUsedDate = r.decodeIfPresent<Text>({"lastUsedDate", "LastUsedDate"});
    return out;
}

// id and type are the only required fields. Each per-kind sub-record (login, card, identity,
// secure note) is optional, so a cipher holds only the ones the server sent.
CipherResponse CipherResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "CipherResponse");
    CipherResponse out;
    out.id = r.decode<Text>({"id", "Id"});
    out.type = r.decode<Int>({"type", "Type"});
    out.name = r.decodeIfPresent<Text>({"name", "Name"});
    out.notes = r.decodeIfPresent<Text>({"notes", "Notes"});
    out.key = r.decodeIfPresent<Text>({"key", "Key"});
    out.login = r.decodeIfPresent<LoginData>({"login", "Login"});
    // A missing favorite becomes false instead of staying unset, unlike the other optional fields.
    out.favorite = r.decodeIfPresent<bool>({"favorite", "Favorite"}).value_or(false);
    out.folderId = r.decodeIfPresent<Text>({"folderId", "FolderId"});
    out.revisionDate = r.decodeIfPresent<Text>({"revisionDate", "RevisionDate"});
    out.deletedDate = r.decodeIfPresent<Text>({"deletedDate", "DeletedDate"});
    out.fields = r.decodeIfPresent<std::vector<FieldData>>({"fields", "Fields"});
    out.card = r.decodeIfPresent<CardData>({"card", "Card"});
    out.identity = r.decodeIfPresent<IdentityData>({"identity", "Identity"});
    out.secureNote = r.decodeIfPresent<SecureNoteData>({"secureNote", "SecureNote"});
    out.passwordHistory = r.decodeIfPresent<std::vector<PasswordHistoryData>>({"passwordHistory", "PasswordHistory"});
    out.organizationId = r.decodeIfPresent<Text>({"organizationId", "OrganizationId"});
    out.creationDate = r.decodeIfPresent<Text>({"creationDate", "CreationDate"});
    out.reprompt = r.decodeIfPresent<Int>({"reprompt", "Reprompt"});
    return out;
}

SyncResponse SyncResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    const ObjectReader r(value, path, "SyncResponse");
    SyncResponse out;
    out.profile = r.decodeIfPresent<ProfileResponse>({"profile", "Profile"});
    // Unlike the other list fields, missing ciphers or folders leave the default containers in out
    // rather than an empty optional, so callers can iterate them without a check. The move avoids
    // copying a large cipher list.
    if (auto ciphers = r.decodeIfPresent<std::vector<CipherResponse>>({"ciphers", "Ciphers"})) {
        out.ciphers = std::move(*ciphers);
    }
    if (auto folders = r.decodeIfPresent<std::vector<FolderResponse>>({"folders", "Folders"})) {
        out.folders = std::move(*folders);
    }
    return out;
}

// Keys are written in camelCase only; the other spellings accepted when decoding are never
// produced.
boost::json::object RegisterRequest::Keys::toJson() const {
    boost::json::object object;
    object.emplace("publicKey", publicKey);
    object.emplace("encryptedPrivateKey", encryptedPrivateKey);
    return object;
}

// Unset optional members are left out entirely rather than written as null. The required members
// are always emitted.
boost::json::object RegisterRequest::toJson() const {
    boost::json::object object;
    object.emplace("email", email);
    if (name) object.emplace("name", *name);
    object.emplace("masterPasswordHash", masterPasswordHash);
    object.emplace("key", key);
    object.emplace("keys", keys.toJson());
    // kdf and kdfIterations are written as JSON numbers.
    object.emplace("kdf", kdf);
    object.emplace("kdfIterations", kdfIterations);
    if (token) object.emplace("token", *token);
    if (organizationUserId) object.emplace("organizationUserId", *organizationUserId);
    return object;
}

// Wraps the object in a value, because that is the type json::write takes, and returns the
// resulting JSON text.
std::string RegisterRequest::encoded() const { return json::write(boost::json::value(toJson())); }

}  // namespace davivived
