#pragma once
// Whether Corvanta is switched on as an AutoFill provider, as the Settings window shows it:
// unknown until the first answer, then on or off. It asks afresh on every refresh; it can ask
// the user to switch the provider on and open the AutoFill settings page. Nothing is stored.

#include "setup/ProviderSettingsHelper.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace autofill {

class AutoFillSetup final : public QObject {
    Q_OBJECT

public:
    explicit AutoFillSetup(std::shared_ptr<ProviderSettingsHelper> helper, QObject* parent = nullptr);

    /// None until the first answer.
    std::optional<bool> isEnabled() const { return isEnabled_; }

    /// Asks for the state; the answer that arrives last wins.
    void refresh();
    /// Asks the user to switch the provider on; `done` gets the answer, which is also the state.
    void requestEnable(std::function<void(bool)> done = {});
    /// Opens the AutoFill settings page; a failure is dropped.
    void openSettings(std::function<void()> done = {});

signals:
    /// The state changed (none, on and off are three values).
    void isEnabledChanged();

private:
    void setEnabled(bool enabled);

    std::shared_ptr<ProviderSettingsHelper> helper_;
    std::optional<bool> isEnabled_;
};

}  // namespace autofill
