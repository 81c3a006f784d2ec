#pragma once
// What a user has to prove before a gated secret is read.

#include <string_view>

namespace platform {

enum class AuthPolicy {
    /// A fingerprint or face alone. Linux offers no such check of its own (a fingerprint
    /// reader, where PAM uses one, stands behind the device-owner check), so the Linux
    /// authenticator never reports it as available.
    deviceOwnerAuthenticationWithBiometrics,
    /// The device owner proves presence through the desktop's authentication agent: the
    /// account password, or whatever PAM asks for.
    deviceOwnerAuthentication,
};

/// The kind of biometric sensor behind the biometrics policy; `none` on Linux.
enum class BiometryType { none, touchID, faceID };

std::string_view toString(AuthPolicy policy) noexcept;

}  // namespace platform
