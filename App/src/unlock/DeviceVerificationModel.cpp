/*
 * Drives a code page for a CodeStep: the text of the step, whether a code may be submitted or sent
 * again, the send-again rest, and the one message line. The step's changed signal clears all
 * passing state and works out the page again through followChallenge. showMethod builds a two-step
 * page and asks once for an e-mail code. Results of submit and sendAgain come back through
 * callbacks guarded by a QPointer, so a model destroyed in the meantime ignores them. Two timers
 * run the rest: resendRest_ ends it, and restTick_ emits changed each time the shown seconds drop.
 */
#include "corvanta/unlock/DeviceVerificationModel.hpp"

#include "corvanta/unlock/CodeStep.hpp"

#include "vaultstore/session/AppSession.hpp"

#include <QPointer>

#include <algorithm>

namespace corvanta {

using davivived::TwoFactorMethod;
using vaultstore::AppSession;
using CodeKind = AppSession::CodeResult::Kind;

// The device-code page offers "Send again" but not "Remember me" or other methods.
DeviceVerificationModel::Step DeviceVerificationModel::Step::deviceCode() {
    return Step{tr("Verify this device"), tr("Enter the code sent to your e-mail."), /*offersRemember=*/false,
                /*offersSendAgain=*/true, /*offersOtherMethods=*/false};
}

DeviceVerificationModel::Step DeviceVerificationModel::Step::twoStep(const davivived::TwoFactorChallenge& challenge,
                                                                     TwoFactorMethod method) {
    Step step{tr("Two-step login"),
              {},
              /*offersRemember=*/true,
              /*offersSendAgain=*/false,
              /*offersOtherMethods=*/challenge.methods.size() > 1};
    switch (method) {
        case TwoFactorMethod::authenticatorApp:
            step.instruction = tr("Enter the 6-digit code from your authenticator app.");
            break;
        case TwoFactorMethod::keyCode:
            step.instruction = tr("Touch your key to type its code.");
            break;
        case TwoFactorMethod::email:
            // The masked address the server gave, as plain text.
            step.instruction = challenge.emailHint && !challenge.emailHint->empty()
                                   ? tr("Enter the code sent to %1.").arg(QString::fromStdString(*challenge.emailHint))
                                   : tr("Enter the code sent to your e-mail.");
            // Of the two-step methods, only e-mail can be sent again.
            step.offersSendAgain = true;
            break;
    }
    return step;
}

// The LoginCodeStep is made without a parent and then given to this model, so it dies with the
// model. The other constructor does not own the step it is given.
DeviceVerificationModel::DeviceVerificationModel(AppSession& session, QObject* parent)
    : DeviceVerificationModel(*new LoginCodeStep(session), parent) {
    step_.setParent(this);
}

DeviceVerificationModel::DeviceVerificationModel(CodeStep& step, QObject* parent) : QObject(parent), step_(step) {
    // One shot for the whole rest; its timeout stops the tick and emits changed, so "Send again"
    // comes back on.
    resendRest_.setSingleShot(true);
    resendRest_.setInterval(kResendRest);
    connect(&resendRest_, &QTimer::timeout, this, [this] {
        restTick_.stop();
        emit changed();
    });
    restTick_.setSingleShot(true);
    restTick_.setTimerType(Qt::PreciseTimer);
    connect(&restTick_, &QTimer::timeout, this, [this] {
        // A tick left over after the rest has ended or been stopped does nothing.
        if (!resendRest_.isActive()) return;
        emit changed();
        armRestTick();
    });
    // A new pending step, or another kind of step, starts with a clean page, "Remember me"
    // unticked.
    connect(&step_, &CodeStep::changed, this, [this] {
        submitting_ = false;
        sending_ = false;
        remember_ = false;
        stopResendRest();
        setMessage({});
        followChallenge();
        emit stepChanged();
        emit changed();
    });
    followChallenge();
}

void DeviceVerificationModel::followChallenge() {
    emailAsked_ = false;
    method_.reset();
    const auto& challenge = step_.twoStep();
    // Anything but a two-step login with at least one method falls back to the device-code page.
    if (step_.challenge() != AppSession::LoginChallenge::twoStepLogin || !challenge || challenge->methods.empty()) {
        page_ = Step::deviceCode();
        return;
    }
    // The first method the server lists is the one shown first.
    showMethod(challenge->methods.front());
}

void DeviceVerificationModel::showMethod(TwoFactorMethod method) {
    const auto& challenge = step_.twoStep();
    if (!challenge) return;
    method_ = method;
    page_ = Step::twoStep(*challenge, method);
    // emailAsked_ is cleared in followChallenge, so each new challenge asks once, and switching
    // back to e-mail does not ask again.
    if (method != TwoFactorMethod::email || emailAsked_) return;
    // Most servers mail no code by themselves: one is asked for the first time the page shows
    // e-mail. It starts no rest, and only a failure is said.
    emailAsked_ = true;
    QPointer<DeviceVerificationModel> self(this);
    step_.requestCode([self](AppSession::CodeResult result) {
        DeviceVerificationModel* model = self.data();
        // An accepted or other result stays silent; only a refusal sets the message.
        if (model == nullptr || result.kind != CodeKind::refused) return;
        model->setMessage(QString::fromStdString(result.message));
        emit model->changed();
    });
}

std::vector<TwoFactorMethod> DeviceVerificationModel::methods() const {
    const auto& challenge = step_.twoStep();
    if (step_.challenge() != AppSession::LoginChallenge::twoStepLogin || !challenge) return {};
    return challenge->methods;
}

QString DeviceVerificationModel::methodName(TwoFactorMethod method) {
    switch (method) {
        case TwoFactorMethod::authenticatorApp:
            return tr("Authenticator app");
        case TwoFactorMethod::keyCode:
            return tr("Key that types a code");
        case TwoFactorMethod::email:
            return tr("E-mail");
    }
    return {};
}

void DeviceVerificationModel::chooseMethod(TwoFactorMethod method) {
    // Ignored while choosing is not allowed, for the method already shown, or for a method the
    // challenge does not offer.
    if (!canChooseMethod() || method_ == method) return;
    const auto offered = methods();
    if (std::find(offered.begin(), offered.end(), method) == offered.end()) return;
    setMessage({});
    showMethod(method);
    emit stepChanged();
    emit changed();
}

bool DeviceVerificationModel::canContinue(const QString& code) const {
    return !isBusy() && !code.trimmed().isEmpty();
}

void DeviceVerificationModel::setRemember(bool remember) {
    if (remember_ == remember) return;
    remember_ = remember;
    emit changed();
}

void DeviceVerificationModel::submit(const QString& code) {
    if (!canContinue(code)) return;
    // Set before the call and followed by changed, so the controls turn busy until done clears it.
    submitting_ = true;
    emit changed();
    QPointer<DeviceVerificationModel> self(this);
    const auto done = [self](AppSession::CodeResult result) {
        DeviceVerificationModel* model = self.data();
        if (model == nullptr) return;
        model->submitting_ = false;
        // A refusal sets the message and codeRefused empties the field; accepted is emitted only
        // after changed has refreshed the page.
        if (result.kind == CodeKind::refused) {
            model->setMessage(QString::fromStdString(result.message));
            emit model->codeRefused();
        }
        emit model->changed();
        if (result.kind == CodeKind::accepted) emit model->accepted();
    };
    // method_ is set only on a two-step page, so it decides which session call gets the code.
    if (method_) {
        step_.submitTwoStepCode(code.toStdString(), *method_, remember_, done);
    } else {
        step_.submitDeviceCode(code.toStdString(), done);
    }
}

void DeviceVerificationModel::sendAgain() {
    if (!canSendAgain()) return;
    sending_ = true;
    setMessage({});
    emit changed();
    QPointer<DeviceVerificationModel> self(this);
    // The step asks for its code: a device code, or a two-step e-mail code.
    step_.requestCode([self](AppSession::CodeResult result) {
        DeviceVerificationModel* model = self.data();
        if (model == nullptr) return;
        model->sending_ = false;
        // Only success starts the rest; any kind other than a refusal just ends sending without a
        // message.
        if (result.kind == CodeKind::accepted) {
            model->setMessage(tr("A new code was sent."), /*isError=*/false);
            model->startResendRest();
        } else if (result.kind == CodeKind::refused) {
            model->setMessage(QString::fromStdString(result.message));
        }
        emit model->changed();
    });
}

std::chrono::seconds DeviceVerificationModel::resendRestLeft() const {
    if (!resendRest_.isActive()) return std::chrono::seconds(0);
    // Rounded up to whole seconds, with at least 1 ms, so an active rest never shows 0. Example:
    // 29 001 ms left gives (29 001 + 999) / 1000 = 30 s.
    const auto left = std::max<qint64>(restEnds_.remainingTime(), 1);
    return std::chrono::seconds((left + 999) / 1000);
}

QString DeviceVerificationModel::sendAgainTitle() const {
    const auto left = resendRestLeft();
    if (left.count() == 0) return tr("Send again");
    return tr("Send again (%1 s)").arg(left.count());
}

QString DeviceVerificationModel::longestSendAgainTitle() {
    return tr("Send again (%1 s)").arg(std::chrono::duration_cast<std::chrono::seconds>(kResendRest).count());
}

void DeviceVerificationModel::startResendRest() {
    resendRest_.start();
    // The deadline is kept apart from the timer so the ticks and the shown seconds can read the
    // exact time left.
    restEnds_ = QDeadlineTimer(resendRest_.intervalAsDuration(), Qt::PreciseTimer);
    armRestTick();
}

void DeviceVerificationModel::stopResendRest() {
    resendRest_.stop();
    restTick_.stop();
}

void DeviceVerificationModel::armRestTick() {
    const qint64 left = restEnds_.remainingTime();
    // Nothing left means no tick; resendRest_'s own timeout ends the rest.
    if (left <= 0) return;
    // Just past the moment the rounded-up seconds go down by one.
    restTick_.start(static_cast<int>(left % 1000) + 1);
}

void DeviceVerificationModel::cancel() {
    step_.cancel();
}

// Emits nothing: each caller emits changed itself once the rest of its state is set.
void DeviceVerificationModel::setMessage(QString message, bool isError) {
    message_ = std::move(message);
    messageIsError_ = isError;
}

}  // namespace corvanta
