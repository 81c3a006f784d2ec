#pragma once
// What the system offers an application about its own AutoFill provider: whether it is
// switched on, a request to switch it on (the system asks the user), and opening the AutoFill
// settings page. Each answer arrives later, on the UI thread. The live helper asks the
// provider registry and runs the plug-in's driver for the consent and the settings page.

#include "setup/ProviderRegistry.hpp"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace autofill {

class ProviderSettingsHelper {
public:
    virtual ~ProviderSettingsHelper() = default;

    /// Whether the provider is switched on.
    virtual void state(std::function<void(bool)> done) = 0;
    /// Asks the user to switch the provider on; `done` gets whether it is on afterwards.
    virtual void requestToTurnOn(std::function<void(bool)> done) = 0;
    /// Opens the AutoFill settings page; `done` gets an error text, or nothing.
    virtual void openSettings(std::function<void(std::optional<QString>)> done) = 0;

protected:
    ProviderSettingsHelper() = default;
    ProviderSettingsHelper(const ProviderSettingsHelper&) = default;
    ProviderSettingsHelper& operator=(const ProviderSettingsHelper&) = default;
};

class LiveProviderSettingsHelper final : public ProviderSettingsHelper {
public:
    /// `driver`: the driver program; none = "corvanta-autofill" beside this program.
    /// `environment`: the driver's environment; none = this process's.
    explicit LiveProviderSettingsHelper(ProviderRegistry registry = ProviderRegistry(),
                                        std::optional<QString> driver = std::nullopt,
                                        std::optional<QProcessEnvironment> environment = std::nullopt);

    void state(std::function<void(bool)> done) override;
    void requestToTurnOn(std::function<void(bool)> done) override;
    void openSettings(std::function<void(std::optional<QString>)> done) override;

    QString driver() const { return driver_; }

private:
    ProviderRegistry registry_;
    QString driver_;
    std::optional<QProcessEnvironment> environment_;
};

}  // namespace autofill
