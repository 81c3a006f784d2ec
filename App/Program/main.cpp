// The Corvanta application: builds the application object, shows the main window and runs
// the event loop. It takes no command-line options beyond Qt's own and "--version", which it
// answers before anything else is looked at. Where no display can be
// opened (none answers within its bound, or the platform Qt is told to use cannot be opened)
// it says so and exits with status 1; Qt itself would abort or wait for ever.
//
// It runs once per vault folder: a start that finds one running over the same folder, or over
// the same path to a folder replaced since (or to something it cannot open), asks it to show
// its main window and ends with status 0, having built nothing else (InstanceLock); one that
// gets no answer and no lock within its wait says what it heard and ends with 1.

#include "corvanta/browser/VaultBrowserScene.hpp"
#include "corvanta/lifecycle/InstanceLock.hpp"
#include "corvanta/lifecycle/ShowWindowChannel.hpp"
#include "corvanta/quickaccess/QuickAccessScene.hpp"
#include "corvanta/settings/SettingsScene.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "platform/display/DisplayProbe.hpp"
#include "platform/program/VersionOption.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include <QApplication>
#include <QIcon>
#include <QScopeGuard>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

namespace {

/// The lock of this vault folder's one application; none where the folder cannot be named
/// (start-up then reports that as it always did).
std::optional<corvanta::InstanceLock> takeInstanceLock() {
    std::filesystem::path folder;
    try {
        folder = vaultstore::SharedContainer::vaultDirectory().lexically_normal();
    } catch (const std::exception&) {
        // Deliberately ignored: without a folder there is nothing to lock, and nothing to share.
        return std::nullopt;
    }
    try {
        vaultstore::SharedContainer::createVaultDirectory();
    } catch (const std::exception&) {
        // Deliberately ignored here: what is in the folder's place cannot be locked, and the
        // lock then asks at the path's address before the start runs; start-up works around
        // the folder itself as it always did.
    }
    return corvanta::InstanceLock::take(folder, &corvanta::ShowWindowChannel::ask);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = platform::VersionOption::answer(argc, argv, "Corvanta")) return *status;
    if (!platform::DisplayProbe::prepareQt(argc, argv)) {
        std::fputs("Corvanta needs a graphical session: no display could be opened.\n", stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvanta"));
    QApplication::setDesktopFileName(QStringLiteral("com.corvanta.Corvanta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvanta/shell/corvanta.svg")));

    // Held until the process ends, after the application's end wait.
    const std::optional<corvanta::InstanceLock> instance = takeInstanceLock();
    switch (instance ? instance->outcome() : corvanta::InstanceLock::Outcome::unavailable) {
        case corvanta::InstanceLock::Outcome::answered:
            return 0;
        case corvanta::InstanceLock::Outcome::stillHeld:
            std::fprintf(stderr, "%s\n", instance->explanation().c_str());
            return 1;
        case corvanta::InstanceLock::Outcome::held:
        case corvanta::InstanceLock::Outcome::unavailable:
            break;
    }

    // At the folder's address and the path's from the moment the lock is held, before the
    // application is built: a start meanwhile (over the path to a folder replaced in that time
    // too) waits for its answer rather than finding nobody and running beside this one. A start
    // that runs without the lock listens at the path's address all the same: the next start
    // meets the same unusable path, or a folder made there since, and asks there.
    std::optional<corvanta::ShowWindowChannel> channel;
    if (instance) channel.emplace(instance->addresses());
    try {
        corvanta::CorvantaApp app;
        corvanta::VaultBrowserScene browser(app);
        corvanta::SettingsScene settings(app);
        corvanta::QuickAccessScene quickAccess(app);
        // Gone from both addresses before the application's end wait: a start meanwhile gets no
        // answer and waits for the lock instead, or, over the path to a replaced folder, runs.
        const auto stopListening = qScopeGuard([&channel] { channel.reset(); });
        if (channel) channel->serve([&app] { app.showMainWindow(); });
        app.showMainWindow();
        return QApplication::exec();
    } catch (const std::exception& error) {
        // Only a machine without any home folder gets here: there is nowhere to keep a vault.
        std::fprintf(stderr, "Corvanta: %s\n", error.what());
        return 1;
    }
}
