#include "davivived/net/WireRecords.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"

#include <fmt/format.h>

namespace davivived {

using json::DecodingPath;
using json::RecordReader;

PreloginResponse PreloginResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<PreloginResponse>;
    static const R reader("PreloginResponse",
                          {
                              R::required<&PreloginResponse::kdf>({"kdf", "Kdf"}),
                              R::required<&PreloginResponse::kdfIterations>({"kdfIterations", "KdfIterations"}),
                          });
    return reader.decode(value, path);
}

KdfConfig PreloginResponse::kdfConfig() const {
    const auto algorithm = KdfConfig::algorithmFromRawValue(kdf);
    if (!algorithm) throw CryptoError::unsupportedKdf(kdf);
    if (!KdfConfig::iterationsInRange(*algorithm, kdfIterations)) {
        throw ApiError::invalidResponse(fmt::format("kdfIterations out of range: {}", kdfIterations));
    }
    return KdfConfig{*algorithm, kdfIterations};
}

TokenResponse TokenResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<TokenResponse>;
    static const R reader("TokenResponse", {
                                               R::required<&TokenResponse::accessToken>({"access_token"}),
                                               R::required<&TokenResponse::key>({"Key", "key"}),
                                               R::optional<&TokenResponse::privateKey>({"PrivateKey", "privateKey"}),
                                               R::optional<&TokenResponse::refreshToken>({"refresh_token"}),
                                           });
    return reader.decode(value, path);
}

RefreshResponse RefreshResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<RefreshResponse>;
    static const R reader("RefreshResponse", {
                                                 R::required<&RefreshResponse::accessToken>({"access_token"}),
                                                 R::optional<&RefreshResponse::refreshToken>({"refresh_token"}),
                                                 R::optional<&RefreshResponse::expiresIn>({"expires_in"}),
                                             });
    return reader.decode(value, path);
}

ProfileResponse ProfileResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<ProfileResponse>;
    static const R reader("ProfileResponse", {
                                                 R::optional<&ProfileResponse::email>({"email", "Email"}),
                                                 R::optional<&ProfileResponse::key>({"key", "Key"}),
                                             });
    return reader.decode(value, path);
}

FolderResponse FolderResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<FolderResponse>;
    static const R reader("FolderResponse", {
                                                R::required<&FolderResponse::id>({"id", "Id"}),
                                                R::optional<&FolderResponse::name>({"name", "Name"}),
                                            });
    return reader.decode(value, path);
}

namespace {

const RecordReader<UriData>& uriDataReader() {
    using R = RecordReader<UriData>;
    static const R reader("UriData", {
                                         R::optional<&UriData::uri>({"uri", "Uri"}),
                                         R::optional<&UriData::match>({"match", "Match"}),
                                     });
    return reader;
}

}  // namespace

UriData UriData::decode(const boost::json::value& value, const DecodingPath& path) {
    return uriDataReader().decode(value, path);
}

UriData UriData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return uriDataReader().decode(value, path);
}

namespace {

const RecordReader<Fido2CredentialData>& fido2CredentialDataReader() {
    using R = RecordReader<Fido2CredentialData>;
    static const R reader(
        "Fido2CredentialData",
        {
            R::optional<&Fido2CredentialData::credentialId>({"credentialId", "CredentialId"}),
            R::optional<&Fido2CredentialData::keyType>({"keyType", "KeyType"}),
            R::optional<&Fido2CredentialData::keyAlgorithm>({"keyAlgorithm", "KeyAlgorithm"}),
            R::optional<&Fido2CredentialData::keyCurve>({"keyCurve", "KeyCurve"}),
            R::optional<&Fido2CredentialData::keyValue>({"keyValue", "KeyValue"}),
            R::optional<&Fido2CredentialData::rpId>({"rpId", "RpId"}),
            R::optional<&Fido2CredentialData::rpName>({"rpName", "RpName"}),
            R::optional<&Fido2CredentialData::counter>({"counter", "Counter"}),
            R::optional<&Fido2CredentialData::userHandle>({"userHandle", "UserHandle"}),
            R::optional<&Fido2CredentialData::userName>({"userName", "UserName"}),
            R::optional<&Fido2CredentialData::userDisplayName>({"userDisplayName", "UserDisplayName"}),
            R::optional<&Fido2CredentialData::discoverable>({"discoverable", "Discoverable"}),
            R::optional<&Fido2CredentialData::creationDate>({"creationDate", "CreationDate"}),
        });
    return reader;
}

}  // namespace

Fido2CredentialData Fido2CredentialData::decode(const boost::json::value& value, const DecodingPath& path) {
    return fido2CredentialDataReader().decode(value, path);
}

Fido2CredentialData Fido2CredentialData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return fido2CredentialDataReader().decode(value, path);
}

namespace {

const RecordReader<LoginData>& loginDataReader() {
    using R = RecordReader<LoginData>;
    static const R reader("LoginData",
                          {
                              R::optional<&LoginData::username>({"username", "Username"}),
                              R::optional<&LoginData::password>({"password", "Password"}),
                              R::optional<&LoginData::totp>({"totp", "Totp"}),
                              R::optional<&LoginData::uris>({"uris", "Uris"}),
                              R::optional<&LoginData::fido2Credentials>({"fido2Credentials", "Fido2Credentials"}),
                          });
    return reader;
}

}  // namespace

LoginData LoginData::decode(const boost::json::value& value, const DecodingPath& path) {
    return loginDataReader().decode(value, path);
}

LoginData LoginData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return loginDataReader().decode(value, path);
}

namespace {

const RecordReader<FieldData>& fieldDataReader() {
    using R = RecordReader<FieldData>;
    static const R reader("FieldData", {
                                           R::optional<&FieldData::name>({"name", "Name"}),
                                           R::optional<&FieldData::value>({"value", "Value"}),
                                           R::optional<&FieldData::type>({"type", "Type"}),
                                           R::optional<&FieldData::linkedId>({"linkedId", "LinkedId"}),
                                       });
    return reader;
}

}  // namespace

FieldData FieldData::decode(const boost::json::value& value, const DecodingPath& path) {
    return fieldDataReader().decode(value, path);
}

FieldData FieldData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return fieldDataReader().decode(value, path);
}

namespace {

const RecordReader<CardData>& cardDataReader() {
    using R = RecordReader<CardData>;
    static const R reader("CardData", {
                                          R::optional<&CardData::cardholderName>({"cardholderName", "CardholderName"}),
                                          R::optional<&CardData::brand>({"brand", "Brand"}),
                                          R::optional<&CardData::number>({"number", "Number"}),
                                          R::optional<&CardData::expMonth>({"expMonth", "ExpMonth"}),
                                          R::optional<&CardData::expYear>({"expYear", "ExpYear"}),
                                          R::optional<&CardData::code>({"code", "Code"}),
                                      });
    return reader;
}

}  // namespace

CardData CardData::decode(const boost::json::value& value, const DecodingPath& path) {
    return cardDataReader().decode(value, path);
}

CardData CardData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return cardDataReader().decode(value, path);
}

namespace {

const RecordReader<IdentityData>& identityDataReader() {
    using R = RecordReader<IdentityData>;
    static const R reader("IdentityData",
                          {
                              R::optional<&IdentityData::title>({"title", "Title"}),
                              R::optional<&IdentityData::firstName>({"firstName", "FirstName"}),
                              R::optional<&IdentityData::middleName>({"middleName", "MiddleName"}),
                              R::optional<&IdentityData::lastName>({"lastName", "LastName"}),
                              R::optional<&IdentityData::address1>({"address1", "Address1"}),
                              R::optional<&IdentityData::address2>({"address2", "Address2"}),
                              R::optional<&IdentityData::address3>({"address3", "Address3"}),
                              R::optional<&IdentityData::city>({"city", "City"}),
                              R::optional<&IdentityData::state>({"state", "State"}),
                              R::optional<&IdentityData::postalCode>({"postalCode", "PostalCode"}),
                              R::optional<&IdentityData::country>({"country", "Country"}),
                              R::optional<&IdentityData::company>({"company", "Company"}),
                              R::optional<&IdentityData::email>({"email", "Email"}),
                              R::optional<&IdentityData::phone>({"phone", "Phone"}),
                              R::optional<&IdentityData::ssn>({"ssn", "Ssn"}),
                              R::optional<&IdentityData::username>({"username", "Username"}),
                              R::optional<&IdentityData::passportNumber>({"passportNumber", "PassportNumber"}),
                              R::optional<&IdentityData::licenseNumber>({"licenseNumber", "LicenseNumber"}),
                          });
    return reader;
}

}  // namespace

IdentityData IdentityData::decode(const boost::json::value& value, const DecodingPath& path) {
    return identityDataReader().decode(value, path);
}

IdentityData IdentityData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return identityDataReader().decode(value, path);
}

namespace {

const RecordReader<SecureNoteData>& secureNoteDataReader() {
    using R = RecordReader<SecureNoteData>;
    static const R reader("SecureNoteData", {
                                                R::optional<&SecureNoteData::type>({"type", "Type"}),
                                            });
    return reader;
}

}  // namespace

SecureNoteData SecureNoteData::decode(const boost::json::value& value, const DecodingPath& path) {
    return secureNoteDataReader().decode(value, path);
}

SecureNoteData SecureNoteData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return secureNoteDataReader().decode(value, path);
}

namespace {

const RecordReader<PasswordHistoryData>& passwordHistoryDataReader() {
    using R = RecordReader<PasswordHistoryData>;
    static const R reader("PasswordHistoryData",
                          {
                              R::optional<&PasswordHistoryData::password>({"password", "Password"}),
                              R::optional<&PasswordHistoryData::lastUsedDate>({"lastUsedDate", "LastUsedDate"}),
                          });
    return reader;
}

}  // namespace

PasswordHistoryData PasswordHistoryData::decode(const boost::json::value& value, const DecodingPath& path) {
    return passwordHistoryDataReader().decode(value, path);
}

PasswordHistoryData PasswordHistoryData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return passwordHistoryDataReader().decode(value, path);
}

namespace {

const RecordReader<CipherResponse>& cipherResponseReader() {
    using R = RecordReader<CipherResponse>;
    static const R reader("CipherResponse",
                          {
                              R::required<&CipherResponse::id>({"id", "Id"}),
                              R::required<&CipherResponse::type>({"type", "Type"}),
                              R::optional<&CipherResponse::name>({"name", "Name"}),
                              R::optional<&CipherResponse::notes>({"notes", "Notes"}),
                              R::optional<&CipherResponse::key>({"key", "Key"}),
                              R::optional<&CipherResponse::login>({"login", "Login"}),
                              R::optional<&CipherResponse::favorite>({"favorite", "Favorite"}),
                              R::optional<&CipherResponse::folderId>({"folderId", "FolderId"}),
                              R::optional<&CipherResponse::revisionDate>({"revisionDate", "RevisionDate"}),
                              R::optional<&CipherResponse::deletedDate>({"deletedDate", "DeletedDate"}),
                              R::optional<&CipherResponse::fields>({"fields", "Fields"}),
                              R::optional<&CipherResponse::card>({"card", "Card"}),
                              R::optional<&CipherResponse::identity>({"identity", "Identity"}),
                              R::optional<&CipherResponse::secureNote>({"secureNote", "SecureNote"}),
                              R::optional<&CipherResponse::passwordHistory>({"passwordHistory", "PasswordHistory"}),
                              R::optional<&CipherResponse::organizationId>({"organizationId", "OrganizationId"}),
                              R::optional<&CipherResponse::creationDate>({"creationDate", "CreationDate"}),
                              R::optional<&CipherResponse::reprompt>({"reprompt", "Reprompt"}),
                          });
    return reader;
}

}  // namespace

CipherResponse CipherResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    return cipherResponseReader().decode(value, path);
}

CipherResponse CipherResponse::decode(const json::FlatValue& value, const DecodingPath& path) {
    return cipherResponseReader().decode(value, path);
}

SyncResponse SyncResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<SyncResponse>;
    static const R reader("SyncResponse", {
                                              R::optional<&SyncResponse::profile>(profileKeys),
                                              R::optional<&SyncResponse::ciphers>(cipherKeys),
                                              R::optional<&SyncResponse::folders>(folderKeys),
                                          });
    return reader.decode(value, path);
}

boost::json::object RegisterRequest::Keys::toJson() const {
    boost::json::object object;
    object.emplace("publicKey", publicKey);
    object.emplace("encryptedPrivateKey", encryptedPrivateKey);
    return object;
}

boost::json::object RegisterRequest::toJson() const {
    boost::json::object object;
    object.emplace("email", email);
    if (name) object.emplace("name", *name);
    object.emplace("masterPasswordHash",
                   boost::json::string_view(masterPasswordHash.data(), masterPasswordHash.size()));
    object.emplace("key", key);
    object.emplace("keys", keys.toJson());
    object.emplace("kdf", kdf);
    object.emplace("kdfIterations", kdfIterations);
    if (token) object.emplace("token", *token);
    if (organizationUserId) object.emplace("organizationUserId", *organizationUserId);
    return object;
}

std::string RegisterRequest::encoded() const {
    return json::write(boost::json::value(toJson()));
}

}  // namespace davivived
