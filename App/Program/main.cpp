// The Corvanta application: builds the application object, shows the main window and runs
// the event loop. It takes no command-line options beyond Qt's own. Where no display can be
// opened (none answers within its bound, or the platform Qt is told to use cannot be opened)
// it says so and exits with status 1; Qt itself would abort or wait for ever.

#include "corvanta/browser/VaultBrowserScene.hpp"
#include "corvanta/quickaccess/QuickAccessScene.hpp"
#include "corvanta/settings/SettingsScene.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "platform/display/DisplayProbe.hpp"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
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

    try {
        corvanta::CorvantaApp app;
        corvanta::VaultBrowserScene browser(app);
        corvanta::SettingsScene settings(app);
        corvanta::QuickAccessScene quickAccess(app);
        app.showMainWindow();
        return QApplication::exec();
    } catch (const std::exception& error) {
        // Only a machine without any home folder gets here: there is nowhere to keep a vault.
        std::fprintf(stderr, "Corvanta: %s\n", error.what());
        return 1;
    }
}
