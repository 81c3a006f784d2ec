#pragma once
// A step that waits for a code the person types: the login's, when the server answers its
// grant by asking to verify this device or for a second step, and the editor's write
// authorisation, whose grant the server may answer the same way. The code page and the
// editor's code prompt both draw a DeviceVerificationModel over one of these, so the two ask
// alike: the same methods, "Send again", "Use another method" and "Remember me".
//
// `changed` fires when what the step waits for changed (another kind of step, or none: it was
// cancelled, it timed out, the vault was locked, or the code was accepted).

#include "vaultstore/session/AppSession.hpp"

#include "davivived/net/TwoFactorChallenge.hpp"

#include <QObject>

#include <optional>
#include <string_view>

namespace corvanta {

class CodeStep : public QObject {
    Q_OBJECT

public:
    using Challenge = vaultstore::AppSession::LoginChallenge;
    using Done = vaultstore::AppSession::CodeCompletion;

    /// What the step waits for; none once it is over.
    virtual Challenge challenge() const = 0;
    /// The second steps offered here and the e-mail hint; none unless a second step is asked for.
    virtual const std::optional<davivived::TwoFactorChallenge>& twoStep() const = 0;
    /// Sends a device code (spaces are taken out).
    virtual void submitDeviceCode(std::string_view code, Done done) = 0;
    /// Sends a second step's code for `method`; `remember` asks the server to remember this device.
    virtual void submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember,
                                   Done done) = 0;
    /// Asks the server to mail a code: a new device code, or the second step's e-mail code.
    virtual void requestCode(Done done) = 0;
    /// Gives the step up.
    virtual void cancel() = 0;

signals:
    void changed();

protected:
    explicit CodeStep(QObject* parent) : QObject(parent) {}
};

/// The session's pending login.
class LoginCodeStep final : public CodeStep {
    Q_OBJECT

public:
    explicit LoginCodeStep(vaultstore::AppSession& session, QObject* parent = nullptr);

    Challenge challenge() const override;
    const std::optional<davivived::TwoFactorChallenge>& twoStep() const override;
    void submitDeviceCode(std::string_view code, Done done) override;
    void submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember, Done done) override;
    void requestCode(Done done) override;
    void cancel() override;

private:
    vaultstore::AppSession& session_;
};

/// The session's write authorisation waiting for a code.
class WriteAuthorizationCodeStep final : public CodeStep {
    Q_OBJECT

public:
    explicit WriteAuthorizationCodeStep(vaultstore::AppSession& session, QObject* parent = nullptr);

    Challenge challenge() const override;
    const std::optional<davivived::TwoFactorChallenge>& twoStep() const override;
    void submitDeviceCode(std::string_view code, Done done) override;
    void submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember, Done done) override;
    void requestCode(Done done) override;
    void cancel() override;

private:
    vaultstore::AppSession& session_;
};

}  // namespace corvanta
