/*
 * Two CodeStep variants put the session's two code flows behind one interface: LoginCodeStep
 * forwards to the pending login, and WriteAuthorizationCodeStep to the pending write
 * authorization. Each reads its challenge and two-step details from the session on every call
 * instead of keeping a copy. Each also passes the session's matching change signal on as
 * CodeStep::changed, which is what tells DeviceVerificationModel to start a clean page. Done
 * callbacks are handed to the session as they are.
 */
#include "corvanta/unlock/CodeStep.hpp"

#include <utility>

namespace corvanta {

using vaultstore::AppSession;

LoginCodeStep::LoginCodeStep(AppSession& session, QObject* parent) : CodeStep(parent), session_(session) {
    connect(&session_, &AppSession::loginChallengeChanged, this, &CodeStep::changed);
}

CodeStep::Challenge LoginCodeStep::challenge() const {
    return session_.loginChallenge();
}

// The reference comes from the session, so a caller reads it again after changed instead of
// holding on to it.
const std::optional<davivived::TwoFactorChallenge>& LoginCodeStep::twoStep() const {
    return session_.twoStepChallenge();
}

void LoginCodeStep::submitDeviceCode(std::string_view code, Done done) {
    session_.submitLoginCode(code, std::move(done));
}

void LoginCodeStep::submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember,
                                      Done done) {
    session_.submitTwoStepCode(code, method, remember, std::move(done));
}

// DeviceVerificationModel uses this both for "Send again" and for the first e-mail code of a
// two-step page.
void LoginCodeStep::requestCode(Done done) {
    session_.resendLoginCode(std::move(done));
}

void LoginCodeStep::cancel() {
    session_.cancelPendingLogin();
}

WriteAuthorizationCodeStep::WriteAuthorizationCodeStep(AppSession& session, QObject* parent)
    : CodeStep(parent), session_(session) {
    connect(&session_, &AppSession::writeAuthorizationChanged, this, &CodeStep::changed);
}

CodeStep::Challenge WriteAuthorizationCodeStep::challenge() const {
    return session_.writeAuthorizationChallenge();
}

const std::optional<davivived::TwoFactorChallenge>& WriteAuthorizationCodeStep::twoStep() const {
    return session_.writeAuthorizationTwoStep();
}

void WriteAuthorizationCodeStep::submitDeviceCode(std::string_view code, Done done) {
    session_.authorizeWritesWithCode(code, std::move(done));
}

void WriteAuthorizationCodeStep::submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method,
                                                   bool remember, Done done) {
    session_.authorizeWritesWithTwoStepCode(code, method, remember, std::move(done));
}

// Asked for in the same way as a login resend, so one model can drive either flow.
void WriteAuthorizationCodeStep::requestCode(Done done) {
    session_.resendWriteAuthorizationCode(std::move(done));
}

void WriteAuthorizationCodeStep::cancel() {
    session_.cancelWriteAuthorization();
}

}  // namespace corvanta
