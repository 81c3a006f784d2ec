/*
 * Holds an optional on/off state that is filled in from the settings helper's asynchronous
 * answers, and signals only when that value actually changes.
 */
#include "setup/AutoFillSetup.hpp"

#include <QPointer>

#include <utility>

namespace autofill {

AutoFillSetup::AutoFillSetup(std::shared_ptr<ProviderSettingsHelper> helper, QObject* parent)
    : QObject(parent), helper_(std::move(helper)) {}

void AutoFillSetup::setEnabled(bool enabled) {
    // A repeated answer emits nothing; the first answer always emits, because an empty optional
    // never equals a bool.
    if (isEnabled_ == enabled) return;
    isEnabled_ = enabled;
    emit isEnabledChanged();
}

void AutoFillSetup::refresh() {
    // The QPointer goes null if this object is destroyed before the helper answers, so a late
    // answer touches nothing.
    QPointer<AutoFillSetup> self(this);
    helper_->state([self](bool enabled) {
        if (auto* setup = self.data()) setup->setEnabled(enabled);
    });
}

void AutoFillSetup::requestEnable(std::function<void(bool)> done) {
    QPointer<AutoFillSetup> self(this);
    helper_->requestToTurnOn([self, done = std::move(done)](bool granted) {
        auto* setup = self.data();
        // After destruction, `done` is not called either.
        if (setup == nullptr) return;
        setup->setEnabled(granted);
        if (done) done(granted);
    });
}

void AutoFillSetup::openSettings(std::function<void()> done) {
    helper_->openSettings([done = std::move(done)](const std::optional<QString>&) {
        if (done) done();
    });
}

}  // namespace autofill
