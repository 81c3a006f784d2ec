#pragma once
// What the system hands the plug-in and what the plug-in hands back. Linux has no
// credential-provider framework, so these are our own values, shaped after what a system
// AutoFill service passes: service identifiers, the identities it offered as suggestions,
// credential requests and the four kinds of credential. The driver reads them from and
// writes them to JSON; the controller only ever sees these values.

#include "davivived/core/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace autofill {

/// The page or application a request comes from.
struct ServiceIdentifier {
    enum class Type { domain, url };
    std::string identifier;
    Type type = Type::domain;
    friend bool operator==(const ServiceIdentifier&, const ServiceIdentifier&) = default;
};

/// How much the relying party wants the user verified during a passkey operation.
enum class UserVerificationPreference { required, preferred, discouraged };

/// A published password identity the system offered and the user chose.
struct PasswordCredentialIdentity {
    ServiceIdentifier serviceIdentifier;
    std::string user;
    std::optional<std::string> recordIdentifier;
    friend bool operator==(const PasswordCredentialIdentity&, const PasswordCredentialIdentity&) = default;
};

/// A published one-time-code identity.
struct OneTimeCodeCredentialIdentity {
    ServiceIdentifier serviceIdentifier;
    std::string label;
    std::optional<std::string> recordIdentifier;
    friend bool operator==(const OneTimeCodeCredentialIdentity&, const OneTimeCodeCredentialIdentity&) = default;
};

/// A passkey the relying party may ask for, or the one a registration would create.
struct PasskeyCredentialIdentity {
    std::string relyingPartyIdentifier;
    std::string userName;
    davivived::Bytes credentialID;
    davivived::Bytes userHandle;
    std::optional<std::string> recordIdentifier;
    friend bool operator==(const PasskeyCredentialIdentity&, const PasskeyCredentialIdentity&) = default;
};

using CredentialIdentity =
    std::variant<PasswordCredentialIdentity, OneTimeCodeCredentialIdentity, PasskeyCredentialIdentity>;

/// The service identifier of any identity; a passkey's is its relying party as a domain.
ServiceIdentifier serviceIdentifierOf(const CredentialIdentity& identity);
/// The user name of any identity; a one-time-code identity has none (empty).
std::string userOf(const CredentialIdentity& identity);
/// The record identifier of any identity.
std::optional<std::string> recordIdentifierOf(const CredentialIdentity& identity);

/// The parameters of a passkey assertion request made before the user chose a passkey.
struct PasskeyRequestParameters {
    davivived::Bytes clientDataHash;
    std::string relyingPartyIdentifier;
    UserVerificationPreference userVerificationPreference = UserVerificationPreference::preferred;
    std::vector<davivived::Bytes> allowedCredentials;
};

/// One request for a credential of an identity, or for a new passkey.
struct CredentialRequest {
    /// The request kinds, numbered as the system numbers them.
    enum class Type : std::int8_t { password = 0, passkeyAssertion = 1, passkeyRegistration = 2, oneTimeCode = 3 };

    Type type = Type::password;
    CredentialIdentity credentialIdentity{};
    /// Passkey requests only.
    davivived::Bytes clientDataHash{};
    UserVerificationPreference userVerificationPreference = UserVerificationPreference::preferred;
    /// Registration only: COSE algorithm identifiers the relying party accepts, in its order.
    std::vector<std::int64_t> supportedAlgorithms{};
    /// Registration only: credential IDs that must not be created again; none = no list.
    std::optional<std::vector<davivived::Bytes>> excludedCredentials{};

    /// A passkey request: an assertion or registration whose identity is a passkey identity.
    bool isPasskeyRequest() const {
        return (type == Type::passkeyAssertion || type == Type::passkeyRegistration) &&
               std::holds_alternative<PasskeyCredentialIdentity>(credentialIdentity);
    }
};

// --- what goes back ---------------------------------------------------------------------

struct PasswordCredential {
    std::string user;
    davivived::SecureString password;
};

struct OneTimeCodeCredential {
    davivived::SecureString code;
};

struct PasskeyAssertionCredential {
    davivived::Bytes userHandle;
    std::string relyingParty;
    davivived::Bytes signature;
    davivived::Bytes clientDataHash;
    davivived::Bytes authenticatorData;
    davivived::Bytes credentialID;
};

struct PasskeyRegistrationCredential {
    std::string relyingParty;
    davivived::Bytes clientDataHash;
    davivived::Bytes credentialID;
    davivived::Bytes attestationObject;
};

/// The codes with which a request is cancelled.
enum class ProviderErrorCode : int {
    /// The plug-in refused the request ("Cancel" on a refusal screen).
    failed = 0,
    /// The user cancelled.
    userCanceled = 1,
    /// A request without interface could not proceed without the user.
    userInteractionRequired = 100,
    /// The identity or the chosen item gives no credential.
    credentialIdentityNotFound = 101,
    /// The vault already holds one of the credentials the relying party excludes.
    matchedExcludedCredential = 102,
};

}  // namespace autofill
