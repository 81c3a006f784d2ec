#pragma once
// What the page a pending login shows does, without pixels: the code goes to the session's
// pending login, "Send again" asks for a new code and then rests (its title counting the
// seconds down), and the sentence under the field says how the last step went. The page only
// draws this.
//
// The same page serves both kinds of request a server may answer a login with: a code mailed
// to verify this device, and a two-step login's second step. For the second, the person
// picks one of the methods offered here (the first shown is the first offered), may ask the
// server to remember this device ("Remember me": unticked whenever a new step starts, kept while
// the person switches between the methods of one step), and, whenever the page shows e-mail, a
// code is asked for once (most servers mail none by themselves).
//
// While a code or a request is in flight, nothing but "Cancel" can be pressed. A refused code
// asks the page to empty its field; an accepted one leaves the page to the root view (the
// session is unlocked), and a login that is no longer pending brings the login form back.

#include "davivived/net/TwoFactorChallenge.hpp"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class CodeStep;

class DeviceVerificationModel final : public QObject {
    Q_OBJECT

public:
    /// How long "Send again" rests after a new code was sent.
    static constexpr std::chrono::seconds kResendRest{30};

    /// What the page shows for one step: its texts and which of its controls it offers.
    struct Step {
        QString heading;
        /// The line naming the method (the field's accessible description too).
        QString instruction;
        /// The "Remember me" box.
        bool offersRemember = false;
        /// "Send again": a device code, or a two-step login's e-mail.
        bool offersSendAgain = false;
        /// "Use another method": more than one method is offered here.
        bool offersOtherMethods = false;

        /// The page for a device code the server mailed.
        static Step deviceCode();
        /// The page for `challenge`'s `method`.
        static Step twoStep(const davivived::TwoFactorChallenge& challenge, davivived::TwoFactorMethod method);
    };

    /// The model of the login's page: over the session's pending login.
    explicit DeviceVerificationModel(vaultstore::AppSession& session, QObject* parent = nullptr);
    /// The model over another step that waits for a code (the editor's write authorisation).
    explicit DeviceVerificationModel(CodeStep& step, QObject* parent = nullptr);

    const Step& step() const { return page_; }
    QString heading() const { return page_.heading; }
    QString instruction() const { return page_.instruction; }
    /// The two-step method shown; none on the device page.
    std::optional<davivived::TwoFactorMethod> method() const { return method_; }
    /// The two-step methods offered here, in the order they are listed.
    std::vector<davivived::TwoFactorMethod> methods() const;
    /// A method's name in the list of "Use another method".
    static QString methodName(davivived::TwoFactorMethod method);

    /// The sentence under the field; empty for none.
    const QString& message() const { return message_; }
    /// Whether the sentence reports a failure (drawn in red) or news ("A new code was sent.").
    bool messageIsError() const { return messageIsError_; }
    /// A code or a new-code request is in flight.
    bool isBusy() const { return submitting_ || sending_; }
    bool canContinue(const QString& code) const;
    bool canSendAgain() const { return page_.offersSendAgain && !isBusy() && !resendRest_.isActive(); }
    /// How long "Send again" still rests, in whole seconds rounded up; zero when it does not.
    std::chrono::seconds resendRestLeft() const;
    /// The button's title: "Send again", and while it rests how long, "Send again (25 s)".
    QString sendAgainTitle() const;
    /// The button's title at the start of a rest, the longest it shows.
    static QString longestSendAgainTitle();
    bool canChooseMethod() const { return page_.offersOtherMethods && !isBusy(); }

    /// "Remember me": a two-step login asks the server to remember this device. Unticked at
    /// every new step.
    bool remember() const { return remember_; }
    void setRemember(bool remember);

    /// Sends the code as typed (the session takes its spaces out), with "Remember me" on a
    /// two-step login.
    void submit(const QString& code);
    void sendAgain();
    /// Shows another of the two-step methods offered; e-mail asks for a code once.
    void chooseMethod(davivived::TwoFactorMethod method);
    /// Back to the login form: the pending login is forgotten.
    void cancel();

    /// For tests: how long the button rests.
    void setResendRest(std::chrono::milliseconds rest) { resendRest_.setInterval(rest); }

signals:
    /// Anything the page draws changed.
    void changed();
    /// A code was refused: the page empties and focuses its field.
    void codeRefused();
    /// Another step or method is shown: the page empties its field and lists the methods again.
    void stepChanged();
    /// The server took the code.
    void accepted();

private:
    void followChallenge();
    void showMethod(davivived::TwoFactorMethod method);
    void setMessage(QString message, bool isError = true);
    void startResendRest();
    void stopResendRest();
    /// Wakes when the seconds the title shows go down by one.
    void armRestTick();

    CodeStep& step_;
    Step page_ = Step::deviceCode();
    std::optional<davivived::TwoFactorMethod> method_;
    /// This step's e-mail code was asked for.
    bool emailAsked_ = false;
    QString message_;
    bool messageIsError_ = true;
    bool remember_ = false;
    bool submitting_ = false;
    bool sending_ = false;
    QTimer resendRest_;
    QDeadlineTimer restEnds_;
    QTimer restTick_;
};

}  // namespace corvanta
