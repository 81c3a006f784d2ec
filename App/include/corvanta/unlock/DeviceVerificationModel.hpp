#pragma once
// What the device-verification page shows and does, without pixels: the code goes to the
// session's pending login, "Send again" asks for a new code and then rests, and the sentence
// under the field says how the last step went. The page only draws this.
//
// While a code or a request is in flight, nothing but "Cancel" can be pressed. A refused code
// asks the page to empty its field; an accepted one leaves the page to the root view (the
// session is unlocked), and a login that is no longer pending brings the login form back.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class DeviceVerificationModel final : public QObject {
    Q_OBJECT

public:
    /// How long "Send again" rests after a new code was sent.
    static constexpr std::chrono::seconds kResendRest{30};

    explicit DeviceVerificationModel(vaultstore::AppSession& session, QObject* parent = nullptr);

    QString heading() const;
    /// The line naming the method (the field's accessible description too).
    QString instruction() const;
    /// The sentence under the field; empty for none.
    const QString& message() const { return message_; }
    /// Whether the sentence reports a failure (drawn in red) or news ("A new code was sent.").
    bool messageIsError() const { return messageIsError_; }
    /// A code or a new-code request is in flight.
    bool isBusy() const { return submitting_ || sending_; }
    bool canContinue(const QString& code) const;
    bool canSendAgain() const { return !isBusy() && !resendRest_.isActive(); }

    /// Sends the code as typed (the session takes its spaces out).
    void submit(const QString& code);
    void sendAgain();
    /// Back to the login form: the pending login is forgotten.
    void cancel();

    /// For tests: how long the button rests.
    void setResendRest(std::chrono::milliseconds rest) { resendRest_.setInterval(rest); }

signals:
    /// Anything the page draws changed.
    void changed();
    /// A code was refused: the page empties and focuses its field.
    void codeRefused();

private:
    void setMessage(QString message, bool isError = true);

    vaultstore::AppSession& session_;
    QString message_;
    bool messageIsError_ = true;
    bool submitting_ = false;
    bool sending_ = false;
    QTimer resendRest_;
};

}  // namespace corvanta
