#pragma once
// An authenticator for tests: answers canEvaluate from a set of available policies and
// each evaluation from a queue of scripted outcomes (accept when the queue is empty and
// `acceptByDefault` is set), and records every prompt it was asked to show.

#include "platform/auth/Authenticator.hpp"

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {

class ScriptedAuthenticator final : public Authenticator {
public:
    struct Prompt {
        AuthPolicy policy;
        std::string reason;
        friend bool operator==(const Prompt&, const Prompt&) = default;
    };

    /// Available policies: the device-owner policy only, as on Linux.
    ScriptedAuthenticator();
    explicit ScriptedAuthenticator(std::set<AuthPolicy> available);

    bool canEvaluate(AuthPolicy policy) const override;

    /// The next evaluation's outcome; nothing means accept.
    void enqueue(std::optional<AuthRefusal> outcome);
    /// What happens once the queue is empty: accept (true, the default) or refuse with userCancel.
    void setAcceptByDefault(bool accept);

    std::vector<Prompt> prompts() const;
    std::size_t promptCount() const;

protected:
    std::optional<AuthRefusal> performEvaluation(AuthPolicy policy, std::string_view reason) override;

private:
    mutable std::mutex lock_;
    std::set<AuthPolicy> available_;
    std::deque<std::optional<AuthRefusal>> outcomes_;
    bool acceptByDefault_ = true;
    std::vector<Prompt> prompts_;
};

}  // namespace platform
