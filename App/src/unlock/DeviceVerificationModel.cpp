#include "corvanta/unlock/DeviceVerificationModel.hpp"

#include "vaultstore/session/AppSession.hpp"

#include <QPointer>

namespace corvanta {

using vaultstore::AppSession;
using CodeKind = AppSession::CodeResult::Kind;

DeviceVerificationModel::DeviceVerificationModel(AppSession& session, QObject* parent)
    : QObject(parent), session_(session) {
    resendRest_.setSingleShot(true);
    resendRest_.setInterval(kResendRest);
    connect(&resendRest_, &QTimer::timeout, this, &DeviceVerificationModel::changed);
    // A new pending login starts with a clean page.
    connect(&session_, &AppSession::loginChallengeChanged, this, [this] {
        submitting_ = false;
        sending_ = false;
        resendRest_.stop();
        setMessage({});
        emit changed();
    });
}

QString DeviceVerificationModel::heading() const {
    return tr("Verify this device");
}

QString DeviceVerificationModel::instruction() const {
    return tr("Enter the code sent to your e-mail.");
}

bool DeviceVerificationModel::canContinue(const QString& code) const {
    return !isBusy() && !code.trimmed().isEmpty();
}

void DeviceVerificationModel::submit(const QString& code) {
    if (!canContinue(code)) return;
    submitting_ = true;
    emit changed();
    QPointer<DeviceVerificationModel> self(this);
    session_.submitLoginCode(code.toStdString(), [self](AppSession::CodeResult result) {
        DeviceVerificationModel* model = self.data();
        if (model == nullptr) return;
        model->submitting_ = false;
        if (result.kind == CodeKind::refused) {
            model->setMessage(QString::fromStdString(result.message));
            emit model->codeRefused();
        }
        emit model->changed();
    });
}

void DeviceVerificationModel::sendAgain() {
    if (!canSendAgain()) return;
    sending_ = true;
    setMessage({});
    emit changed();
    QPointer<DeviceVerificationModel> self(this);
    session_.resendLoginCode([self](AppSession::CodeResult result) {
        DeviceVerificationModel* model = self.data();
        if (model == nullptr) return;
        model->sending_ = false;
        if (result.kind == CodeKind::accepted) {
            model->setMessage(tr("A new code was sent."), /*isError=*/false);
            model->resendRest_.start();
        } else if (result.kind == CodeKind::refused) {
            model->setMessage(QString::fromStdString(result.message));
        }
        emit model->changed();
    });
}

void DeviceVerificationModel::cancel() {
    session_.cancelPendingLogin();
}

void DeviceVerificationModel::setMessage(QString message, bool isError) {
    message_ = std::move(message);
    messageIsError_ = isError;
}

}  // namespace corvanta
