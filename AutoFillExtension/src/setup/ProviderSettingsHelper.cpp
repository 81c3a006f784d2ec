/*
 * Implements the provider-settings calls on top of ProviderRegistry and a driver program. Each
 * answer is handed to its callback from the event loop, never from inside the call: state() and
 * openSettings() through a zero-delay timer, and requestToTurnOn() from the driver process's
 * signals. Whether the driver's consent run ends normally, crashes or cannot start, the answer is
 * the registry's state read afterwards.
 */
#include "setup/ProviderSettingsHelper.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <utility>

namespace autofill {

LiveProviderSettingsHelper::LiveProviderSettingsHelper(ProviderRegistry registry, std::optional<QString> driver,
                                                       std::optional<QProcessEnvironment> environment)
    : registry_(std::move(registry)),
      driver_(
          driver.value_or(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("corvanta-autofill")))),
      environment_(std::move(environment)) {}

void LiveProviderSettingsHelper::state(std::function<void(bool)> done) {
    const bool enabled = registry_.isEnabled();
    // The state is read now but handed over on the next event-loop pass, so a caller never sees
    // `done` run inside state().
    QTimer::singleShot(0, qApp, [done = std::move(done), enabled] { done(enabled); });
}

void LiveProviderSettingsHelper::requestToTurnOn(std::function<void(bool)> done) {
    auto* process = new QProcess(qApp);
    if (environment_) process->setProcessEnvironment(*environment_);
    process->setProgram(driver_);
    process->setArguments({QStringLiteral("--consent")});
    // The registry is copied into the handlers, which then never touch this helper when the driver
    // ends.
    const ProviderRegistry registry = registry_;
    // The driver's status says what it did; the registry is the answer either way.
    QObject::connect(process, &QProcess::finished, process, [process, registry, done](int, QProcess::ExitStatus) {
        process->deleteLater();
        done(registry.isEnabled());
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, registry, done](QProcess::ProcessError error) {
                         // A crash is followed by finished, which answers; only a failed start,
                         // which emits no finished, answers here, so `done` runs once for these
                         // cases.
                         if (error != QProcess::FailedToStart) return;
                         process->deleteLater();
                         done(registry.isEnabled());
                     });
    process->start();
}

void LiveProviderSettingsHelper::openSettings(std::function<void(std::optional<QString>)> done) {
    QProcess process;
    if (environment_) process.setProcessEnvironment(*environment_);
    process.setProgram(driver_);
    process.setArguments({QStringLiteral("--settings")});
    std::optional<QString> error;
    // A detached start is not awaited; only a failure to launch becomes the error text.
    if (!process.startDetached()) error = QStringLiteral("the AutoFill settings could not be opened");
    QTimer::singleShot(0, qApp, [done = std::move(done), error] { done(error); });
}

}  // namespace autofill
