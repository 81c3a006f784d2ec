/*
 * Answers authentication requests from a script set up in advance: canEvaluate reports only the
 * policies given at construction, and each evaluation records its policy and reason as a Prompt.
 * It then answers with the next queued outcome or, once the queue is empty, with the default. One
 * mutex guards every member, so scripting and inspecting may happen from other threads.
 */
#include "platform/auth/ScriptedAuthenticator.hpp"

#include <utility>

namespace platform {

// With no policies given, only deviceOwnerAuthentication can be evaluated.
ScriptedAuthenticator::ScriptedAuthenticator() : ScriptedAuthenticator({AuthPolicy::deviceOwnerAuthentication}) {}

ScriptedAuthenticator::ScriptedAuthenticator(std::set<AuthPolicy> available) : available_(std::move(available)) {}

bool ScriptedAuthenticator::canEvaluate(AuthPolicy policy) const {
    std::lock_guard guard(lock_);
    return available_.contains(policy);
}

void ScriptedAuthenticator::enqueue(std::optional<AuthRefusal> outcome) {
    std::lock_guard guard(lock_);
    outcomes_.push_back(std::move(outcome));
}

void ScriptedAuthenticator::setAcceptByDefault(bool accept) {
    std::lock_guard guard(lock_);
    acceptByDefault_ = accept;
}

std::vector<ScriptedAuthenticator::Prompt> ScriptedAuthenticator::prompts() const {
    std::lock_guard guard(lock_);
    return prompts_;
}

std::size_t ScriptedAuthenticator::promptCount() const {
    std::lock_guard guard(lock_);
    return prompts_.size();
}

std::optional<AuthRefusal> ScriptedAuthenticator::performEvaluation(AuthPolicy policy, std::string_view reason) {
    std::lock_guard guard(lock_);
    // Recorded before the outcome is chosen, so refused evaluations count in promptCount too.
    prompts_.push_back(Prompt{policy, std::string(reason)});
    // Queued outcomes win over the default, first in first out: after enqueue(std::nullopt) then
    // enqueue(refusal), the first evaluation succeeds, the second is refused, and the third falls
    // to acceptByDefault_.
    if (!outcomes_.empty()) {
        auto outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
        return outcome;
    }
    if (acceptByDefault_) return std::nullopt;
    return AuthRefusal{AuthRefusal::Reason::userCancel, "scripted refusal"};
}

}  // namespace platform
