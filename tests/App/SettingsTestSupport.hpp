#pragma once
// What the Settings window's and the backup sheet's tests share: the real session over a
// temporary vault folder, logged in to the loopback vault server with the fixture's account;
// a user-key store that can be told to fail; an AutoFill provider that never answers; and a
// settings file of the test's own.

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "FailingKeyStore.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "setup/ProviderSettingsHelper.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::testing {

/// An AutoFill provider whose state never arrives: the section stays on its spinner.
class SilentProviderHelper final : public autofill::ProviderSettingsHelper {
public:
    void state(std::function<void(bool)>) override {}
    void requestToTurnOn(std::function<void(bool)> done) override { done(false); }
    void openSettings(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

/// The application's session over a temporary vault folder and the loopback server holding
/// the fixture's account and vault. It starts logged out.
struct LoopbackSession {
    TemporaryFolder folder;
    TestVaultServer server;
    std::shared_ptr<FailingKeyStore> userKeys = std::make_shared<FailingKeyStore>();
    std::shared_ptr<vaultstore::InMemoryKeyStore> tokens = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::unique_ptr<vaultstore::AppSession> session;

    static const VaultFixture& fixture() { return VaultFixture::load(); }

    /// `adjust` may change the fixture's sync tree before the server stores its ciphers;
    /// `shared`, when given, adds its organisations and shared items to the account.
    explicit LoopbackSession(const std::function<void(boost::json::value&)>& adjust = {},
                             const SharedVaultSetup* shared = nullptr) {
        auto account = fixture().serverAccount();
        if (shared) {
            account.privateKey = shared->encryptedPrivateKey;
            server.setOrganizations(shared->organizations);
            for (const auto& cipher : shared->ciphers) server.addCipher(cipher);
        }
        server.addAccount(account);
        boost::json::value tree = fixture().syncTree();
        if (adjust) adjust(tree);
        for (auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
        session = std::make_unique<vaultstore::AppSession>(
            vaultstore::VaultCache(folder.path()), userKeys,
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<RecordingIdentityPublisher>(), std::nullopt, vaultstore::RefreshTokenStore(tokens),
            davivived::UrlSession::shared());
    }

    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }

    /// Logs in with the fixture's account; the session ends unlocked.
    void login() {
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), vaultstore::AppSession::State::unlocked) << session->errorMessage().value_or("");
    }

    /// Logs in, then locks: the cache is on disk and nothing is in memory.
    void loginAndLock() {
        login();
        session->lock(vaultstore::AppSession::LockReason::userRequested);
    }
};

/// A settings file of the test's own.
struct TemporarySettings {
    TemporaryFolder folder;
    vaultstore::SettingsStore store{QString::fromStdString((folder.path() / "settings.ini").string())};
};

}  // namespace corvanta::testing
