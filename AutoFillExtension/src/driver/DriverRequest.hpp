#pragma once
// The one request the driver reads, as JSON on standard input or from a file. Six kinds mirror
// the plug-in's entry points; identities use the entries of "identities.json":
//
//   {"kind": "passwordList",         "serviceIdentifiers": [SI, ...]}
//   {"kind": "oneTimeCodeList",      "serviceIdentifiers": [SI, ...]}
//   {"kind": "passkeyAssertionList", "serviceIdentifiers": [SI, ...], "relyingParty": rp,
//    "clientDataHash": b64url, "userVerification": "required" | "preferred" | "discouraged"}
//   {"kind": "interface",            "identity": ID, ["clientDataHash", "userVerification"]}
//   {"kind": "silent",               "identity": ID, ["clientDataHash", "userVerification"]}
//   {"kind": "suggestions",          "serviceIdentifiers": [SI, ...]}   (what the system would offer)
//   {"kind": "passkeyRegistration",  "relyingParty": rp, "userHandle": b64url, "userName": name,
//    "clientDataHash": b64url, "supportedAlgorithms": [-7, ...], "excludedCredentials": [b64url, ...]}
//
// SI is a text (a domain) or {"identifier": text, "type": "domain" | "url"}. ID is
// {"type": "password", "serviceIdentifier": SI, "user": name, "recordIdentifier": id},
// {"type": "oneTimeCode", "serviceIdentifier": SI, "label": name, "recordIdentifier": id} or
// {"type": "passkey", "relyingPartyIdentifier": rp, "userName": name, "credentialID": b64url,
//  "userHandle": b64url, "recordIdentifier": id}. Bytes are base64url without padding (padding
// is accepted). Unknown members are ignored; a missing or mistyped member is an error that
// names it.

#include "provider/ProviderTypes.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace autofill {

class DriverRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DriverRequest {
    struct PasswordList {
        std::vector<ServiceIdentifier> serviceIdentifiers;
    };
    struct OneTimeCodeList {
        std::vector<ServiceIdentifier> serviceIdentifiers;
    };
    struct PasskeyAssertionList {
        std::vector<ServiceIdentifier> serviceIdentifiers;
        PasskeyRequestParameters parameters;
    };
    struct Interface {
        CredentialRequest request;
    };
    struct Silent {
        CredentialRequest request;
    };
    struct Registration {
        CredentialRequest request;
    };
    /// The published identities for these services, as the system offers them in a field's menu.
    struct Suggestions {
        std::vector<ServiceIdentifier> serviceIdentifiers;
    };
    using Kind =
        std::variant<PasswordList, OneTimeCodeList, PasskeyAssertionList, Interface, Silent, Registration, Suggestions>;

    Kind kind;

    /// Reads a request; throws DriverRequestError naming what is wrong.
    static DriverRequest parse(std::string_view json);
};

}  // namespace autofill
