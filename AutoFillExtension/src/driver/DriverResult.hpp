#pragma once
// What the driver prints and how it exits: one JSON object on standard output,
// {"completed": CREDENTIAL} or {"cancelled": code}, and the status 0 after a completion or
// 10 + the code after a cancellation, so that no caller can take a refusal for success.
//
//   {"type": "password", "user": name, "password": text}
//   {"type": "oneTimeCode", "code": digits}
//   {"type": "passkeyAssertion", "userHandle", "relyingParty", "signature", "clientDataHash",
//    "authenticatorData", "credentialID"}
//   {"type": "passkeyRegistration", "relyingParty", "clientDataHash", "credentialID", "attestationObject"}
//
// Bytes are base64url without padding. The text is built in wiped memory: it may carry a
// password.

#include "provider/ProviderTypes.hpp"

#include "davivived/core/Bytes.hpp"

#include <variant>

namespace autofill {

struct DriverResult {
    using Outcome = std::variant<PasswordCredential, OneTimeCodeCredential, PasskeyAssertionCredential,
                                 PasskeyRegistrationCredential, ProviderErrorCode>;

    /// The status of the driver's own errors (bad options, an unreadable request).
    static constexpr int kErrorStatus = 2;
    /// Added to a cancellation's code.
    static constexpr int kCancelStatusBase = 10;

    Outcome outcome;

    /// The JSON text, one line with its newline.
    davivived::SecureString json() const;
    int exitStatus() const;
};

}  // namespace autofill
