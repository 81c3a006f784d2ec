/*
 * Registers with the application a factory that builds the vault browser for a session, handing it
 * the application's settings and display services; the factory holds the application by reference.
 */
#include "corvanta/browser/VaultBrowserScene.hpp"

#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/shell/CorvantaApp.hpp"
#include "corvanta/shell/MainWindow.hpp"

namespace corvanta {

VaultBrowserScene::VaultBrowserScene(CorvantaApp& app) {
    app.setBrowserFactory([&app](vaultstore::AppSession& session, QWidget* parent) -> QWidget* {
        return new VaultBrowserView(session, app.settings(), app.display(), parent);
    });
}

}  // namespace corvanta
