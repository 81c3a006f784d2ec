#pragma once
// One authentication of the user, passed from the screen that asked for it to the key
// store that reads a gated secret. A fresh context is not evaluated; only an
// Authenticator can mark it evaluated, after the user passed its check. Once evaluated
// it stays so, so that several reads after one prompt (the user key, then the refresh
// token) ask only once.

#include "platform/auth/AuthPolicy.hpp"

#include <optional>

namespace platform {

class Authenticator;

class AuthContext {
public:
    AuthContext() = default;

    /// The policy under which an authenticator accepted the user; nothing while the
    /// context has not been evaluated successfully.
    std::optional<AuthPolicy> evaluatedPolicy() const noexcept { return evaluatedPolicy_; }
    bool isEvaluated() const noexcept { return evaluatedPolicy_.has_value(); }

    /// When false, no prompt may be shown for this context: a store that would have to
    /// ask the user fails instead.
    bool interactionAllowed() const noexcept { return interactionAllowed_; }
    void setInteractionAllowed(bool allowed) noexcept { interactionAllowed_ = allowed; }

private:
    friend class Authenticator;

    std::optional<AuthPolicy> evaluatedPolicy_;
    bool interactionAllowed_ = true;
};

}  // namespace platform
