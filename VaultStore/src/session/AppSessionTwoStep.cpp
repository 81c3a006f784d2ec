// A login whose grant the server answers with a two-step challenge: the page's methods, the
// code sent with the same grant, the e-mail code asked for, the remember token forgotten when
// the server no longer honours it, and the sentence for an account whose every method needs
// a browser.

#include "vaultstore/session/AppSession.hpp"

#include "AppSessionShared.hpp"

#include "davivived/net/TwoFactorChallenge.hpp"

#include <utility>

namespace vaultstore {
namespace {

const std::optional<davivived::TwoFactorChallenge> kNoChallenge;

}  // namespace

AppSession::LoginChallenge AppSession::loginChallenge() const noexcept {
    if (!pendingLogin_) return LoginChallenge::none;
    return pendingLogin_->twoStep ? LoginChallenge::twoStepLogin : LoginChallenge::newDeviceVerification;
}

const std::optional<davivived::TwoFactorChallenge>& AppSession::twoStepChallenge() const noexcept {
    return pendingLogin_ ? pendingLogin_->twoStep : kNoChallenge;
}

void AppSession::challengeTwoStep(std::shared_ptr<const davivived::PreparedLogin> prepared, LoginOutcome& outcome,
                                  bool sentRememberToken, std::uint64_t generation, std::uint64_t departures) {
    if (sentRememberToken) {
        // The server no longer honours the token: it is forgotten, so the next login does
        // not send it again. Off this thread: the keyring may be slow.
        inBackground([rememberTokens = rememberTokens_, serverURL = prepared->serverURL(), email = prepared->email()] {
            appsession::forgetRememberToken(rememberTokens, serverURL, email);
        });
    }
    auto challenge = std::move(*outcome.twoStepRequest);
    if (challenge.methods.empty()) {
        // Nothing to offer: the login ends here, as at "Cancel", and the form says why.
        dropVault();
        setErrorMessage(appsession::kUnofferableMethods);
        setState(cache_.hasCache() ? State::locked : State::loggedOut);
        return;
    }
    davivived::SecureString answer;
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const davivived::ApiError& error) {
            answer = davivived::SecureString(std::string_view(error.body()));
        } catch (...) {
        }
    }
    keepPendingLogin(std::move(prepared), std::move(answer), generation, departures, std::move(challenge));
}

bool AppSession::switchPendingStep(LoginOutcome& outcome, bool twoStepCode) {
    PendingLogin& pending = *pendingLogin_;
    if (!appsession::takeOtherStep(twoStepCode, outcome.newDeviceRequest.has_value(), outcome.twoStepRequest,
                                   pending.twoStep))
        return false;
    if (pending.twoStep) {
        pending.twoStepAsked = true;
    } else {
        pending.answer = std::move(*outcome.newDeviceRequest);
    }
    emit loginChallengeChanged();
    return true;
}

void AppSession::submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember,
                                   CodeCompletion done) {
    if (!pendingLogin_ || pendingLogin_->inFlight || !pendingLogin_->twoStep) {
        appsession::reportDropped(this, std::move(done));
        return;
    }
    submitPendingGrant(davivived::twoFactorCodeMembers(code, method, remember), remember, std::move(done));
}

void AppSession::sendTwoStepEmail(CodeCompletion done) {
    // The same request as "Send again": resendLoginCode asks for the pending step's code.
    resendLoginCode(std::move(done));
}

}  // namespace vaultstore
