// The session when its operations overlap: a save asked for during the periodic sync, a use
// recorded while a sync is being applied, a lock or log-out while a worker writes the token
// item, an unlock while a save waits for the server, and a grant of an older session finishing after a newer login.
// Against the loopback test vault server and real files; the token item sits in a store the test can hold.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vaultstore;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
using LockReason = AppSession::LockReason;
namespace bj = boost::json;
using namespace std::chrono_literals;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

// A token store whose next store can be held: the worker that makes it waits inside the call
// until the test lets it go, as a slow keychain would keep it.
class HeldKeyStore final : public KeyStore {
public:
    /// The next store waits until release().
    void holdNextStore() {
        released_ = false;
        reached_ = false;
        holdNext_ = true;
    }
    void release() { released_ = true; }
    bool reached() const { return reached_; }
    bool isReleased() const { return released_; }

    /// The value the held store was asked to write.
    std::string held() const {
        const std::lock_guard guard(mutex_);
        return held_;
    }
    std::optional<std::string> current() const {
        const auto bytes = inner_.retrieve();
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    using KeyStore::retrieve;
    void store(davivived::ByteView bytes) override {
        if (holdNext_.exchange(false)) {
            {
                const std::lock_guard guard(mutex_);
                held_.assign(bytes.begin(), bytes.end());
            }
            reached_ = true;
            while (!released_) std::this_thread::sleep_for(2ms);
        }
        inner_.store(bytes);
    }
    std::optional<davivived::SecureBytes> retrieve() override { return inner_.retrieve(); }
    void remove() override { inner_.remove(); }
    bool hasKey() const override { return inner_.hasKey(); }

private:
    mutable InMemoryKeyStore inner_;
    std::atomic<bool> holdNext_{false};
    std::atomic<bool> reached_{false};
    std::atomic<bool> released_{true};
    mutable std::mutex mutex_;
    std::string held_;
};

struct OverlapTest : ::testing::Test {
    std::atomic<bool> syncHeld{false};
    std::atomic<bool> syncReached{false};
    std::atomic<bool> createHeld{false};
    std::atomic<bool> createReached{false};
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::shared_ptr<InMemoryKeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<HeldKeyStore> tokens = std::make_shared<HeldKeyStore>();
    std::unique_ptr<AppSession> session;

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        const bj::value tree = fixture().syncTree();
        for (const auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
        server.overrideAll([this](const RecordedRequest& request) -> std::optional<ServerReply> {
            if (request.path == "/api/sync" && syncHeld) {
                syncReached = true;
                while (syncHeld) std::this_thread::sleep_for(5ms);
            }
            if (request.method == "POST" && request.path == "/api/ciphers" && createHeld) {
                createReached = true;
                while (createHeld) std::this_thread::sleep_for(5ms);
            }
            return std::nullopt;
        });
        session = std::make_unique<AppSession>(
            cache, userKeys, std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<corvanta::testing::RecordingIdentityPublisher>(), UsageLog(folder.path()),
            RefreshTokenStore(tokens), davivived::UrlSession::shared());
    }
    void TearDown() override {
        syncHeld = false;
        createHeld = false;
        tokens->release();
    }

    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }

    void startLogin(bool& done) {
        done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"),
                       [&done] { done = true; });
    }
    void login() {
        bool done = false;
        startLogin(done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    }

    static davivived::ItemDraft note(std::string name) {
        davivived::ItemDraft draft;
        draft.name = std::move(name);
        draft.content = davivived::VaultItem::SecureNote{};
        return draft;
    }
};

// ---- a save during the periodic sync ----------------------------------------------------------

TEST_F(OverlapTest, ASaveDuringASyncWaitsForItAndThenGoesAhead) {
    login();
    syncHeld = true;
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitUntil([&] { return syncReached.load(); }));

    std::optional<std::optional<davivived::VaultItem>> saved;
    session->save(note("during the sync"), std::nullopt, [&](auto item) { saved = std::move(item); });
    // Nothing is being saved yet: no message, and the save is still on its way.
    EXPECT_FALSE(session->errorMessage().has_value());
    corvanta::testing::spinFor(100ms);
    EXPECT_FALSE(saved.has_value());

    syncHeld = false;
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value() && saved.has_value(); }));
    EXPECT_TRUE(*refreshed);
    ASSERT_TRUE(saved->has_value()) << session->errorMessage().value_or("");
    EXPECT_EQ((*saved)->name, "during the sync");
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_TRUE(std::any_of(session->items().begin(), session->items().end(),
                            [](const auto& item) { return item.name == "during the sync"; }));
    EXPECT_EQ(server.ciphers().size(), fixture().syncTree().at("ciphers").as_array().size() + 1);
}

TEST_F(OverlapTest, ASaveWaitingForASyncIsDroppedByALock) {
    login();
    syncHeld = true;
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitUntil([&] { return syncReached.load(); }));
    std::optional<std::optional<davivived::VaultItem>> saved;
    session->save(note("never sent"), std::nullopt, [&](auto item) { saved = std::move(item); });
    session->lock(LockReason::userRequested);
    syncHeld = false;
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value() && saved.has_value(); }));
    EXPECT_FALSE(saved->has_value());
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_EQ(server.ciphers().size(), fixture().syncTree().at("ciphers").as_array().size());
}

// ---- a use recorded while a sync is applied -----------------------------------------------------

// Waits, without running the event loop, until some process closes `name` in `folder` after
// reading it.
class ReadWatch {
public:
    ReadWatch(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_NOWRITE);
    }
    ~ReadWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool valid() const { return fd_ >= 0; }

    /// True once the file was closed after a read; false after `limit` (a hang guard).
    bool waitForRead(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 50) <= 0) continue;
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && name_ == event->name) return true;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_ = -1;
    std::string name_;
};

TEST_F(OverlapTest, AUseRecordedWhileASyncIsAppliedIsKept) {
    login();
    ASSERT_GE(session->items().size(), 2u);
    const std::string earlier = session->items().front().id;
    const std::string meanwhile = session->items().back().id;
    session->recordUsage(earlier);

    ReadWatch watch(folder.path(), std::string(UsageLog::fileName));
    ASSERT_TRUE(watch.valid());
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    // The sync has read the usage log; its result waits for this thread.
    ASSERT_TRUE(watch.waitForRead(20s));
    std::this_thread::sleep_for(1ms);  // the recorded dates must differ
    session->recordUsage(meanwhile);
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));
    ASSERT_TRUE(*refreshed);

    const VaultFilter recent{.query = "", .types = {}, .favoritesOnly = false, .sort = VaultFilter::Sort::recentlyUsed};
    const auto ordered = session->items(recent);
    ASSERT_GE(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].id, meanwhile);
    EXPECT_EQ(ordered[1].id, earlier);
}

// ---- lock and log-out never wait for a worker's keychain or disk work ---------------------------

TEST_F(OverlapTest, ALockOrLogOutDoesNotWaitForALoginsTokenWrite) {
    for (const bool logOut : {false, true}) {
        SCOPED_TRACE(logOut ? "log-out" : "lock");
        tokens->holdNextStore();
        bool done = false;
        startLogin(done);
        ASSERT_TRUE(waitUntil([&] { return tokens->reached(); }));

        // Lets the worker go after a while in any case, so that a session that waits for it
        // does not hang the test; it must not have to.
        std::jthread guard([this](const std::stop_token& stop) {
            for (int i = 0; i < 400 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
            tokens->release();
        });
        if (logOut) {
            session->logout();
        } else {
            session->lock(LockReason::automatic);
        }
        EXPECT_FALSE(tokens->isReleased()) << "the interface thread waited for the token write";
        guard.request_stop();
        guard.join();
        ASSERT_TRUE(waitUntil([&] { return done; }));

        EXPECT_EQ(session->state(), logOut ? State::loggedOut : State::locked);
        EXPECT_TRUE(session->items().empty());
        EXPECT_FALSE(session->canWrite());
        if (logOut) {
            // Nothing of the overtaken login stays behind.
            EXPECT_FALSE(std::filesystem::exists(vaultFile()));
            EXPECT_FALSE(tokens->current().has_value());
        }
    }
}

// ---- an unlock while a save waits for the server ------------------------------------------------

TEST_F(OverlapTest, AnUnlockAfterALockDoesNotWaitForASavesRequest) {
    login();
    createHeld = true;
    std::optional<std::optional<davivived::VaultItem>> saved;
    session->save(note("saved while locked"), std::nullopt, [&](auto item) { saved = std::move(item); });
    ASSERT_TRUE(waitUntil([&] { return createReached.load(); }));

    session->lock(LockReason::userRequested);
    bool unlocked = false;
    session->unlock(fixture().text("password"), [&] { unlocked = true; });
    // The unlock reads the cache and derives its key while the save's request is still held.
    EXPECT_TRUE(waitUntil([&] { return unlocked; })) << "the unlock waited for the save's request";
    EXPECT_FALSE(saved.has_value());
    EXPECT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");

    createHeld = false;
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    // Overtaken by the lock: the session hears of no item, but the server has the change and
    // the save's sync, committed after the unlock's read, is what the cache holds now.
    EXPECT_FALSE(saved->has_value());
    EXPECT_EQ(server.ciphers().size(), fixture().syncTree().at("ciphers").as_array().size() + 1);
    session->lock(LockReason::userRequested);
    unlocked = false;
    session->unlock(fixture().text("password"), [&] { unlocked = true; });
    ASSERT_TRUE(waitUntil([&] { return unlocked; }));
    ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    EXPECT_TRUE(std::any_of(session->items().begin(), session->items().end(),
                            [](const auto& item) { return item.name == "saved while locked"; }));
}

// ---- a grant of an older session after a newer login ---------------------------------------------

TEST_F(OverlapTest, AnOlderSessionsGrantNeverReplacesANewerLoginsToken) {
    login();
    // The older session authorises writes; its grant's token write is held.
    tokens->holdNextStore();
    std::optional<bool> authorized;
    session->authorizeWrites(fixture().text("password"), [&](bool ok) { authorized = ok; });
    ASSERT_TRUE(waitUntil([&] { return tokens->reached(); }));

    session->logout();
    bool done = false;
    startLogin(done);
    // The newer login finishes here unless it has to wait for the older grant's write.
    waitUntil([&] { return done; }, 2s);
    tokens->release();
    ASSERT_TRUE(waitUntil([&] { return done && authorized.has_value(); }));
    ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    EXPECT_FALSE(*authorized);

    // The store holds the token the newer login stored, and the session writes with it.
    ASSERT_TRUE(tokens->current().has_value());
    EXPECT_NE(tokens->current(), tokens->held()) << "the older session's token replaced the newer one";
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));
    EXPECT_TRUE(*refreshed) << session->errorMessage().value_or("");
}

}  // namespace
