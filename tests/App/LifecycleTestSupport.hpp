#pragma once
// Shared by the tests of the application's controllers: timers that run on a clock the test
// moves, an application-state source the test switches, and a real session over a temporary
// vault folder that logs in to the loopback test vault server.

#include "corvanta/lifecycle/ApplicationStateSource.hpp"
#include "corvanta/lifecycle/LifecycleTimer.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/net/UrlSession.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvanta::testing {

/// Timers on a clock that only moves when the test says so; every timer they make fires,
/// in order of its due time, while the clock passes it.
class ManualTimers {
public:
    davivived::Instant now() const { return start_ + elapsed_; }
    std::chrono::milliseconds elapsed() const { return elapsed_; }

    std::unique_ptr<LifecycleTimer> make() {
        auto entry = std::make_shared<Entry>();
        entries_.push_back(entry);
        return std::make_unique<Timer>(*this, std::move(entry));
    }

    /// Moves the clock on by `span`, firing every timer that comes due on the way.
    void advance(std::chrono::milliseconds span) {
        const std::chrono::milliseconds target = elapsed_ + span;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_) {
                if (entry->active && entry->due <= target && (!next || entry->due < next->due)) next = entry;
            }
            if (!next) break;
            elapsed_ = next->due;
            if (next->repeating) {
                next->due += next->interval;
            } else {
                next->active = false;
            }
            const LifecycleTimer::Fire fire = next->fire;
            if (fire) fire();
        }
        elapsed_ = target;
    }

private:
    struct Entry {
        bool active = false;
        bool repeating = false;
        std::chrono::milliseconds due{0};
        std::chrono::milliseconds interval{0};
        LifecycleTimer::Fire fire;
    };

    class Timer final : public LifecycleTimer {
    public:
        Timer(ManualTimers& owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
        ~Timer() override { entry_->active = false; }
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;

        void start(std::chrono::milliseconds interval, bool repeating, Fire fire) override {
            entry_->active = true;
            entry_->repeating = repeating;
            entry_->interval = interval;
            entry_->due = owner_.elapsed_ + interval;
            entry_->fire = std::move(fire);
        }
        void stop() override { entry_->active = false; }
        bool isActive() const override { return entry_->active; }

    private:
        ManualTimers& owner_;
        std::shared_ptr<Entry> entry_;
    };

    davivived::Instant start_{std::chrono::milliseconds(1'765'000'000'000)};
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::shared_ptr<Entry>> entries_;
};

/// An application whose active state the test switches.
class SwitchedApplicationState final : public ApplicationStateSource {
public:
    /// Shared with the test after the controller took the source over.
    struct Switch {
        bool active = true;
        Handler handler;
        void set(bool value) {
            if (value == active) return;
            active = value;
            if (handler) handler(value);
        }
    };

    explicit SwitchedApplicationState(std::shared_ptr<Switch> state) : state_(std::move(state)) {}
    bool isActive() const override { return state_->active; }
    void setHandler(Handler handler) override { state_->handler = std::move(handler); }

private:
    std::shared_ptr<Switch> state_;
};

/// A real session over a temporary vault folder, with the fixture's account on a loopback
/// test vault server, in-memory key stores and a recording identity publisher.
struct SessionHarness {
    TemporaryFolder folder;
    TestVaultServer server;
    std::shared_ptr<vaultstore::InMemoryKeyStore> userKeys = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<vaultstore::InMemoryKeyStore> tokens = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<RecordingIdentityPublisher> publisher = std::make_shared<RecordingIdentityPublisher>();
    std::unique_ptr<vaultstore::AppSession> session;

    /// Set to hold requests to one path until release() (or the harness goes).
    std::atomic<bool> holding{false};
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};

    SessionHarness() {
        server.addAccount(VaultFixture::load().serverAccount());
        const boost::json::value tree = VaultFixture::load().syncTree();
        for (const auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
        session = makeSession();
    }
    ~SessionHarness() { released = true; }
    SessionHarness(const SessionHarness&) = delete;
    SessionHarness& operator=(const SessionHarness&) = delete;

    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }

    /// A session over the folder, the key stores and the publisher: `session`, or the one of
    /// another run of the application (the keychain outlives a run, as the folder does).
    std::unique_ptr<vaultstore::AppSession> makeSession() const {
        return std::make_unique<vaultstore::AppSession>(
            vaultstore::VaultCache(folder.path()), userKeys,
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()), publisher,
            vaultstore::UsageLog(folder.path()), vaultstore::RefreshTokenStore(tokens),
            davivived::UrlSession::shared());
    }

    void login() { login(*session); }
    /// Logs `into` in to the fixture's account (`session`, or one of makeSession).
    void login(vaultstore::AppSession& into) {
        bool done = false;
        into.login(server.url(), VaultFixture::load().text("typedEmail"), VaultFixture::load().text("password"),
                   [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(into.state(), vaultstore::AppSession::State::unlocked) << into.errorMessage().value_or("");
    }
    /// Unlocks with the master password (the write credential is its hash).
    void unlock() {
        bool done = false;
        session->unlock(VaultFixture::load().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), vaultstore::AppSession::State::unlocked) << session->errorMessage().value_or("");
    }
    /// Unlocks with the stored user key and no refresh token: no write credential.
    void unlockWithoutCredential() {
        userKeys->store(VaultFixture::load().userKey().totalData());
        tokens->remove();
        bool done = false;
        session->unlockWithStoredKey(nullptr, [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), vaultstore::AppSession::State::unlocked);
        ASSERT_FALSE(session->canWrite());
    }

    std::size_t requestsTo(std::string_view path) const {
        const auto requests = server.requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return request.path == path; }));
    }

    /// Holds every request to `path` on the server's thread until release().
    void hold(std::string path) {
        server.overrideAll(
            [this, path = std::move(path)](const RecordedRequest& request) -> std::optional<ServerReply> {
                if (request.path == path) {
                    reached = true;
                    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return std::nullopt;
            });
    }
    void release() { released = true; }
};

}  // namespace corvanta::testing
