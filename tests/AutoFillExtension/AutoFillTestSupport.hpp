#pragma once
// What the plug-in's tests share: a vault folder holding the fixture's cache (the account the
// fixture script made independently), key stores in memory, an unlocker factory over them, the
// application's log-out as the folder shows it, a ProviderContext that records how each request
// ended, and the unlock screen's refusal over a logged-out folder.

#include "provider/ProviderContext.hpp"
#include "screens/VaultUnlockView.hpp"

#include "ExternalCommand.hpp"
#include "FixtureCache.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/net/UrlSession.hpp"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace autofill::testing {

using corvanta::testing::VaultFixture;

inline const VaultFixture& fixture() {
    return VaultFixture::load();
}

/// The fixture's item with this id, in the script's JSON form.
inline boost::json::object expectedItem(std::string_view id) {
    for (const auto& item : fixture().expected.at("items").as_array()) {
        if (item.as_object().at("id").as_string() == id) return item.as_object();
    }
    throw std::runtime_error("no such fixture item");
}

inline constexpr const char* kAliceLogin = "c0000000-0000-4000-8000-000000000001";    // example.com, a seed
inline constexpr const char* kPasskeyLogin = "c0000000-0000-4000-8000-000000000002";  // passkeys.example
inline constexpr const char* kCardItem = "c0000000-0000-4000-8000-000000000004";

/// Puts the fixture's account and its items on `server`, as the account the cache belongs to.
inline void serveFixtureAccount(corvanta::testing::TestVaultServer& server) {
    corvanta::testing::TestVaultServer::Account account;
    account.email = fixture().text("email");
    account.kdfIterations = fixture().account.at("kdfIterations").as_int64();
    account.masterPasswordHash = fixture().text("masterPasswordHash");
    account.key = fixture().text("protectedUserKey");
    server.addAccount(account);
    const boost::json::value tree = fixture().syncTree();
    for (const auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
}

/// How many passkeys the server holds in the login with this id.
inline std::size_t serverPasskeyCount(const corvanta::testing::TestVaultServer& server, const std::string& id) {
    const auto cipher = server.cipher(id);
    if (!cipher) return 0;
    const auto* login = cipher->if_contains("login");
    if (login == nullptr || !login->is_object()) return 0;
    const auto* credentials = login->as_object().if_contains("fido2Credentials");
    return credentials != nullptr && credentials->is_array() ? credentials->as_array().size() : 0;
}

/// How a log-out in the application shows in the vault folder: its mark placed, its removals
/// still to come; or "vault.json" gone.
enum class LogOut { markPlaced, cacheRemoved };

inline const char* nameOf(LogOut how) {
    return how == LogOut::markPlaced ? "mark placed" : "vault.json removed";
}

/// A vault folder with or without the cache, and the key stores the unlockers read.
struct VaultFolder {
    corvanta::testing::TemporaryFolder folder;
    std::shared_ptr<vaultstore::InMemoryKeyStore> userKeys = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<vaultstore::InMemoryKeyStore> tokens = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<corvanta::testing::RecordingIdentityPublisher> publisher =
        std::make_shared<corvanta::testing::RecordingIdentityPublisher>();
    std::string serverURL = "http://127.0.0.1:9";

    vaultstore::VaultMetadata metadata() const { return corvanta::testing::fixtureMetadata(serverURL); }

    void writeCache() const { corvanta::testing::saveFixtureCache(vaultstore::VaultCache(folder.path()), serverURL); }
    /// The same with the item `id` asking for the master password.
    void writeCacheAskingForPassword(std::string_view id) const {
        corvanta::testing::saveFixtureCacheAskingForPassword(vaultstore::VaultCache(folder.path()), serverURL, id);
    }
    void storeUserKey() const { userKeys->store(fixture().userKey().totalData()); }

    /// The application's log-out, as another program holding the folder sees it.
    void logOut(LogOut how) const {
        if (how == LogOut::markPlaced) {
            vaultstore::LogoutMark(folder.path()).place();
        } else {
            std::filesystem::remove(vaultstore::VaultCache(folder.path()).fileURL());
        }
    }
    /// The folder holds the fixture's account again, without a log-out's mark.
    void restoreAccount() const {
        vaultstore::LogoutMark(folder.path()).remove();
        writeCache();
    }

    vaultstore::ExtensionVaultUnlocker unlocker() const {
        return vaultstore::ExtensionVaultUnlocker(
            vaultstore::VaultCache(folder.path()), userKeys, vaultstore::UsageLog(folder.path()),
            vaultstore::RefreshTokenStore(tokens), davivived::UrlSession::shared(), publisher);
    }
    std::function<vaultstore::ExtensionVaultUnlocker()> unlockerFactory() const {
        return [this] { return unlocker(); };
    }

    vaultstore::UsageLog::Map usage() const { return vaultstore::UsageLog(folder.path()).load(); }
};

/// Records how requests ended, in order.
class RecordingContext final : public ProviderContext {
public:
    using Outcome = std::variant<PasswordCredential, OneTimeCodeCredential, PasskeyAssertionCredential,
                                 PasskeyRegistrationCredential, ProviderErrorCode>;

    void completeRequest(PasswordCredential credential) override { outcomes.emplace_back(std::move(credential)); }
    void completeOneTimeCodeRequest(OneTimeCodeCredential credential) override {
        outcomes.emplace_back(std::move(credential));
    }
    void completeAssertionRequest(PasskeyAssertionCredential credential) override {
        outcomes.emplace_back(std::move(credential));
    }
    void completeRegistrationRequest(PasskeyRegistrationCredential credential,
                                     std::function<void(bool)> completion) override {
        outcomes.emplace_back(std::move(credential));
        if (completion) completion(true);
    }
    void cancelRequest(ProviderErrorCode code) override { outcomes.emplace_back(code); }

    std::optional<ProviderErrorCode> onlyCancel() const {
        if (outcomes.size() != 1) return std::nullopt;
        if (const auto* code = std::get_if<ProviderErrorCode>(&outcomes.front())) return *code;
        return std::nullopt;
    }
    template <class T>
    const T* only() const {
        return outcomes.size() == 1 ? std::get_if<T>(&outcomes.front()) : nullptr;
    }

    std::vector<Outcome> outcomes;
};

/// Runs the event loop until `condition` holds or five seconds passed; returns whether it held.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

/// The unlock screen over a logged-out folder says that there is no vault to open, and the
/// fixture's master password entered there opens nothing.
inline void expectRefusedOverLoggedOutFolder(VaultUnlockView& unlock) {
    ASSERT_TRUE(waitFor([&] { return unlock.errorMessage().has_value(); }));
    EXPECT_EQ(unlock.errorMessage(), QString(VaultUnlockView::kNoVaultMessage));
    unlock.passwordField()->setText(QString::fromStdString(fixture().text("password")));
    unlock.unlock();
    ASSERT_TRUE(waitFor([&] { return !unlock.isBusy(); }));
    EXPECT_EQ(unlock.errorMessage(), QString(VaultUnlockView::kNoVaultMessage));
}

}  // namespace autofill::testing
