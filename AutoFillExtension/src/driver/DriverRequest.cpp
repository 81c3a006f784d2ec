/*
 * Turns the driver's JSON request text into a DriverRequest, with one variant alternative for each
 * "kind". parse reads the document, requires an object root with a text "kind", and then hands the
 * work to small readers (text, optionalText, bytes, array, object). These look members up and
 * throw DriverRequestError naming the first member that is missing or of the wrong type. Shared
 * helpers build service identifiers and identities. The passkey kinds also decode base64url bytes
 * and the user-verification preference. Members no branch asks for are never looked at, so they
 * have no effect.
 */
#include "driver/DriverRequest.hpp"

#include "davivived/json/JsonReader.hpp"
#include "davivived/text/Base64.hpp"

#include <boost/json.hpp>

#include <fmt/format.h>

namespace autofill {

namespace {

namespace bj = boost::json;

// Every reading error goes through here, so callers of parse catch one exception type whose
// message names the member at fault.
[[noreturn]] void fail(std::string_view what) {
    throw DriverRequestError(std::string(what));
}

// A member set to JSON null counts as absent: optional readers then give nullopt and required ones
// report it as missing. For example, {"user": null} behaves like an identity with no "user".
const bj::value* member(const bj::object& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() || found->value().is_null() ? nullptr : &found->value();
}

// A missing or null member and a member that is not a string fail with different messages, both
// naming the member.
std::string text(const bj::object& object, std::string_view name) {
    const auto* value = member(object, name);
    if (value == nullptr) fail(fmt::format("\"{}\" is missing", name));
    if (!value->is_string()) fail(fmt::format("\"{}\" must be a text", name));
    return std::string(value->as_string());
}

// Checks presence first, so an absent member gives nullopt while a present member that is not a
// string still fails through text.
std::optional<std::string> optionalText(const bj::object& object, std::string_view name) {
    if (member(object, name) == nullptr) return std::nullopt;
    return text(object, name);
}

// With required false, an absent member gives empty bytes, which looks the same as an empty
// encoded value; with required true, absence fails. A text that does not decode as base64url fails
// and names the member.
davivived::Bytes bytes(const bj::object& object, std::string_view name, bool required) {
    const auto value = required ? std::optional(text(object, name)) : optionalText(object, name);
    if (!value) return {};
    auto decoded = davivived::base64::decodeUrl(*value);
    if (!decoded) fail(fmt::format("\"{}\" is not base64url", name));
    return std::move(*decoded);
}

// The returned reference points into the parsed document, so it is valid only while that document
// lives.
const bj::array& array(const bj::object& object, std::string_view name) {
    const auto* value = member(object, name);
    if (value == nullptr) fail(fmt::format("\"{}\" is missing", name));
    if (!value->is_array()) fail(fmt::format("\"{}\" must be a list", name));
    return value->as_array();
}

// The name is used only in the message.
const bj::object& object(const bj::value& value, std::string_view name) {
    if (!value.is_object()) fail(fmt::format("\"{}\" must be an object", name));
    return value.as_object();
}

// A bare string is a domain. An object needs "identifier", and its "type" may be absent or null
// (domain), "url" or "domain". Any other type fails, e.g. {"identifier": "x", "type": "app"}.
ServiceIdentifier serviceIdentifier(const bj::value& value, std::string_view name) {
    if (value.is_string()) return ServiceIdentifier{std::string(value.as_string()), ServiceIdentifier::Type::domain};
    const auto& o = object(value, name);
    ServiceIdentifier result{text(o, "identifier"), ServiceIdentifier::Type::domain};
    if (const auto type = optionalText(o, "type")) {
        if (*type == "url") {
            result.type = ServiceIdentifier::Type::url;
        } else if (*type != "domain") {
            fail(fmt::format("\"{}\" has the unknown type \"{}\"", name, *type));
        }
    }
    return result;
}

// An absent or null "serviceIdentifiers" gives an empty list, not an error. A present value that
// is not a list fails, and every entry is checked with the list's name in its messages.
std::vector<ServiceIdentifier> serviceIdentifiers(const bj::object& request) {
    std::vector<ServiceIdentifier> result;
    if (member(request, "serviceIdentifiers") == nullptr) return result;
    for (const auto& entry : array(request, "serviceIdentifiers")) {
        result.push_back(serviceIdentifier(entry, "serviceIdentifiers"));
    }
    return result;
}

// Absent or null means preferred. Only the three exact spellings are accepted, case-sensitively.
UserVerificationPreference preference(const bj::object& request) {
    const auto value = optionalText(request, "userVerification");
    if (!value || *value == "preferred") return UserVerificationPreference::preferred;
    if (*value == "required") return UserVerificationPreference::required;
    if (*value == "discouraged") return UserVerificationPreference::discouraged;
    // fail is [[noreturn]], so no return is needed after it.
    fail(fmt::format("\"userVerification\" has the unknown value \"{}\"", *value));
}

// "type" chooses the alternative. Password and oneTimeCode identities need a serviceIdentifier,
// and passkey identities need relyingPartyIdentifier. "user", "label" and "userName" default to
// empty text and the record identifier stays optional. A passkey's credentialID and userHandle are
// optional bytes.
CredentialIdentity identity(const bj::object& request) {
    const auto* value = member(request, "identity");
    if (value == nullptr) fail("\"identity\" is missing");
    const auto& o = object(*value, "identity");
    const auto type = text(o, "type");
    const auto record = optionalText(o, "recordIdentifier");
    if (type == "password") {
        const auto* si = member(o, "serviceIdentifier");
        if (si == nullptr) fail("\"serviceIdentifier\" is missing");
        return PasswordCredentialIdentity{serviceIdentifier(*si, "serviceIdentifier"),
                                          optionalText(o, "user").value_or(""), record};
    }
    if (type == "oneTimeCode") {
        const auto* si = member(o, "serviceIdentifier");
        if (si == nullptr) fail("\"serviceIdentifier\" is missing");
        return OneTimeCodeCredentialIdentity{serviceIdentifier(*si, "serviceIdentifier"),
                                             optionalText(o, "label").value_or(""), record};
    }
    if (type == "passkey") {
        return PasskeyCredentialIdentity{text(o, "relyingPartyIdentifier"), optionalText(o, "userName").value_or(""),
                                         bytes(o, "credentialID", false), bytes(o, "userHandle", false), record};
    }
    fail(fmt::format("the identity type \"{}\" is unknown", type));
}

// The request type follows the identity, as the system's request classes do.
CredentialRequest credentialRequest(const bj::object& request) {
    CredentialRequest result;
    result.credentialIdentity = identity(request);
    // Only a passkey identity reads clientDataHash (required) and userVerification. For a password
    // identity, type keeps the value CredentialRequest starts with, and those members are ignored.
    if (std::holds_alternative<PasskeyCredentialIdentity>(result.credentialIdentity)) {
        result.type = CredentialRequest::Type::passkeyAssertion;
        result.clientDataHash = bytes(request, "clientDataHash", true);
        result.userVerificationPreference = preference(request);
    } else if (std::holds_alternative<OneTimeCodeCredentialIdentity>(result.credentialIdentity)) {
        result.type = CredentialRequest::Type::oneTimeCode;
    }
    return result;
}

}  // namespace

// The document is held in an optional so that a parse error of any std::exception type becomes one
// DriverRequestError, while the document still outlives the references the readers return.
DriverRequest DriverRequest::parse(std::string_view json) {
    std::optional<davivived::json::ParsedDocument> document;
    try {
        document.emplace(davivived::json::parseDocument(json));
    } catch (const std::exception&) {
        fail("the request is not JSON");
    }
    // Each branch below reads only the members of its own kind.
    const auto& request = object(document->root(), "request");
    const auto kind = text(request, "kind");

    if (kind == "passwordList") return {PasswordList{serviceIdentifiers(request)}};
    if (kind == "oneTimeCodeList") return {OneTimeCodeList{serviceIdentifiers(request)}};
    if (kind == "suggestions") return {Suggestions{serviceIdentifiers(request)}};
    if (kind == "passkeyAssertionList") {
        // The assertion list needs clientDataHash and relyingParty; its serviceIdentifiers are
        // optional, as in the other lists. The last parameter is left empty.
        PasskeyRequestParameters parameters{
            bytes(request, "clientDataHash", true), text(request, "relyingParty"), preference(request), {}};
        return {PasskeyAssertionList{serviceIdentifiers(request), std::move(parameters)}};
    }
    if (kind == "interface") return {Interface{credentialRequest(request)}};
    if (kind == "silent") return {Silent{credentialRequest(request)}};
    // The identity is built from top-level members, with no credential ID and no record
    // identifier; userHandle is optional bytes.
    if (kind == "passkeyRegistration") {
        CredentialRequest registration;
        registration.type = CredentialRequest::Type::passkeyRegistration;
        registration.credentialIdentity = PasskeyCredentialIdentity{text(request, "relyingParty"),
                                                                    optionalText(request, "userName").value_or(""),
                                                                    {},
                                                                    bytes(request, "userHandle", false),
                                                                    std::nullopt};
        registration.clientDataHash = bytes(request, "clientDataHash", true);
        // "supportedAlgorithms" is required, and each entry must be a JSON integer that fits
        // int64: -7 passes, -7.0 fails. An empty list is accepted here.
        for (const auto& algorithm : array(request, "supportedAlgorithms")) {
            if (!algorithm.is_int64()) fail("\"supportedAlgorithms\" must hold integers");
            registration.supportedAlgorithms.push_back(algorithm.as_int64());
        }
        // excludedCredentials stays nullopt when the member is absent or null, but becomes an
        // empty vector for [], so later code can tell the two apart.
        if (member(request, "excludedCredentials") != nullptr) {
            std::vector<davivived::Bytes> excluded;
            for (const auto& entry : array(request, "excludedCredentials")) {
                if (!entry.is_string()) fail("\"excludedCredentials\" must hold texts");
                auto decoded = davivived::base64::decodeUrl(entry.as_string());
                if (!decoded) fail("\"excludedCredentials\" holds a text that is not base64url");
                excluded.push_back(std::move(*decoded));
            }
            registration.excludedCredentials = std::move(excluded);
        }
        return {Registration{std::move(registration)}};
    }
    // Any other kind fails and names it, including different capitalisations of a known kind.
    fail(fmt::format("the request kind \"{}\" is unknown", kind));
}

}  // namespace autofill
