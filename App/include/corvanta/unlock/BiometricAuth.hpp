#pragma once
// The application's one way to get an authenticated context for the stored-key unlock: the
// user proves their presence to the authenticator (biometrics where there are any, else the
// device owner's system password through the desktop's authentication agent), and the
// context that passed is handed to the session, whose key store reads the user key with it.
//
// The check can wait for the user as long as they like, so it runs on a thread of its own
// rather than on a pool shared with other work; the answer comes back on the UI thread with a
// queued call, and only while the object that asked still exists. Prompts are shown one at a
// time, in the order asked (the lock screen and the tray panel may both ask), so answers come
// back in that order too. Every call uses a new context: one success never lets a later call
// skip the prompt.

#include "platform/auth/AuthPolicy.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class AuthContext;
class Authenticator;
}  // namespace platform

namespace corvanta {

class BiometricAuth final {
public:
    BiometricAuth() = delete;

    /// The reason the lock screen and the tray panel give.
    static constexpr const char* kUnlockReason = "Unlock your vault";

    /// The policy a stored-key unlock would use: biometrics when they can be evaluated, else
    /// the device-owner policy; nothing when the chosen one cannot be evaluated (or there is
    /// no authenticator). Never prompts.
    static std::optional<platform::AuthPolicy> availablePolicy(const platform::Authenticator* authenticator);

    /// The authenticated context, or null when the user was not authenticated (no policy can
    /// be evaluated, the prompt was dismissed, the check failed).
    using Done = std::function<void(std::shared_ptr<platform::AuthContext>)>;

    /// Runs the check on the prompt thread, after every check asked for earlier, and calls
    /// `done` on the UI thread, only while `owner` lives. Shows nothing itself when no policy can be evaluated (done
    /// gets null at once, on a later turn of the event loop).
    static void authenticateReturningContext(std::shared_ptr<platform::Authenticator> authenticator, std::string reason,
                                             QObject* owner, Done done);
};

}  // namespace corvanta
