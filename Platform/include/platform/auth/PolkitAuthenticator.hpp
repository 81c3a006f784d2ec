#pragma once
// The Linux device-owner check: asks polkit whether this process may perform the action
// "com.corvanta.authenticate-owner", whose defaults are auth_self, so the desktop's
// authentication agent asks the user for their own password (or a fingerprint, where PAM
// is set up so) every time. The action file is installed by `cmake --install` and by
// scripts/install-deps.sh into /usr/share/polkit-1/actions/.
//
// Biometrics are never offered on Linux: canEvaluate answers false for that policy, so
// the screens use the "system password" wording. The reason text of a prompt comes from
// the action file: polkit refuses caller-supplied messages from unprivileged processes.

#include "platform/auth/Authenticator.hpp"

#include <map>
#include <optional>
#include <string>

namespace platform {

class PolkitAuthenticator final : public Authenticator {
public:
    static constexpr const char* actionId = "com.corvanta.authenticate-owner";
    static constexpr const char* authorityName = "org.freedesktop.PolicyKit1";

    /// `busAddress` names the bus polkit is on; nothing means the system bus.
    explicit PolkitAuthenticator(std::optional<std::string> busAddress = std::nullopt);

    /// The device-owner policy when polkit runs or can be started on the bus; never biometrics.
    bool canEvaluate(AuthPolicy policy) const override;

    /// What polkit answered to CheckAuthorization: a D-Bus error, or its result triple.
    struct Answer {
        std::optional<std::string> errorName;
        std::string errorMessage;
        bool isAuthorized = false;
        bool isChallenge = false;
        std::map<std::string, std::string> details;
    };
    /// The outcome of an answer: nothing when the user passed, else why not.
    static std::optional<AuthRefusal> decide(const Answer& answer);

protected:
    std::optional<AuthRefusal> performEvaluation(AuthPolicy policy, std::string_view reason) override;

private:
    std::optional<std::string> busAddress_;
};

}  // namespace platform
