#include "corvanta/quickaccess/QuickAccessScene.hpp"

#include "corvanta/quickaccess/QuickAccessPanel.hpp"
#include "corvanta/quickaccess/QuickAccessTray.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace corvanta {

QuickAccessScene::QuickAccessScene(CorvantaApp& app, QObject* parent) : QObject(parent), app_(app) {
    const auto openMainWindow = [&app] { app.showMainWindow(); };
    panel_ = std::make_unique<QuickAccessPanel>(QuickAccessServices{.session = app.session(),
                                                                    .display = app.display(),
                                                                    .settings = app.settings(),
                                                                    .authenticator = app.authenticator(),
                                                                    .openMainWindow = openMainWindow});
    tray_ = std::make_unique<QuickAccessTray>(*panel_, openMainWindow);
    // The application keeps every window set-up for its whole life; one that outlives the scene
    // does nothing.
    app_.addWindowSetup([scene = QPointer<QuickAccessScene>(this)](MainWindow& window) {
        if (!scene.isNull()) scene->addCommand(window);
    });
}

QuickAccessScene::~QuickAccessScene() {
    // The tray refers to the panel.
    tray_.reset();
    panel_.reset();
}

void QuickAccessScene::addCommand(MainWindow& window) {
    // One entry, shared by the main windows one after the other; it shows only where there is
    // no tray icon. Above the separator that precedes Quit.
    QAction* entry = tray_->menuAction();
    QMenu* menu = window.fileMenu();
    QAction* before = window.quitAction();
    const auto actions = menu->actions();
    const auto at = actions.indexOf(before);
    if (at > 0 && actions.at(at - 1)->isSeparator()) before = actions.at(at - 1);
    menu->insertAction(before, entry);
    // Its shortcut works in this window, and the panel opens below its top edge.
    tray_->setMenuWindow(&window);
}

}  // namespace corvanta
