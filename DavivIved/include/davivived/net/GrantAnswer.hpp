#pragma once
// What a password grant's answer asks of the person. A server may refuse a grant not
// because the password is wrong but because it wants more: a code it mailed to verify a
// device it has not seen. Such a refusal is an HTTP 400 like any other; only its text
// tells it apart, so it is read here, once, for every caller of the grant.

#include "davivived/net/ApiError.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace davivived {

class GrantAnswer {
public:
    enum class Kind {
        /// The grant gave tokens.
        success,
        /// HTTP 400 naming "new device verification required" in "error_description" or in
        /// "ErrorModel"."Message" (any letter case, whatever "error" holds): the server mailed
        /// a code, and the same grant with "newDeviceOtp" will be heard.
        newDeviceRequest,
        /// HTTP 400 holding "TwoFactorProviders2" or "TwoFactorProviders" (any letter case):
        /// a second step is asked for (TwoFactorChallenge reads which).
        twoFactorChallenge,
        /// Any other refusal.
        otherFailure,
    };

    /// How a failed grant's error reads. Anything but an HTTP 400 is otherFailure.
    static Kind of(const ApiError& error);
};

}  // namespace davivived
