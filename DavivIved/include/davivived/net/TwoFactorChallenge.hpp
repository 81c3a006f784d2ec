#pragma once
// A server's request for a second step. An account with two-step login gets its password
// grant refused (HTTP 400) with the ways it can prove itself: the provider numbers, as the
// member names of "TwoFactorProviders2" (whose values hold hints, such as a masked e-mail
// address) or as the list "TwoFactorProviders". Servers differ in the letter case of those
// names, so they are matched in any case; the description's text is never looked at.
//
// The grant that answers carries three members after its eight: the code, the provider's
// number and whether the server should remember this device. A remembered device sends the
// token the server gave it instead of a code, as provider 5.

#include "davivived/core/Bytes.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantMembers.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

/// The second steps this client can offer: each is a code the person types (or a key
/// types). The value is the provider's number on the wire.
enum class TwoFactorMethod {
    /// A 6-digit code from an authenticator app.
    authenticatorApp = 0,
    /// A code the server mails.
    email = 1,
    /// The code a hardware key types.
    keyCode = 3,
};

struct TwoFactorChallenge {
    /// The offered methods this client can answer, in the order they are shown: the
    /// authenticator app, then the key, then e-mail. Empty when the account offers only
    /// methods that need a browser (a security key, a sign-in through another service).
    std::vector<TwoFactorMethod> methods;
    /// The masked address of the e-mail provider's hint ("Email"), shown as plain text.
    std::optional<std::string> emailHint;

    /// The challenge in a refused grant: an HTTP 400 whose JSON body holds
    /// "TwoFactorProviders2" or, failing that, "TwoFactorProviders". Nothing otherwise.
    static std::optional<TwoFactorChallenge> of(const ApiError& error);
    /// The same, from the body alone.
    static std::optional<TwoFactorChallenge> read(std::string_view body);
};

/// The provider number a remembered device names.
inline constexpr std::string_view kRememberedDeviceProvider = "5";

/// The members answering a challenge with a typed code: "twoFactorToken" = the code with
/// its spaces removed, "twoFactorProvider" = the method's number, "twoFactorRemember" =
/// "1" when the server should remember this device, else "0".
GrantMembers twoFactorCodeMembers(std::string_view typedCode, TwoFactorMethod method, bool remember);

/// The members that send a remember token the server gave earlier: provider 5, "0".
GrantMembers rememberedDeviceMembers(std::string_view rememberToken);

/// Whether a grant's extra members answer a second step (a typed code or a remember token).
bool carriesSecondStep(const GrantMembers& members);

}  // namespace davivived
