#pragma once
// The panel's way to get an authenticated context for the stored-key unlock: the biometrics
// policy where the authenticator can evaluate it, else the device-owner check. The check
// may wait for the user (the desktop's authentication agent), so it runs on a thread of its
// own, one prompt at a time in the order asked, and the answer comes back on the UI thread;
// the panel stays responsive meanwhile. Every way of not authenticating gives a null
// context and no message.

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/AuthPolicy.hpp"
#include "platform/auth/Authenticator.hpp"

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace corvanta {

class QuickAccessAuthPrompt final {
public:
    QuickAccessAuthPrompt() = delete;

    /// The evaluated context, or null.
    using Done = std::function<void(std::shared_ptr<platform::AuthContext>)>;

    /// Biometrics when they can be evaluated here, else the device-owner check.
    static platform::AuthPolicy policy(const platform::Authenticator& authenticator);
    /// Whether a prompt could be shown at all (the chosen policy can be evaluated); never prompts.
    static bool canPrompt(const platform::Authenticator& authenticator);

    /// Prompts with `reason`; `done` runs later on the thread of `receiver`, and not at all
    /// once `receiver` is gone.
    static void authenticateReturningContext(std::shared_ptr<platform::Authenticator> authenticator, std::string reason,
                                             QObject* receiver, Done done);
};

}  // namespace corvanta
