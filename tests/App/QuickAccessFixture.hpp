#pragma once
// What the quick-access tests share: the real session logged in to the loopback vault
// server with the fixture's account (the fixture's items, plus logins of the test's own
// made from the fixture's first login under new names), a usage log in a temporary vault
// folder, key stores in memory, a scripted authenticator, and the panel's services over the
// recording clipboard and a manual clock.

#include "DisplayFakes.hpp"
#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "corvanta/quickaccess/QuickAccessView.hpp"
#include "davivived/crypto/EncString.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"

#include <boost/json.hpp>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta::testing {

// The fixture's items that the panel may list, and those it never lists.
inline constexpr const char* kCafeLogin = "c0000000-0000-4000-8000-000000000001";  // alice, a password, a seed
inline constexpr const char* kPasskeyLogin = "c0000000-0000-4000-8000-000000000002";
inline constexpr const char* kNote = "c0000000-0000-4000-8000-000000000003";
inline constexpr const char* kVisaCard = "c0000000-0000-4000-8000-000000000004";  // "4111 1111 1111 1234", "123"
inline constexpr const char* kPassport = "c0000000-0000-4000-8000-000000000005";
inline constexpr const char* kUnnamedLogin = "c0000000-0000-4000-8000-000000000009";
inline constexpr const char* kEmptyCard = "c0000000-0000-4000-8000-000000000010";
inline constexpr const char* kEmptyIdentity = "c0000000-0000-4000-8000-000000000011";

/// The ways a session leaves its unlocked state.
enum class Departure { lock, automaticLock, logOut };

inline void depart(vaultstore::AppSession& session, Departure departure) {
    switch (departure) {
        case Departure::lock:
            session.lock(vaultstore::AppSession::LockReason::userRequested);
            break;
        case Departure::automaticLock:
            session.lock(vaultstore::AppSession::LockReason::automatic);
            break;
        case Departure::logOut:
            session.logout();
            break;
    }
}

class QuickAccessFixture : public ::testing::Test {
protected:
    using State = vaultstore::AppSession::State;

    TemporaryFolder folder_;
    QTemporaryDir settingsFolder_;
    vaultstore::SettingsStore settings_{settingsFolder_.filePath(QStringLiteral("settings.ini"))};
    TestVaultServer server_;
    std::shared_ptr<vaultstore::InMemoryKeyStore> userKeys_ = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<vaultstore::InMemoryKeyStore> tokens_ = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<platform::ScriptedAuthenticator> authenticator_ =
        std::make_shared<platform::ScriptedAuthenticator>();
    std::unique_ptr<vaultstore::AppSession> session_;
    FakeDisplayServices display_;
    int mainWindowOpened_ = 0;

    static const VaultFixture& fixture() { return VaultFixture::load(); }

    /// The fixture's account on the server, with the fixture's items unless `withItems` is
    /// false (an empty vault).
    void serveAccount(bool withItems = true) {
        server_.addAccount(fixture().serverAccount());
        if (!withItems) return;
        boost::json::value tree = fixture().syncTree();
        for (auto& cipher : tree.at("ciphers").as_array()) server_.addCipher(cipher.as_object());
    }

    /// The fixture's account and items, and the organisations of SharedVaultSetup with their
    /// shared items (Family and Acme open; three others cannot be opened).
    SharedVaultSetup serveSharedAccount() {
        SharedVaultSetup setup = SharedVaultSetup::make(fixture().userKey());
        auto account = fixture().serverAccount();
        account.privateKey = setup.encryptedPrivateKey;
        server_.addAccount(account);
        server_.setOrganizations(setup.organizations);
        for (const auto& cipher : setup.ciphers) server_.addCipher(cipher);
        boost::json::value tree = fixture().syncTree();
        for (auto& cipher : tree.at("ciphers").as_array()) server_.addCipher(cipher.as_object());
        return setup;
    }

    /// A login of the test's own: the fixture's first login (user name, password, seed) under
    /// another id and name, and with another seed text when one is given; `reprompt`: it asks
    /// for the master password ("reprompt" 1). Returns the id.
    std::string addLogin(const std::string& name, const std::optional<std::string>& seed = std::nullopt,
                         bool reprompt = false) {
        boost::json::value tree = fixture().syncTree();
        boost::json::object cipher = cipherIn(tree, kCafeLogin);
        const std::string id = "d0000000-0000-4000-8000-" + fmt12(++madeLogins_);
        cipher["id"] = id;
        cipher["name"] = encrypted(name);
        if (seed) cipher["login"].as_object()["totp"] = encrypted(*seed);
        if (reprompt) cipher["reprompt"] = 1;
        server_.addCipher(cipher);
        return id;
    }

    static std::string encrypted(const std::string& text) {
        return davivived::EncString::encrypt(davivived::asBytes(text), fixture().userKey()).serialized();
    }

    /// A real session over the vault folder, as start-up leaves it: logged out, or locked when
    /// a cache exists.
    std::unique_ptr<vaultstore::AppSession> restoredSession() {
        auto session = std::make_unique<vaultstore::AppSession>(
            vaultstore::VaultCache(folder_.path()), userKeys_,
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<RecordingIdentityPublisher>(), vaultstore::UsageLog(folder_.path()),
            vaultstore::RefreshTokenStore(tokens_), davivived::UrlSession::shared());
        session->restoreFromCache();
        return session;
    }

    /// The fixture's session, as start-up leaves it.
    void makeSession() { session_ = restoredSession(); }

    /// The real session, logged in (unlocked) through the server.
    void logIn() {
        if (!session_) makeSession();
        bool done = false;
        session_->login(server_.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session_->state(), State::unlocked) << session_->errorMessage().value_or("");
    }

    /// Keeps the user key for the stored-key unlock (or not), then locks.
    void lockWithBiometricUnlock(bool enabled) {
        if (enabled) {
            session_->setBiometricEnabled(true);
            ASSERT_TRUE(session_->isBiometricEnabled());
        }
        session_->lock(vaultstore::AppSession::LockReason::userRequested);
        ASSERT_EQ(session_->state(), State::locked);
    }

    /// The panel's services over the recording clipboard, or over `display`.
    QuickAccessServices services(DisplayServices* display = nullptr) {
        return QuickAccessServices{.session = *session_,
                                   .display = display != nullptr ? *display : display_.services,
                                   .settings = settings_,
                                   .authenticator = authenticator_,
                                   .openMainWindow = [this] { ++mainWindowOpened_; }};
    }

    vaultstore::UsageLog::Map usage() const { return vaultstore::UsageLog(folder_.path()).load(); }

private:
    static std::string fmt12(int n) {
        std::string digits = std::to_string(n);
        return std::string(12 - digits.size(), '0') + digits;
    }
    int madeLogins_ = 0;
};

}  // namespace corvanta::testing
