/*
 * Runs the shared steps around every device-owner check and leaves the prompt itself to the
 * subclass's performEvaluation. A process-wide counter of evaluations under way backs isPrompting.
 * evaluate checks the context and the policy, counts the prompt while it lasts, and marks the
 * context only when the user is accepted.
 */
#include "platform/auth/Authenticator.hpp"

#include <atomic>

namespace platform {
namespace {

// Evaluations under way in this process, on any thread.
std::atomic<int> evaluationsUnderWay{0};

}  // namespace

std::string_view toString(AuthRefusal::Reason reason) noexcept {
    using R = AuthRefusal::Reason;
    switch (reason) {
        case R::userCancel:
            return "userCancel";
        case R::authenticationFailed:
            return "authenticationFailed";
        case R::notAvailable:
            return "notAvailable";
        case R::notInteractive:
            return "notInteractive";
        case R::systemError:
            return "systemError";
    }
    return "unknown";
}

std::optional<AuthRefusal> Authenticator::evaluate(AuthContext& context, AuthPolicy policy, std::string_view reason) {
    // An evaluated context is accepted even for a policy other than the one it passed, and
    // evaluatedPolicy keeps the first one.
    if (context.isEvaluated()) return std::nullopt;
    if (!context.interactionAllowed()) {
        return AuthRefusal{AuthRefusal::Reason::notInteractive, "the context allows no prompt"};
    }
    if (!canEvaluate(policy)) {
        return AuthRefusal{AuthRefusal::Reason::notAvailable,
                           std::string(toString(policy)) + " cannot be evaluated here"};
    }
    // Raises the counter for exactly as long as performEvaluation runs; the destructor also lowers
    // it when the call throws, so isPrompting cannot stay true afterwards.
    struct UnderWay {
        UnderWay() { ++evaluationsUnderWay; }
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;
        ~UnderWay() { --evaluationsUnderWay; }
    };
    std::optional<AuthRefusal> refusal;
    {
        const UnderWay underWay;
        refusal = performEvaluation(policy, reason);
    }
    if (!refusal) context.evaluatedPolicy_ = policy;
    return refusal;
}

bool Authenticator::isPrompting() noexcept {
    return evaluationsUnderWay.load() > 0;
}

std::variant<AuthContext, AuthRefusal> Authenticator::evaluate(AuthPolicy policy, std::string_view reason) {
    AuthContext context;
    if (auto refusal = evaluate(context, policy, reason)) return *std::move(refusal);
    return context;
}

}  // namespace platform
