// The session when its operations overlap: a save asked for during the periodic sync, a use
// recorded while a sync is being applied, a lock or log-out while a worker writes the token
// item, an unlock while a save waits for the server, a log-out while a login commits or while
// another program holds the vault folder's lock, a password unlock while a stored-key read
// waits, a refresh locked away while it waits for the folder's lock, and a grant of an older
// session finishing after a newer login. Against the loopback test vault server and real
// files; the key store items sit in stores the test can hold.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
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

// A key store whose next store, read or removal can be held: the thread that makes it waits
// inside the call until the test lets it go, as a slow keychain (or its unlock prompt) would
// keep it.
class HeldKeyStore final : public KeyStore {
public:
    enum class Call { store, retrieve, remove };

    /// The next call of that kind waits until release().
    void holdNext(Call call) {
        released_ = false;
        reached_ = false;
        heldCall_ = call;
        holdNext_ = true;
    }
    void holdNextStore() { holdNext(Call::store); }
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
        if (holding(Call::store)) {
            {
                const std::lock_guard guard(mutex_);
                held_.assign(bytes.begin(), bytes.end());
            }
            wait();
        }
        inner_.store(bytes);
    }
    std::optional<davivived::SecureBytes> retrieve() override {
        if (holding(Call::retrieve)) wait();
        return inner_.retrieve();
    }
    void remove() override {
        if (holding(Call::remove)) wait();
        if (failNextRemove_.exchange(false)) throw KeyStoreError::unexpectedStatus(KeyStoreError::authFailed);
        inner_.remove();
    }
    /// The next removal fails as a keychain that refuses it would, and removes nothing.
    void failNextRemove() { failNextRemove_ = true; }
    bool hasKey() const override { return inner_.hasKey(); }

private:
    bool holding(Call call) {
        if (heldCall_ != call) return false;
        return holdNext_.exchange(false);
    }
    void wait() {
        reached_ = true;
        while (!released_) std::this_thread::sleep_for(2ms);
    }

    mutable InMemoryKeyStore inner_;
    std::atomic<Call> heldCall_{Call::store};
    std::atomic<bool> holdNext_{false};
    std::atomic<bool> reached_{false};
    std::atomic<bool> released_{true};
    std::atomic<bool> failNextRemove_{false};
    mutable std::mutex mutex_;
    std::string held_;
};

// Another holder of the vault folder's lock, as another program would be: its own open file
// description of ".vault.lock", flock-ed, so the session's writers and log-out find it taken.
class FolderLockHolder {
public:
    explicit FolderLockHolder(const std::filesystem::path& folder) : file_(folder / ".vault.lock") {
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
    }
    ~FolderLockHolder() { release(); }
    FolderLockHolder(const FolderLockHolder&) = delete;
    FolderLockHolder& operator=(const FolderLockHolder&) = delete;

    bool holds() const { return fd_ >= 0; }
    /// Lets go; callable from any thread, and more than once.
    void release() {
        const int fd = fd_.exchange(-1);
        if (fd >= 0) ::close(fd);
    }
    /// Whether somebody waits for the lock now: the kernel lists a blocked flock on the file.
    bool hasWaiter() const {
        struct stat info {};
        if (::stat(file_.c_str(), &info) != 0) return false;
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            if (line.find("->") == std::string::npos || line.find("FLOCK") == std::string::npos) continue;
            std::istringstream fields(line);
            std::string field;
            while (fields >> field) {
                const auto colon = field.rfind(':');
                if (colon == std::string::npos || std::count(field.begin(), field.end(), ':') != 2) continue;
                if (field.substr(colon + 1) == std::to_string(info.st_ino)) return true;
            }
        }
        return false;
    }

private:
    std::filesystem::path file_;
    std::atomic<int> fd_{-1};
};

// Holds every write of one file at a step of the writer until released; the hook is the
// writer's test seam, set for the life of this object.
class WriteHold {
public:
    WriteHold(std::filesystem::path target, AtomicFileWriter::Testing::Step step)
        : target_(std::move(target)), step_(step) {
        AtomicFileWriter::Testing::setStepHook(
            [this](AtomicFileWriter::Testing::Step at, const std::filesystem::path& written) {
                if (at != step_ || written != target_ || released_) return;
                reached_ = true;
                while (!released_) std::this_thread::sleep_for(2ms);
            });
    }
    ~WriteHold() {
        release();
        AtomicFileWriter::Testing::setStepHook({});
    }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

    bool reached() const { return reached_; }
    void release() { released_ = true; }

private:
    std::filesystem::path target_;
    AtomicFileWriter::Testing::Step step_;
    std::atomic<bool> reached_{false};
    std::atomic<bool> released_{false};
};

struct OverlapTest : ::testing::Test {
    std::atomic<bool> syncHeld{false};
    std::atomic<bool> syncReached{false};
    std::atomic<bool> createHeld{false};
    std::atomic<bool> createReached{false};
    std::atomic<bool> grantHeld{false};
    std::atomic<bool> grantReached{false};
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::shared_ptr<HeldKeyStore> userKeys = std::make_shared<HeldKeyStore>();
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
            if (request.method == "POST" && request.path == "/identity/connect/token" && grantHeld) {
                grantReached = true;
                while (grantHeld) std::this_thread::sleep_for(5ms);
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
        grantHeld = false;
        tokens->release();
        userKeys->release();
    }

    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }

    /// How many token grants the server has answered or is answering.
    std::size_t grants() const {
        const auto all = server.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const RecordedRequest& request) {
            return request.method == "POST" && request.path == "/identity/connect/token";
        }));
    }

    /// What a log-out's completion said, once it came.
    struct Removals {
        bool done = false;
        bool allRemoved = false;
    };
    /// Logs out; the result turns done once the log-out's removals are over.
    std::shared_ptr<Removals> logOut() {
        auto removals = std::make_shared<Removals>();
        session->logout([removals](bool allRemoved) {
            removals->done = true;
            removals->allRemoved = allRemoved;
        });
        return removals;
    }
    /// A session over the same folder and stores, as the next start of the program makes it.
    std::unique_ptr<AppSession> freshSession() const {
        return std::make_unique<AppSession>(
            cache, userKeys, std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<corvanta::testing::RecordingIdentityPublisher>(), UsageLog(folder.path()),
            RefreshTokenStore(tokens), davivived::UrlSession::shared());
    }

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

// Waits, without running the event loop, until some process does one of `events` (inotify
// events) to the entry `name` in `folder`: by default, closes it after reading it.
class EntryWatch {
public:
    EntryWatch(const std::filesystem::path& folder, std::string name, std::uint32_t events = IN_CLOSE_NOWRITE)
        : name_(std::move(name)) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), events) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~EntryWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    EntryWatch(const EntryWatch&) = delete;
    EntryWatch& operator=(const EntryWatch&) = delete;

    bool valid() const { return fd_ >= 0; }

    /// True once such an event came (or had come since the watch began); false after
    /// `limit` (a hang guard).
    bool waitForEvent(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) char buffer[4096];
        do {
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 50) <= 0) continue;
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && name_ == event->name) return true;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        } while (std::chrono::steady_clock::now() < end);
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

    EntryWatch watch(folder.path(), std::string(UsageLog::fileName));
    ASSERT_TRUE(watch.valid());
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    // The sync has read the usage log; its result waits for this thread.
    ASSERT_TRUE(watch.waitForEvent(20s));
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
            // Nothing of the overtaken login stays behind once the log-out's removals, which
            // run after the storage work already asked for, are over.
            ASSERT_TRUE(session->waitForRemovals(20s));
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

// ---- a log-out is final -------------------------------------------------------------------------

// A login whose commit meets a log-out: held right before the cache file's rename, or inside
// its token write. Whatever the order, once the log-out's removals are over neither the
// file nor the token is there, nor comes back, and the next start finds a logged-out account.
TEST_F(OverlapTest, ALogOutIsNeverUndoneByALoginsCommit) {
    enum class Held { cacheRename, tokenWrite };
    for (const Held held : {Held::cacheRename, Held::tokenWrite}) {
        SCOPED_TRACE(held == Held::cacheRename ? "cache write held before its rename" : "token write held");
        // The token write is held in both cases: a commit that would take its file back only
        // after that write keeps the file in place meanwhile.
        tokens->holdNextStore();
        std::optional<WriteHold> fileHold;
        if (held == Held::cacheRename) fileHold.emplace(vaultFile(), AtomicFileWriter::Testing::Step::contentFlushed);
        bool done = false;
        startLogin(done);
        ASSERT_TRUE(waitUntil([&] { return held == Held::cacheRename ? fileHold->reached() : tokens->reached(); }));

        const auto removals = logOut();
        EXPECT_EQ(session->state(), State::loggedOut);
        if (fileHold) fileHold->release();
        // The login goes on as far as it may; the held token write keeps any undo waiting.
        corvanta::testing::spinFor(500ms);
        EXPECT_FALSE(std::filesystem::exists(vaultFile())) << "the log-out's removal was undone";

        tokens->release();
        ASSERT_TRUE(waitUntil([&] { return done && removals->done; }));
        EXPECT_TRUE(removals->allRemoved);
        EXPECT_FALSE(std::filesystem::exists(vaultFile()));
        EXPECT_FALSE(tokens->current().has_value());
        corvanta::testing::spinFor(200ms);
        EXPECT_FALSE(std::filesystem::exists(vaultFile()));
        EXPECT_FALSE(tokens->current().has_value());
        EXPECT_EQ(session->state(), State::loggedOut);

        const auto next = freshSession();
        next->restoreFromCache();
        EXPECT_EQ(next->state(), State::loggedOut);
        tokens->release();
    }
}

// Another program holds the vault folder's lock and the keychain answers nothing: the
// interface thread still leaves the log-out at once, and the removals finish once both let go.
TEST_F(OverlapTest, ALogOutReturnsAtOnceWhileTheFolderLockAndTheKeychainAreHeld) {
    login();
    session->setBiometricEnabled(true);
    ASSERT_TRUE(userKeys->current().has_value());
    ASSERT_TRUE(tokens->current().has_value());
    FolderLockHolder holder(folder.path());
    ASSERT_TRUE(holder.holds());
    tokens->holdNext(HeldKeyStore::Call::remove);

    // Lets both go after a while in any case, so that a log-out that waits for them does not
    // hang the test; it must not have to.
    std::jthread guard([&](const std::stop_token& stop) {
        for (int i = 0; i < 200 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        holder.release();
        tokens->release();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto removals = logOut();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 250ms) << "log-out took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_TRUE(session->items().empty());
    EXPECT_FALSE(session->isBiometricEnabled());

    corvanta::testing::spinFor(100ms);
    // The file waits for the other holder's lock: that holder may be checking it right now.
    EXPECT_TRUE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(removals->done) << "the removals ended while the keychain still held one";
    guard.request_stop();
    guard.join();
    ASSERT_TRUE(waitUntil([&] { return removals->done; }));
    EXPECT_TRUE(removals->allRemoved);
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(tokens->current().has_value());
    EXPECT_FALSE(userKeys->current().has_value());
    EXPECT_FALSE(session->errorMessage().has_value());
}

// The AutoFill driver keeps a rotated token only under the vault folder's lock, while the
// file it unlocked is still there. Such a store that holds the lock while a log-out comes
// is over before the log-out ends, and the token it stored goes too.
TEST_F(OverlapTest, ATokenStoredUnderTheFolderLockDuringALogOutDoesNotSurviveIt) {
    login();
    session->setBiometricEnabled(true);
    ASSERT_TRUE(userKeys->current().has_value());
    const auto loaded = cache.load();
    ASSERT_TRUE(loaded.has_value());
    const RefreshTokenStore driversStore =
        RefreshTokenStore(tokens).guardedBy([this, owner = loaded->metadata](const std::function<void()>& store) {
            return cache.whileOwnedBy(owner, store);
        });

    tokens->holdNextStore();
    std::jthread driver([&] { driversStore.store("rotated by the driver"); });
    // The driver holds the folder's lock and is inside its store.
    ASSERT_TRUE(waitUntil([&] { return tokens->reached(); }));
    // Lets the store go after a while in any case, so that a log-out that waits for it does
    // not hang the test; it must not have to.
    std::jthread guard([this](const std::stop_token& stop) {
        for (int i = 0; i < 400 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        tokens->release();
    });

    const auto removals = logOut();
    EXPECT_EQ(session->state(), State::loggedOut);
    // Time for the log-out's key-store removals to get as far as they may while the driver
    // still holds the folder's lock.
    (void)waitUntil([&] { return !userKeys->current().has_value() && !tokens->current().has_value(); }, 1s);
    corvanta::testing::spinFor(100ms);
    tokens->release();
    guard.request_stop();
    guard.join();
    driver.join();
    EXPECT_EQ(tokens->held(), "rotated by the driver");

    ASSERT_TRUE(waitUntil([&] { return removals->done; }));
    EXPECT_TRUE(removals->allRemoved);
    corvanta::testing::spinFor(100ms);
    EXPECT_FALSE(tokens->current().has_value()) << "the driver's token outlived the log-out";
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
}

// A save whose sync waits for the folder's lock, which another program holds, while a
// log-out comes: once the lock is free the save must not put its file in place, not even
// for the moment before the log-out's removal takes it away again.
TEST_F(OverlapTest, ASaveWaitingForTheFolderLockNeverPutsTheCacheBackAfterALogOut) {
    login();
    FolderLockHolder holder(folder.path());
    ASSERT_TRUE(holder.holds());
    std::optional<std::optional<davivived::VaultItem>> saved;
    session->save(note("saved during the log-out"), std::nullopt, [&](auto item) { saved = std::move(item); });
    ASSERT_TRUE(waitUntil([&] { return holder.hasWaiter(); })) << "the save never waited for the folder lock";

    // Every entry that becomes "vault.json" from now on: a rename onto it or a new file.
    EntryWatch replaced(folder.path(), "vault.json", IN_MOVED_TO | IN_CREATE);
    ASSERT_TRUE(replaced.valid());
    const auto removals = logOut();
    EXPECT_EQ(session->state(), State::loggedOut);
    holder.release();
    ASSERT_TRUE(waitUntil([&] { return removals->done && saved.has_value(); }));

    EXPECT_FALSE(saved->has_value());
    EXPECT_TRUE(removals->allRemoved);
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(replaced.waitForEvent(200ms)) << "the save put \"vault.json\" back after the log-out";
    const auto next = freshSession();
    next->restoreFromCache();
    EXPECT_EQ(next->state(), State::loggedOut);
}

// A log-out's key removal that the keychain holds up must not remove the key of the next
// login: that login ends after the removal, so the stored-key unlock it switches on stays on.
// Without a token store the login has no token to keep, and nothing else orders it.
TEST_F(OverlapTest, ALogOutsHeldKeyRemovalNeverRemovesTheNextLoginsKey) {
    session = std::make_unique<AppSession>(cache, userKeys,
                                           std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                           std::make_shared<corvanta::testing::RecordingIdentityPublisher>(),
                                           UsageLog(folder.path()), std::nullopt, davivived::UrlSession::shared());
    login();
    session->setBiometricEnabled(true);
    ASSERT_TRUE(userKeys->current().has_value());
    userKeys->holdNext(HeldKeyStore::Call::remove);
    const auto removals = logOut();
    ASSERT_TRUE(waitUntil([&] { return userKeys->reached(); }));

    bool done = false;
    startLogin(done);
    std::jthread guard([&](const std::stop_token& stop) {
        for (int i = 0; i < 100 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        userKeys->release();
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5s));
    EXPECT_TRUE(userKeys->isReleased()) << "the login ended before the log-out's key removal";
    ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    session->setBiometricEnabled(true);
    guard.request_stop();
    guard.join();
    ASSERT_TRUE(waitUntil([&] { return removals->done; }));
    corvanta::testing::spinFor(100ms);
    EXPECT_TRUE(userKeys->current().has_value()) << "the log-out removed the next login's key";
    EXPECT_TRUE(session->isBiometricEnabled());
}

// ---- a log-out stands before its removals have run ----------------------------------------------

// Another program holds the vault folder's lock across the log-out, as the AutoFill driver
// does across a keychain write that waits for the keyring's prompt: the file's removal waits,
// yet the log-out stands at once. A start meanwhile (the program ended, or was killed, before
// its removals ran) is logged out; once the lock is let go nothing of the account is left,
// the mark included.
TEST_F(OverlapTest, ALogOutStandsForTheNextStartBeforeItsRemovalsHaveRun) {
    login();
    session->setBiometricEnabled(true);
    session->recordUsage(session->items().front().id);
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "usage.json"));
    const auto mark = folder.path() / LogoutMark::fileName;
    FolderLockHolder holder(folder.path());
    ASSERT_TRUE(holder.holds());
    std::jthread guard([&](const std::stop_token& stop) {
        for (int i = 0; i < 500 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        holder.release();
    });

    const auto removals = logOut();
    corvanta::testing::spinFor(100ms);
    ASSERT_TRUE(std::filesystem::exists(vaultFile())) << "the removal did not wait for the lock";
    EXPECT_TRUE(std::filesystem::exists(mark));
    const auto next = freshSession();
    next->restoreFromCache();
    EXPECT_EQ(next->state(), State::loggedOut) << "the next start undid the log-out";
    EXPECT_FALSE(next->isBiometricEnabled());

    guard.request_stop();
    guard.join();
    ASSERT_TRUE(waitUntil([&] { return removals->done && !next->hasPendingRemovals(); }));
    EXPECT_TRUE(removals->allRemoved);
    for (const char* left : {"vault.json", "usage.json", ".logout"})
        EXPECT_FALSE(std::filesystem::exists(folder.path() / left)) << left;
    EXPECT_FALSE(tokens->current().has_value());
    EXPECT_FALSE(userKeys->current().has_value());
}

// The log-out notice (where the application moves its lock counter) comes once the log-out's
// mark stands and before any of its removals has been asked for, so before the mark can go:
// for a log-out from unlocked and from locked, and for a start that finds a log-out's mark
// (its program was killed before the notice, or after it: either way the notice comes again).
TEST_F(OverlapTest, TheLogOutNoticeComesWhileTheMarkStandsBeforeAnyRemoval) {
    enum class Entry { logOutWhileUnlocked, logOutWhileLocked, startFindingAMark };
    struct Case {
        const char* name;
        Entry entry;
    };
    struct Seen {
        bool mark;
        bool file;
        bool key;
        bool pending;
    };
    const LogoutMark mark(folder.path());
    for (const Case c : {Case{"log-out while unlocked", Entry::logOutWhileUnlocked},
                         Case{"log-out while locked", Entry::logOutWhileLocked},
                         Case{"start finding a mark", Entry::startFindingAMark}}) {
        SCOPED_TRACE(c.name);
        login();
        session->setBiometricEnabled(true);
        if (c.entry == Entry::logOutWhileLocked) session->lock(LockReason::userRequested);
        std::unique_ptr<AppSession> next;
        if (c.entry == Entry::startFindingAMark) {
            mark.place();
            next = freshSession();
        }
        AppSession& noticed = next ? *next : *session;
        std::vector<Seen> seen;
        noticed.setLogoutNotice([&] {
            seen.push_back({mark.stands(), std::filesystem::exists(vaultFile()), userKeys->current().has_value(),
                            noticed.hasPendingRemovals()});
        });

        if (next) {
            next->restoreFromCache();
        } else {
            session->logout();
        }
        EXPECT_EQ(noticed.state(), State::loggedOut);
        ASSERT_TRUE(waitUntil([&] { return !noticed.hasPendingRemovals(); }));
        noticed.setLogoutNotice({});
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_TRUE(seen[0].mark) << "noticed before the mark stood";
        EXPECT_TRUE(seen[0].file && seen[0].key && !seen[0].pending) << "noticed after a removal began";
        EXPECT_FALSE(mark.stands());
        EXPECT_FALSE(std::filesystem::exists(vaultFile()));
        EXPECT_FALSE(userKeys->current().has_value());
    }
}

// A login right after a log-out that waits for the folder's lock: it commits once the
// removals have run, takes the mark away (also one a failed removal left), and the next
// start opens that login's lock screen with its token in place.
TEST_F(OverlapTest, ALoginAfterAHeldLogOutCommitsOnceItsRemovalsHaveRun) {
    for (const bool keyRemovalFails : {false, true}) {
        SCOPED_TRACE(keyRemovalFails ? "the key's removal fails" : "every removal succeeds");
        login();
        FolderLockHolder holder(folder.path());
        ASSERT_TRUE(holder.holds());
        if (keyRemovalFails) userKeys->failNextRemove();
        const auto removals = logOut();
        bool done = false;
        startLogin(done);
        corvanta::testing::spinFor(300ms);
        EXPECT_FALSE(done) << "the login completed before the log-out's removals";
        holder.release();
        ASSERT_TRUE(waitUntil([&] { return done && removals->done; }, 10s));
        EXPECT_EQ(removals->allRemoved, !keyRemovalFails);
        ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
        EXPECT_TRUE(std::filesystem::exists(vaultFile()));
        EXPECT_FALSE(std::filesystem::exists(folder.path() / LogoutMark::fileName));
        EXPECT_TRUE(tokens->current().has_value()) << "the log-out removed the next login's token";

        const auto next = freshSession();
        next->restoreFromCache();
        EXPECT_EQ(next->state(), State::locked);
    }
}

// A login right after a log-out whose keychain removals the keyring still holds up, while
// "vault.json" is already gone: the log-out still stands until those removals have run, so
// the login puts its file in, and takes the mark away, only after them.
TEST_F(OverlapTest, ALoginCommitsOnlyAfterTheLogOutsKeychainRemovals) {
    login();
    session->setBiometricEnabled(true);
    const auto mark = folder.path() / LogoutMark::fileName;
    userKeys->holdNext(HeldKeyStore::Call::remove);
    const auto removals = logOut();
    ASSERT_TRUE(waitUntil([&] { return userKeys->reached() && !std::filesystem::exists(vaultFile()); }));
    ASSERT_TRUE(std::filesystem::exists(mark));

    server.clearRequests();
    bool done = false;
    startLogin(done);
    // The login's last request is its sync; its commit would come right after the answer.
    ASSERT_TRUE(waitUntil([&] {
        const auto all = server.requests();
        return std::any_of(all.begin(), all.end(), [](const RecordedRequest& r) { return r.path == "/api/sync"; });
    }));
    EXPECT_FALSE(
        waitUntil([&] { return std::filesystem::exists(vaultFile()) || !std::filesystem::exists(mark); }, 500ms))
        << "the login committed while the log-out's keychain removals were still waiting";
    EXPECT_FALSE(done);

    userKeys->release();
    ASSERT_TRUE(waitUntil([&] { return done && removals->done; }, 10s));
    ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    EXPECT_TRUE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(std::filesystem::exists(mark));
    EXPECT_TRUE(tokens->current().has_value()) << "the log-out removed the next login's token";
}

// A mark this session did not place, as a log-out of a run killed before its removals ran
// leaves it: while it stands no save or refresh of this session puts its file in place.
TEST_F(OverlapTest, NoSaveOrRefreshCommitsWhileAMarkItDidNotPlaceStands) {
    enum class Write { save, refresh };
    login();
    const LogoutMark mark(folder.path());
    for (const Write write : {Write::save, Write::refresh}) {
        SCOPED_TRACE(write == Write::save ? "a save" : "a refresh");
        // The server's vault moves on, so that the sync brings what the file does not hold.
        const std::string id(fixture().syncTree().at("ciphers").as_array().front().at("id").as_string());
        ASSERT_TRUE(server.changeCipher(id, [write](bj::object& cipher) {
            cipher["revisionDate"] = write == Write::save ? "2031-01-02T03:04:05.000Z" : "2032-01-02T03:04:05.000Z";
        }));
        const std::string before = corvanta::testing::readFile(vaultFile());
        mark.place();

        EntryWatch replaced(folder.path(), "vault.json", IN_MOVED_TO | IN_CREATE);
        ASSERT_TRUE(replaced.valid());
        bool finished = false;
        if (write == Write::save) {
            session->save(note("saved under a mark"), std::nullopt, [&](auto) { finished = true; });
        } else {
            session->refresh([&](bool) { finished = true; });
        }
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_FALSE(replaced.waitForEvent(200ms)) << "the file was put in place under the mark";
        EXPECT_TRUE(corvanta::testing::readFile(vaultFile()) == before);
        EXPECT_TRUE(mark.stands());
        mark.remove();
    }
}

// A folder where the mark goes is no mark (our mark is only ever a file): it never keeps a
// login from committing nor a start from opening the lock screen. A log-out sets it aside to
// put its mark in, and what it holds stays there.
TEST_F(OverlapTest, AFolderWhereTheMarkGoesIsNoLogOut) {
    const auto strange = folder.path() / LogoutMark::fileName;
    std::filesystem::create_directory(strange);
    corvanta::testing::writeFile(strange / "kept.txt", davivived::asBytes("keep me"));

    login();
    const auto first = freshSession();
    first->restoreFromCache();
    EXPECT_EQ(first->state(), State::locked);
    const auto removals = logOut();
    ASSERT_TRUE(waitUntil([&] { return removals->done; }));
    EXPECT_TRUE(removals->allRemoved);
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    login();
    const auto next = freshSession();
    next->restoreFromCache();
    EXPECT_EQ(next->state(), State::locked);
    EXPECT_EQ(corvanta::testing::readFile(folder.path() / ".logout (folder 1)" / "kept.txt"), "keep me");
}

// A folder where the mark goes, empty or holding a file of its own, while another program
// holds the vault folder's lock across a log-out, and the program quits before its removals
// ran: the log-out still stands for the next start, since the folder gave way to the mark
// (removed when empty, else set aside whole). Once the lock is let go nothing of the account
// is left, and the file is kept in the folder set aside.
TEST_F(OverlapTest, AFolderWhereTheMarkGoesNeverKeepsALogOutFromStanding) {
    // clang-format off
    const struct { const char* name; bool holdsAFile; } cases[] = {
        {"an empty folder", false},
        {"a folder holding a file", true},
    };
    // clang-format on
    const auto mark = folder.path() / LogoutMark::fileName;
    const auto aside = folder.path() / ".logout (folder 1)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(mark);
        if (c.holdsAFile) corvanta::testing::writeFile(mark / "kept.txt", davivived::asBytes("keep me"));
        login();
        session->setBiometricEnabled(true);
        session->recordUsage(session->items().front().id);
        ASSERT_TRUE(std::filesystem::exists(folder.path() / "usage.json"));
        FolderLockHolder holder(folder.path());
        ASSERT_TRUE(holder.holds());

        logOut();
        session.reset();  // the program quits
        ASSERT_TRUE(std::filesystem::exists(vaultFile())) << "the removal did not wait for the lock";
        session = freshSession();
        session->restoreFromCache();
        EXPECT_EQ(session->state(), State::loggedOut) << "the next start undid the log-out";

        holder.release();
        ASSERT_TRUE(waitUntil([&] {
            return !session->hasPendingRemovals() && !AtomicFileWriter::entryExists(mark) &&
                   !std::filesystem::exists(vaultFile()) && !tokens->current().has_value();
        })) << "left behind after the log-out";
        for (const char* left : {"vault.json", "usage.json", ".logout"})
            EXPECT_FALSE(AtomicFileWriter::entryExists(folder.path() / left)) << left;
        EXPECT_FALSE(userKeys->current().has_value());
        if (c.holdsAFile) {
            EXPECT_EQ(corvanta::testing::readFile(aside / "kept.txt"), "keep me");
        } else {
            EXPECT_FALSE(AtomicFileWriter::entryExists(aside)) << "an empty folder is removed, not set aside";
        }
    }
}

// The AutoFill driver writes its identities under the folder's lock while "vault.json" is
// its account's; held over the log-out, that write lands after the log-out's immediate
// removal of the identities. They go again once the file is gone.
TEST_F(OverlapTest, IdentitiesWrittenUnderTheLockDuringALogOutGoOnceTheFileIsGone) {
    auto identities = std::make_shared<LiveCredentialIdentityStore>(folder.path());
    corvanta::testing::writeFile(folder.path() / LiveCredentialIdentityStore::enabledFileName, davivived::ByteView{});
    session = std::make_unique<AppSession>(
        cache, userKeys, std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()), identities,
        UsageLog(folder.path()), RefreshTokenStore(tokens), davivived::UrlSession::shared());
    login();
    identities->waitUntilIdle();
    const auto published = folder.path() / "identities.json";
    ASSERT_TRUE(std::filesystem::exists(published));
    const std::string content = corvanta::testing::readFile(published);

    FolderLockHolder holder(folder.path());
    ASSERT_TRUE(holder.holds());
    const auto removals = logOut();
    identities->waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(published)) << "the identities did not go at once";
    // The driver, holding the lock, checked the file before the log-out and puts its
    // identities in place now.
    AtomicFileWriter::write(published, std::string_view(content));
    holder.release();
    ASSERT_TRUE(waitUntil([&] { return removals->done; }));
    identities->waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(published)) << "identities written during the log-out stayed";
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
}

// A fill recorded by another program (the browser host) while the application's log-out
// held the folder: its write ran out of time and waits for the program's end. Written then,
// it would bring the usage log back after the log-out; it is dropped.
TEST_F(OverlapTest, AUseAnotherProgramKeptForItsEndIsDroppedAfterALogOut) {
    login();
    const auto usageFile = folder.path() / "usage.json";
    ASSERT_FALSE(std::filesystem::exists(usageFile));
    // The other program starts before the folder's lock is taken, so that it shares no hold
    // of it: it records when told to, and flushes and ends when told again.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the test's ends of the pipes stay with the test: a test that stops early ends
        // this child too.
        ::close(ready[0]);
        ::close(go[1]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) ::_exit(4);  // the test stopped early
        const UsageLog log(folder.path(), UsageLog::Writes::whileVaultStands);
        log.record("filled-item",
                   std::chrono::time_point_cast<UsageLog::Date::duration>(std::chrono::system_clock::now()));
        if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
        if (::read(go[0], &byte, 1) != 1) ::_exit(4);
        // What the host does as it ends.
        UsageLog::flushAll(UsageLog::lockWait);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    struct EndChild {
        pid_t child;
        int go;
        ~EndChild() {
            ::close(go);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
    };
    std::optional<EndChild> endChild(std::in_place, child, go[1]);

    FolderLockHolder holder(folder.path());
    ASSERT_TRUE(holder.holds());
    char byte = 1;
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(std::filesystem::exists(usageFile)) << "the use was written through a held lock";

    const auto removals = logOut();
    holder.release();
    ASSERT_TRUE(waitUntil([&] { return removals->done; }));
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    endChild.reset();
    EXPECT_FALSE(std::filesystem::exists(usageFile)) << "another program's flush brought the usage log back";
}

// ---- the key store has a queue of its own ---------------------------------------------------------

TEST_F(OverlapTest, APasswordUnlockDoesNotWaitForAStoredKeyRead) {
    login();
    session->setBiometricEnabled(true);
    session->lock(LockReason::userRequested);
    userKeys->holdNext(HeldKeyStore::Call::retrieve);
    std::optional<std::exception_ptr> storedKeyUnlock;
    session->unlockWithStoredKey(nullptr, [&](std::exception_ptr error) { storedKeyUnlock = error; });
    ASSERT_TRUE(waitUntil([&] { return userKeys->reached(); }));

    std::jthread guard([&](const std::stop_token& stop) {
        for (int i = 0; i < 600 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        userKeys->release();
    });
    bool unlocked = false;
    session->unlock(fixture().text("password"), [&] { unlocked = true; });
    EXPECT_TRUE(waitUntil([&] { return unlocked; }, 5s)) << "the unlock did not complete";
    EXPECT_FALSE(userKeys->isReleased()) << "the password unlock waited for the stored-key read";
    EXPECT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    guard.request_stop();
    guard.join();
    ASSERT_TRUE(waitUntil([&] { return storedKeyUnlock.has_value(); }));
    EXPECT_EQ(session->state(), State::unlocked);
}

// A token a grant receives meets a log-out: stored while the log-out comes, or still waiting
// behind a key-store read. Either way no token is left once the removals are over.
TEST_F(OverlapTest, ATokenStoreOverlappingALogOutLeavesNoToken) {
    enum class Where { insideTheStore, behindAKeyRead };
    for (const Where where : {Where::insideTheStore, Where::behindAKeyRead}) {
        SCOPED_TRACE(where == Where::insideTheStore ? "inside the store" : "behind a key read");
        tokens->release();
        userKeys->release();
        login();
        session->setBiometricEnabled(true);
        session->lock(LockReason::userRequested);

        std::optional<std::exception_ptr> storedKeyUnlock;
        if (where == Where::behindAKeyRead) {
            userKeys->holdNext(HeldKeyStore::Call::retrieve);
            session->unlockWithStoredKey(nullptr, [&](std::exception_ptr error) { storedKeyUnlock = error; });
            ASSERT_TRUE(waitUntil([&] { return userKeys->reached(); }));
        } else {
            tokens->holdNextStore();
        }
        const auto grantsBefore = grants();
        std::optional<bool> authorized;
        session->authorizeWrites(fixture().text("password"), [&](bool ok) { authorized = ok; });
        if (where == Where::insideTheStore) {
            ASSERT_TRUE(waitUntil([&] { return tokens->reached(); }));
        } else {
            // The grant has its answer; its token store is on its way to the key store.
            ASSERT_TRUE(waitUntil([&] { return grants() > grantsBefore; }));
            corvanta::testing::spinFor(100ms);
        }

        const auto removals = logOut();
        tokens->release();
        userKeys->release();
        ASSERT_TRUE(waitUntil([&] { return removals->done && authorized.has_value(); }));
        if (where == Where::behindAKeyRead) {
            ASSERT_TRUE(waitUntil([&] { return storedKeyUnlock.has_value(); }));
        }
        EXPECT_FALSE(*authorized);
        EXPECT_EQ(session->state(), State::loggedOut);
        corvanta::testing::spinFor(100ms);
        EXPECT_FALSE(tokens->current().has_value());
        EXPECT_FALSE(userKeys->current().has_value());
        EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    }
}

// ---- a refresh overtaken by a lock ----------------------------------------------------------------

// The refresh's file waits for the folder lock, which another program holds; the vault is
// locked meanwhile. The sync the user locked away never reaches the file.
TEST_F(OverlapTest, ARefreshLockedAwayWhileItWaitsForTheFolderLockLeavesTheCache) {
    login();
    // The server's vault moves on, so the refresh brings a sync the file does not hold.
    const std::string id(fixture().syncTree().at("ciphers").as_array().front().at("id").as_string());
    ASSERT_TRUE(
        server.changeCipher(id, [](bj::object& cipher) { cipher["revisionDate"] = "2031-01-02T03:04:05.000Z"; }));
    const std::string before = corvanta::testing::readFile(vaultFile());

    FolderLockHolder holder(folder.path());
    ASSERT_TRUE(holder.holds());
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitUntil([&] { return holder.hasWaiter(); })) << "the refresh never waited for the folder lock";
    session->lock(LockReason::automatic);
    holder.release();
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));

    EXPECT_EQ(session->state(), State::locked);
    EXPECT_TRUE(corvanta::testing::readFile(vaultFile()) == before) << "the locked-away sync replaced the cache";
}

// ---- a grant of an older session after a newer login ---------------------------------------------

TEST_F(OverlapTest, AnOlderSessionsGrantNeverReplacesANewerLoginsToken) {
    login();
    // The older session authorises writes; the server's answer to its grant is held, so the
    // token it brings reaches the key store only after the newer login stored its own.
    grantHeld = true;
    std::optional<bool> authorized;
    session->authorizeWrites(fixture().text("password"), [&](bool ok) { authorized = ok; });
    ASSERT_TRUE(waitUntil([&] { return grantReached.load(); }));

    // The newer login, to a server of its own, ends while the older grant still waits.
    session->logout();
    TestVaultServer newer;
    newer.addAccount(fixture().serverAccount());
    const bj::value tree = fixture().syncTree();
    for (const auto& cipher : tree.at("ciphers").as_array()) newer.addCipher(cipher.as_object());
    bool done = false;
    session->login(newer.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    const auto newerToken = tokens->current();
    ASSERT_TRUE(newerToken.has_value());

    grantHeld = false;
    ASSERT_TRUE(waitUntil([&] { return authorized.has_value(); }));
    EXPECT_FALSE(*authorized);
    corvanta::testing::spinFor(100ms);
    // The store holds the token the newer login stored, and the session writes with it.
    EXPECT_EQ(tokens->current(), newerToken) << "the older session's token replaced the newer one";
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));
    EXPECT_TRUE(*refreshed) << session->errorMessage().value_or("");
}

}  // namespace
