/*
 * Decodes the server's JSON answers for prelogin, token, refresh, profile, folder, vault item and
 * sync calls, and encodes the registration request. Most decoders declare a RecordReader member
 * table once, in a function-local static, and hand the value to it; whether a member is registered
 * as required or optional sets what the reader demands. PreloginResponse and TokenResponse read a
 * few members by hand after the reader has run, and PreloginResponse::kdfConfig checks the
 * key-derivation settings only when it is called. The vault item records pair a boost::json::value
 * overload for std::string with a json::FlatValue overload for both text types, and WireByteCount
 * accepts a size written either as a number or as decimal text.
 */
#include "davivived/net/WireRecords.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "net/JsonMembers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

namespace davivived {

using json::DecodingPath;
using json::RecordReader;

// Only kdf goes through the reader table; the three numeric settings are filled in afterwards from
// the raw object, and wholeNumber returns nullopt rather than throwing for any value kind it does
// not accept.
PreloginResponse PreloginResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<PreloginResponse>;
    static const R reader("PreloginResponse", {
                                                  R::required<&PreloginResponse::kdf>({"kdf", "Kdf"}),
                                              });
    // The reader runs first, so any error it raises for this record surfaces before the hand-read
    // settings are looked at.
    PreloginResponse response = reader.decode(value, path);
    // Read apart from the record: a PBKDF2 answer's memory and parallelism must not fail its
    // login whatever they hold, and a setting that is not a whole number counts as not given
    // (kdfConfig refuses it so, naming the setting, with the same sentence for each of them).
    const auto wholeNumber = [&](std::string_view camel, std::string_view pascal) -> std::optional<std::int64_t> {
        const auto& object = value.get_object();
        const auto* member = object.if_contains(camel);
        // The camelCase key wins when both spellings are present; the PascalCase one is consulted
        // only when the camelCase key is absent.
        if (member == nullptr) member = object.if_contains(pascal);
        // An absent key gives the same nullopt as a value of the wrong kind, so kdfConfig cannot
        // tell the two apart.
        if (member == nullptr) return std::nullopt;
        // Boost.JSON's parser stores integers that fit in int64 as int64, so ordinary counts such
        // as 600000 take this branch.
        if (const auto* number = member->if_int64()) return *number;
        // A uint64 is accepted only up to INT64_MAX; 18446744073709551615 fails the test and
        // counts as not given instead of wrapping to a negative number.
        if (const auto* number = member->if_uint64(); number != nullptr && *number <= INT64_MAX)
            return static_cast<std::int64_t>(*number);
        // Doubles, strings, booleans and null all end here, so 3.0 or "3" counts as not given.
        return std::nullopt;
    };
    // Each setting is read on its own; a PBKDF2 answer may still carry kdfMemory and
    // kdfParallelism, which kdfConfig then leaves out of its result.
    response.kdfIterations = wholeNumber("kdfIterations", "KdfIterations");
    response.kdfMemory = wholeNumber("kdfMemory", "KdfMemory");
    response.kdfParallelism = wholeNumber("kdfParallelism", "KdfParallelism");
    return response;
}

// Builds the key-derivation configuration from the decoded fields and throws rather than returning
// a partial one. The checks run in a fixed order: an unknown kdf name first, then a missing
// iteration count, then the algorithm's own checks.
KdfConfig PreloginResponse::kdfConfig() const {
    // An empty result means the kdf name was not recognized, which is reported as an unsupported
    // KDF naming the raw value.
    const auto algorithm = KdfConfig::algorithmFromRawValue(kdf);
    if (!algorithm) throw CryptoError::unsupportedKdf(kdf);
    const bool argon2 = *algorithm == KdfConfig::Algorithm::argon2id;
    // A missing count, including one wholeNumber rejected such as 3.5, is reported with the bounds
    // for the announced algorithm: the Argon2 iteration range for argon2id, otherwise the PBKDF2
    // minimum up to the shared maximum.
    if (!kdfIterations) {
        const KdfConfig::Range range =
            argon2 ? KdfConfig::kArgon2Iterations
                   : KdfConfig::Range{KdfConfig::kMinimumPbkdf2Iterations, KdfConfig::kMaximumIterations};
        throw CryptoError::unsupportedKdfSetting("iterations", std::nullopt, range.minimum, range.maximum);
    }
    // For argon2id, memory and parallelism go into the configuration even when empty, validation
    // is delegated to checkArgon2Settings on the assembled value, and the configuration is
    // returned only if that call returns.
    if (argon2) {
        const KdfConfig announced{*algorithm, *kdfIterations, kdfMemory, kdfParallelism};
        announced.checkArgon2Settings();
        return announced;
    }
    // PBKDF2 counts are range-checked here and reported as an invalid server response, a different
    // error type from the missing-count case; a count of 5 that iterationsInRange rejects gives
    // the message "kdfIterations out of range: 5".
    if (!KdfConfig::iterationsInRange(*algorithm, *kdfIterations)) {
        throw ApiError::invalidResponse(fmt::format("kdfIterations out of range: {}", *kdfIterations));
    }
    // Built from algorithm and iterations alone, so whatever kdfMemory and kdfParallelism hold has
    // no effect on a PBKDF2 configuration.
    return KdfConfig{*algorithm, *kdfIterations};
}

// Member names mix styles: access_token and refresh_token are matched only in snake_case, while
// the two key members list PascalCase before camelCase. accessToken and key are required.
TokenResponse TokenResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<TokenResponse>;
    static const R reader("TokenResponse", {
                                               R::required<&TokenResponse::accessToken>({"access_token"}),
                                               R::required<&TokenResponse::key>({"Key", "key"}),
                                               R::optional<&TokenResponse::privateKey>({"PrivateKey", "privateKey"}),
                                               R::optional<&TokenResponse::refreshToken>({"refresh_token"}),
                                           });
    // The table has no entry for the two-factor token; it is looked up by hand after the reader
    // succeeds.
    TokenResponse response = reader.decode(value, path);
    // Servers write this member in more letter cases than a candidate list could name.
    if (const auto* token = detail::memberIgnoringCase(value.get_object(), "TwoFactorToken");
        token != nullptr && token->is_string())
        response.twoFactorToken = SecureString(std::string_view(token->get_string()));
    return response;
}

// Only access_token is required; refresh_token and expires_in may be absent, and all three are
// matched in snake_case only.
RefreshResponse RefreshResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<RefreshResponse>;
    static const R reader("RefreshResponse", {
                                                 R::required<&RefreshResponse::accessToken>({"access_token"}),
                                                 R::optional<&RefreshResponse::refreshToken>({"refresh_token"}),
                                                 R::optional<&RefreshResponse::expiresIn>({"expires_in"}),
                                             });
    return reader.decode(value, path);
}

// Every profile member is optional, so the reader demands none of these keys; organizations and
// organizationsNew are separate members read side by side.
ProfileResponse ProfileResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<ProfileResponse>;
    static const R reader("ProfileResponse",
                          {
                              R::optional<&ProfileResponse::email>({"email", "Email"}),
                              R::optional<&ProfileResponse::key>({"key", "Key"}),
                              R::optional<&ProfileResponse::privateKey>({"privateKey", "PrivateKey"}),
                              R::optional<&ProfileResponse::accountKeys>({"accountKeys", "AccountKeys"}),
                              R::optional<&ProfileResponse::organizations>({"organizations", "Organizations"}),
                              R::optional<&ProfileResponse::organizationsNew>({"organizationsNew", "OrganizationsNew"}),
                          });
    return reader.decode(value, path);
}

// A folder must carry id; name may be absent.
FolderResponse FolderResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<FolderResponse>;
    static const R reader("FolderResponse", {
                                                R::required<&FolderResponse::id>({"id", "Id"}),
                                                R::optional<&FolderResponse::name>({"name", "Name"}),
                                            });
    return reader.decode(value, path);
}

namespace {

template <WireText Text>
const RecordReader<BasicUriData<Text>>& uriDataReader() {
    using D = BasicUriData<Text>;
    using R = RecordReader<D>;
    // Two optional members, uri and match, built once per text type like the other static readers.
    static const R reader("UriData", {
                                         R::template optional<&D::uri>({"uri", "Uri"}),
                                         R::template optional<&D::match>({"match", "Match"}),
                                     });
    return reader;
}

}  // namespace

// std::string only, through the shared URI reader.
template <WireText Text>
BasicUriData<Text> BasicUriData<Text>::decode(const boost::json::value& value,
                                              const DecodingPath& path) requires std::same_as<Text, std::string> {
    return uriDataReader<Text>().decode(value, path);
}

// Serves both text types through the same URI reader.
template <WireText Text>
BasicUriData<Text> BasicUriData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return uriDataReader<Text>().decode(value, path);
}

// Instantiated for both text types; the std::string_view form gets only the FlatValue overload.
template struct BasicUriData<std::string>;
template struct BasicUriData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicFido2CredentialData<Text>>& fido2CredentialDataReader() {
    using D = BasicFido2CredentialData<Text>;
    using R = RecordReader<D>;
    // Thirteen members, all optional, covering the credential's key material, relying party, user
    // and counter.
    static const R reader("Fido2CredentialData",
                          {
                              R::template optional<&D::credentialId>({"credentialId", "CredentialId"}),
                              R::template optional<&D::keyType>({"keyType", "KeyType"}),
                              R::template optional<&D::keyAlgorithm>({"keyAlgorithm", "KeyAlgorithm"}),
                              R::template optional<&D::keyCurve>({"keyCurve", "KeyCurve"}),
                              R::template optional<&D::keyValue>({"keyValue", "KeyValue"}),
                              R::template optional<&D::rpId>({"rpId", "RpId"}),
                              R::template optional<&D::rpName>({"rpName", "RpName"}),
                              R::template optional<&D::counter>({"counter", "Counter"}),
                              R::template optional<&D::userHandle>({"userHandle", "UserHandle"}),
                              R::template optional<&D::userName>({"userName", "UserName"}),
                              R::template optional<&D::userDisplayName>({"userDisplayName", "UserDisplayName"}),
                              R::template optional<&D::discoverable>({"discoverable", "Discoverable"}),
                              R::template optional<&D::creationDate>({"creationDate", "CreationDate"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared FIDO2 credential reader.
template <WireText Text>
BasicFido2CredentialData<Text> BasicFido2CredentialData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return fido2CredentialDataReader<Text>().decode(value, path);
}

// Serves both text types through the same FIDO2 credential reader.
template <WireText Text>
BasicFido2CredentialData<Text> BasicFido2CredentialData<Text>::decode(const json::FlatValue& value,
                                                                      const DecodingPath& path) {
    return fido2CredentialDataReader<Text>().decode(value, path);
}

template struct BasicFido2CredentialData<std::string>;
template struct BasicFido2CredentialData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicLoginData<Text>>& loginDataReader() {
    using D = BasicLoginData<Text>;
    using R = RecordReader<D>;
    // Five optional members; uris and fido2Credentials are registered the same way as the plain
    // text members.
    static const R reader("LoginData",
                          {
                              R::template optional<&D::username>({"username", "Username"}),
                              R::template optional<&D::password>({"password", "Password"}),
                              R::template optional<&D::totp>({"totp", "Totp"}),
                              R::template optional<&D::uris>({"uris", "Uris"}),
                              R::template optional<&D::fido2Credentials>({"fido2Credentials", "Fido2Credentials"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared login reader.
template <WireText Text>
BasicLoginData<Text> BasicLoginData<Text>::decode(const boost::json::value& value,
                                                  const DecodingPath& path) requires std::same_as<Text, std::string> {
    return loginDataReader<Text>().decode(value, path);
}

// Serves both text types through the same login reader.
template <WireText Text>
BasicLoginData<Text> BasicLoginData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return loginDataReader<Text>().decode(value, path);
}

template struct BasicLoginData<std::string>;
template struct BasicLoginData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicFieldData<Text>>& fieldDataReader() {
    using D = BasicFieldData<Text>;
    using R = RecordReader<D>;
    // Four optional members: name, value, type and linkedId.
    static const R reader("FieldData", {
                                           R::template optional<&D::name>({"name", "Name"}),
                                           R::template optional<&D::value>({"value", "Value"}),
                                           R::template optional<&D::type>({"type", "Type"}),
                                           R::template optional<&D::linkedId>({"linkedId", "LinkedId"}),
                                       });
    return reader;
}

}  // namespace

// std::string only, through the shared field reader.
template <WireText Text>
BasicFieldData<Text> BasicFieldData<Text>::decode(const boost::json::value& value,
                                                  const DecodingPath& path) requires std::same_as<Text, std::string> {
    return fieldDataReader<Text>().decode(value, path);
}

// Serves both text types through the same field reader.
template <WireText Text>
BasicFieldData<Text> BasicFieldData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return fieldDataReader<Text>().decode(value, path);
}

template struct BasicFieldData<std::string>;
template struct BasicFieldData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicCardData<Text>>& cardDataReader() {
    using D = BasicCardData<Text>;
    using R = RecordReader<D>;
    // Six optional members; expMonth and expYear are separate members.
    static const R reader("CardData",
                          {
                              R::template optional<&D::cardholderName>({"cardholderName", "CardholderName"}),
                              R::template optional<&D::brand>({"brand", "Brand"}),
                              R::template optional<&D::number>({"number", "Number"}),
                              R::template optional<&D::expMonth>({"expMonth", "ExpMonth"}),
                              R::template optional<&D::expYear>({"expYear", "ExpYear"}),
                              R::template optional<&D::code>({"code", "Code"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared card reader.
template <WireText Text>
BasicCardData<Text> BasicCardData<Text>::decode(const boost::json::value& value,
                                                const DecodingPath& path) requires std::same_as<Text, std::string> {
    return cardDataReader<Text>().decode(value, path);
}

// Serves both text types through the same card reader.
template <WireText Text>
BasicCardData<Text> BasicCardData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return cardDataReader<Text>().decode(value, path);
}

template struct BasicCardData<std::string>;
template struct BasicCardData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicIdentityData<Text>>& identityDataReader() {
    using D = BasicIdentityData<Text>;
    using R = RecordReader<D>;
    // Eighteen members, all optional, including the three address lines and the passport and
    // license numbers.
    static const R reader("IdentityData",
                          {
                              R::template optional<&D::title>({"title", "Title"}),
                              R::template optional<&D::firstName>({"firstName", "FirstName"}),
                              R::template optional<&D::middleName>({"middleName", "MiddleName"}),
                              R::template optional<&D::lastName>({"lastName", "LastName"}),
                              R::template optional<&D::address1>({"address1", "Address1"}),
                              R::template optional<&D::address2>({"address2", "Address2"}),
                              R::template optional<&D::address3>({"address3", "Address3"}),
                              R::template optional<&D::city>({"city", "City"}),
                              R::template optional<&D::state>({"state", "State"}),
                              R::template optional<&D::postalCode>({"postalCode", "PostalCode"}),
                              R::template optional<&D::country>({"country", "Country"}),
                              R::template optional<&D::company>({"company", "Company"}),
                              R::template optional<&D::email>({"email", "Email"}),
                              R::template optional<&D::phone>({"phone", "Phone"}),
                              R::template optional<&D::ssn>({"ssn", "Ssn"}),
                              R::template optional<&D::username>({"username", "Username"}),
                              R::template optional<&D::passportNumber>({"passportNumber", "PassportNumber"}),
                              R::template optional<&D::licenseNumber>({"licenseNumber", "LicenseNumber"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared identity reader.
template <WireText Text>
BasicIdentityData<Text> BasicIdentityData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return identityDataReader<Text>().decode(value, path);
}

// Serves both text types through the same identity reader.
template <WireText Text>
BasicIdentityData<Text> BasicIdentityData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return identityDataReader<Text>().decode(value, path);
}

template struct BasicIdentityData<std::string>;
template struct BasicIdentityData<std::string_view>;

namespace {

// SecureNoteData is not templated on a text type, so there is a single reader and neither decode
// overload carries a constraint.
const RecordReader<SecureNoteData>& secureNoteDataReader() {
    using R = RecordReader<SecureNoteData>;
    static const R reader("SecureNoteData", {
                                                R::optional<&SecureNoteData::type>({"type", "Type"}),
                                            });
    return reader;
}

}  // namespace

// Reads a boost::json::value through the single secure note reader.
SecureNoteData SecureNoteData::decode(const boost::json::value& value, const DecodingPath& path) {
    return secureNoteDataReader().decode(value, path);
}

// Reads a json::FlatValue through the same reader, so both representations accept the same keys.
SecureNoteData SecureNoteData::decode(const json::FlatValue& value, const DecodingPath& path) {
    return secureNoteDataReader().decode(value, path);
}

namespace {

template <WireText Text>
const RecordReader<BasicPasswordHistoryData<Text>>& passwordHistoryDataReader() {
    using D = BasicPasswordHistoryData<Text>;
    using R = RecordReader<D>;
    // Two optional members, password and lastUsedDate.
    static const R reader("PasswordHistoryData",
                          {
                              R::template optional<&D::password>({"password", "Password"}),
                              R::template optional<&D::lastUsedDate>({"lastUsedDate", "LastUsedDate"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared password history reader.
template <WireText Text>
BasicPasswordHistoryData<Text> BasicPasswordHistoryData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return passwordHistoryDataReader<Text>().decode(value, path);
}

// Serves both text types through the same password history reader.
template <WireText Text>
BasicPasswordHistoryData<Text> BasicPasswordHistoryData<Text>::decode(const json::FlatValue& value,
                                                                      const DecodingPath& path) {
    return passwordHistoryDataReader<Text>().decode(value, path);
}

template struct BasicPasswordHistoryData<std::string>;
template struct BasicPasswordHistoryData<std::string_view>;

namespace {

// Overloaded for the two value representations so the readByteCount template can ask the same
// question of either.
bool isText(const boost::json::value& value) noexcept {
    return value.is_string();
}
bool isText(const json::FlatValue& value) noexcept {
    return value.kind() == json::FlatValue::Kind::string;
}

// Reads a byte count that may arrive as a JSON number or as decimal text. Malformed text never
// throws here; it yields a default WireByteCount.
template <typename Value>
WireByteCount readByteCount(const Value& value, const DecodingPath& path) {
    // A value that is not a string is handed to readInt64 as it stands.
    if (!isText(value)) return WireByteCount{json::readInt64(value, path, "AttachmentData")};
    const std::string_view text = json::readString(value, path, "AttachmentData");
    std::int64_t bytes = 0;
    const auto* end = text.data() + text.size();
    // std::from_chars takes no leading whitespace or plus sign and reports overflow as an error
    // instead of wrapping.
    const auto [rest, error] = std::from_chars(text.data(), end, bytes);
    // The whole text must be consumed and the result non-negative: "1024" gives 1024, while "12kb"
    // stops early, " 12" and "" fail to parse, "-5" is negative and "99999999999999999999"
    // overflows, and each of these gives the default count.
    if (text.empty() || error != std::errc{} || rest != end || bytes < 0) return WireByteCount{};
    return WireByteCount{bytes};
}

template <WireText Text>
const RecordReader<BasicAttachmentData<Text>>& attachmentDataReader() {
    using D = BasicAttachmentData<Text>;
    using R = RecordReader<D>;
    // Six optional members; size and sizeName are separate members.
    static const R reader("AttachmentData", {
                                                R::template optional<&D::id>({"id", "Id"}),
                                                R::template optional<&D::url>({"url", "Url"}),
                                                R::template optional<&D::fileName>({"fileName", "FileName"}),
                                                R::template optional<&D::key>({"key", "Key"}),
                                                R::template optional<&D::size>({"size", "Size"}),
                                                R::template optional<&D::sizeName>({"sizeName", "SizeName"}),
                                            });
    return reader;
}

}  // namespace

// Both overloads share readByteCount, so a size decodes the same from either value representation.
WireByteCount WireByteCount::decode(const boost::json::value& value, const DecodingPath& path) {
    return readByteCount(value, path);
}

WireByteCount WireByteCount::decode(const json::FlatValue& value, const DecodingPath& path) {
    return readByteCount(value, path);
}

// std::string only, through the shared attachment reader.
template <WireText Text>
BasicAttachmentData<Text> BasicAttachmentData<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return attachmentDataReader<Text>().decode(value, path);
}

// Serves both text types through the same attachment reader.
template <WireText Text>
BasicAttachmentData<Text> BasicAttachmentData<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return attachmentDataReader<Text>().decode(value, path);
}

template struct BasicAttachmentData<std::string>;
template struct BasicAttachmentData<std::string_view>;

namespace {

template <WireText Text>
const RecordReader<BasicCipherResponse<Text>>& cipherResponseReader() {
    using D = BasicCipherResponse<Text>;
    using R = RecordReader<D>;
    // Twenty-nine members of which only id is required; the nested login, card, identity, secure
    // note, SSH key, bank account, driver's license and passport members are all optional.
    static const R reader("CipherResponse",
                          {
                              R::template required<&D::id>({"id", "Id"}),
                              R::template optional<&D::type>({"type", "Type"}),
                              R::template optional<&D::name>({"name", "Name"}),
                              R::template optional<&D::notes>({"notes", "Notes"}),
                              R::template optional<&D::key>({"key", "Key"}),
                              R::template optional<&D::login>({"login", "Login"}),
                              R::template optional<&D::favorite>({"favorite", "Favorite"}),
                              R::template optional<&D::folderId>({"folderId", "FolderId"}),
                              R::template optional<&D::revisionDate>({"revisionDate", "RevisionDate"}),
                              R::template optional<&D::deletedDate>({"deletedDate", "DeletedDate"}),
                              R::template optional<&D::archivedDate>({"archivedDate", "ArchivedDate"}),
                              R::template optional<&D::fields>({"fields", "Fields"}),
                              R::template optional<&D::card>({"card", "Card"}),
                              R::template optional<&D::identity>({"identity", "Identity"}),
                              R::template optional<&D::secureNote>({"secureNote", "SecureNote"}),
                              R::template optional<&D::passwordHistory>({"passwordHistory", "PasswordHistory"}),
                              R::template optional<&D::organizationId>({"organizationId", "OrganizationId"}),
                              R::template optional<&D::creationDate>({"creationDate", "CreationDate"}),
                              R::template optional<&D::reprompt>({"reprompt", "Reprompt"}),
                              R::template optional<&D::attachments>({"attachments", "Attachments"}),
                              R::template optional<&D::collectionIds>({"collectionIds", "CollectionIds"}),
                              R::template optional<&D::edit>({"edit", "Edit"}),
                              R::template optional<&D::viewPassword>({"viewPassword", "ViewPassword"}),
                              R::template optional<&D::permissions>({"permissions", "Permissions"}),
                              R::template optional<&D::sshKey>({"sshKey", "SshKey"}),
                              R::template optional<&D::bankAccount>({"bankAccount", "BankAccount"}),
                              R::template optional<&D::driversLicense>({"driversLicense", "DriversLicense"}),
                              R::template optional<&D::passport>({"passport", "Passport"}),
                              R::template optional<&D::data>({"data", "Data"}),
                          });
    return reader;
}

}  // namespace

// std::string only, through the shared cipher reader.
template <WireText Text>
BasicCipherResponse<Text> BasicCipherResponse<Text>::decode(
    const boost::json::value& value, const DecodingPath& path) requires std::same_as<Text, std::string> {
    return cipherResponseReader<Text>().decode(value, path);
}

// Serves both text types through the same cipher reader.
template <WireText Text>
BasicCipherResponse<Text> BasicCipherResponse<Text>::decode(const json::FlatValue& value, const DecodingPath& path) {
    return cipherResponseReader<Text>().decode(value, path);
}

// Instantiated for both text types; the std::string_view form is reachable only through the
// FlatValue overload.
template struct BasicCipherResponse<std::string>;
template struct BasicCipherResponse<std::string_view>;

SyncResponse SyncResponse::decode(const boost::json::value& value, const DecodingPath& path) {
    using R = RecordReader<SyncResponse>;
    // The candidate key lists come from the named constants profileKeys, cipherKeys, folderKeys,
    // collectionKeys and policyKeys rather than inline literals, and all five members are
    // optional.
    static const R reader("SyncResponse", {
                                              R::optional<&SyncResponse::profile>(profileKeys),
                                              R::optional<&SyncResponse::ciphers>(cipherKeys),
                                              R::optional<&SyncResponse::folders>(folderKeys),
                                              R::optional<&SyncResponse::collections>(collectionKeys),
                                              R::optional<&SyncResponse::policies>(policyKeys),
                                          });
    return reader.decode(value, path);
}

// Both keys are always written, under camelCase names.
boost::json::object RegisterRequest::Keys::toJson() const {
    boost::json::object object;
    object.emplace("publicKey", publicKey);
    object.emplace("encryptedPrivateKey", encryptedPrivateKey);
    return object;
}

// Builds the registration body with camelCase keys. email, masterPasswordHash, key, keys, kdf and
// kdfIterations are always written; name, kdfMemory, kdfParallelism, token and organizationUserId
// are added only when engaged, and an empty one is left out entirely rather than written as null.
boost::json::object RegisterRequest::toJson() const {
    boost::json::object object;
    object.emplace("email", email);
    if (name) object.emplace("name", *name);
    // The hash is passed as a boost::json::string_view over its data and size, and Boost.JSON
    // copies that text into the object's own string.
    object.emplace("masterPasswordHash",
                   boost::json::string_view(masterPasswordHash.data(), masterPasswordHash.size()));
    object.emplace("key", key);
    object.emplace("keys", keys.toJson());
    object.emplace("kdf", kdf);
    object.emplace("kdfIterations", kdfIterations);
    if (kdfMemory) object.emplace("kdfMemory", *kdfMemory);
    if (kdfParallelism) object.emplace("kdfParallelism", *kdfParallelism);
    if (token) object.emplace("token", *token);
    if (organizationUserId) object.emplace("organizationUserId", *organizationUserId);
    return object;
}

// Wraps the object in a boost::json::value and serializes it with json::write; each call rebuilds
// the object from the current fields.
std::string RegisterRequest::encoded() const {
    return json::write(boost::json::value(toJson()));
}

}  // namespace davivived
