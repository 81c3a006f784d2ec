/*
 * Gives each authentication policy a fixed name for diagnostics and refusal details; a value
 * outside the enumeration yields "unknown".
 */
#include "platform/auth/AuthPolicy.hpp"

namespace platform {

std::string_view toString(AuthPolicy policy) noexcept {
    switch (policy) {
        case AuthPolicy::deviceOwnerAuthenticationWithBiometrics:
            return "deviceOwnerAuthenticationWithBiometrics";
        case AuthPolicy::deviceOwnerAuthentication:
            return "deviceOwnerAuthentication";
    }
    return "unknown";
}

}  // namespace platform
