#pragma once
// The device-owner check that stands in front of gated secrets: asks whether a policy
// can be evaluated here, and evaluates one, with the reason shown to the user.

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/AuthPolicy.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

/// Why an evaluation did not accept the user.
struct AuthRefusal {
    enum class Reason {
        /// The user dismissed the prompt.
        userCancel,
        /// The user was asked and did not pass (wrong password, too many attempts).
        authenticationFailed,
        /// The policy cannot be evaluated here (no biometrics, no authentication agent,
        /// no system service to ask).
        notAvailable,
        /// The context forbids a prompt and the check would need one.
        notInteractive,
        /// The system's check itself failed.
        systemError,
    };

    Reason reason = Reason::systemError;
    /// For diagnostics only; never shown as the reason text of a prompt.
    std::string detail;

    friend bool operator==(const AuthRefusal&, const AuthRefusal&) = default;
};

std::string_view toString(AuthRefusal::Reason reason) noexcept;

class Authenticator {
public:
    virtual ~Authenticator() = default;

    /// Whether `policy` can be evaluated on this machine now; never prompts.
    virtual bool canEvaluate(AuthPolicy policy) const = 0;
    /// The sensor behind the biometrics policy.
    virtual BiometryType biometryType() const { return BiometryType::none; }

    /// Asks the user to pass `policy`, showing `reason`, on behalf of `context`. On success
    /// the context is evaluated from then on and nothing is returned. A context that is
    /// already evaluated is accepted without a new prompt. A context that allows no
    /// interaction is refused with notInteractive.
    std::optional<AuthRefusal> evaluate(AuthContext& context, AuthPolicy policy, std::string_view reason);

    /// The same on a new context: the evaluated context, or the refusal.
    std::variant<AuthContext, AuthRefusal> evaluate(AuthPolicy policy, std::string_view reason);

    /// Whether an evaluation of any authenticator of this process is under way now, from any
    /// thread: the focus its prompt takes is not the user leaving the application.
    static bool isPrompting() noexcept;

protected:
    Authenticator() = default;
    Authenticator(const Authenticator&) = default;
    Authenticator& operator=(const Authenticator&) = default;

    /// The check itself: prompts the user and reports the outcome; nothing means accepted.
    virtual std::optional<AuthRefusal> performEvaluation(AuthPolicy policy, std::string_view reason) = 0;
};

}  // namespace platform
