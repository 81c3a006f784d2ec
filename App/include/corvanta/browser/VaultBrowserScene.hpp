#pragma once
// Plugs the vault browser into the application: every main window shows a VaultBrowserView
// over the application's session, settings and shared display services while the vault is
// unlocked.

namespace corvanta {

class CorvantaApp;

class VaultBrowserScene final {
public:
    explicit VaultBrowserScene(CorvantaApp& app);
};

}  // namespace corvanta
