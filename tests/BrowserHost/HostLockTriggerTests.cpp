// The host's lock triggers end to end inside one process: the serial session queue, the
// lock counter file of a temporary vault folder, and screen-lock signals emitted on a
// private D-Bus bus, all driving a scripted protocol handler.

#include "ScriptedHandler.hpp"
#include "runtime/HostRuntime.hpp"
#include "runtime/SessionQueue.hpp"

#include "ChildProcess.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "platform/lock/DBusLockSignalSource.hpp"
#include "vaultstore/lock/LockEpoch.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using corvanta::testing::ScriptedHandler;
using krvhost::HostRuntime;
using Outcome = HostRuntime::Outcome;

// Creates one QCoreApplication on first call and keeps it for the rest of the process; argc and
// argv are static because the application keeps referring to them while it exists.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "HostLockTriggerTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The host's wiring of runtime, queue and writer, with what was written kept in order.
struct Host {
    // The runtime reads the counter file through the epoch each time it asks. The writer stores
    // each frame's body after the four-byte length under the mutex, since it runs inside queue
    // tasks while the test reads events from its own thread. The queue is declared last, so it is
    // destroyed before the runtime and handler its tasks use.
    explicit Host(const vaultstore::LockEpoch& epoch)
        : runtime(
              handler, [&epoch] { return epoch.read(); },
              [this](std::string_view frame) {
                  const std::lock_guard lock(mutex);
                  events.push_back("reply " + std::string(frame.substr(4)));
                  return true;
              }) {}

    // Runs one chunk on the queue and waits for it.
    Outcome send(std::string_view body) {
        // done lives on this stack; get() blocks until the task has set it, so capturing by
        // reference stays valid.
        std::promise<Outcome> done;
        const std::string chunk = krvhost::frameReply(body);
        queue.enqueue([&] { done.set_value(runtime.processInput(davivived::asBytes(chunk))); });
        return done.get_future().get();
    }
    std::string lastReply() {
        const std::lock_guard lock(mutex);
        return events.empty() ? "" : events.back();
    }

    ScriptedHandler handler;
    std::mutex mutex;
    std::vector<std::string> events;
    HostRuntime runtime;
    krvhost::SessionQueue queue;
};

TEST(HostLockTriggerTests, ApplicationLockNoticedThroughTheCounterFile) {
    const corvanta::testing::TemporaryFolder vault;
    const vaultstore::LockEpoch epoch(vault / "lockEpoch");
    // This move happens before the host exists, so it becomes part of the baseline the host reads
    // at construction and causes no lock.
    epoch.advance();
    Host host(epoch);
    ASSERT_EQ(host.send(R"({"v":1,"type":"unlock"})"), Outcome::running);
    ASSERT_EQ(host.send(R"({"v":1,"type":"list"})"), Outcome::running);
    EXPECT_EQ(host.lastReply(), R"(reply {"v":1,"total":0,"items":[]})");

    epoch.advance();  // the application locked
    ASSERT_EQ(host.send(R"({"v":1,"type":"list"})"), Outcome::running);
    EXPECT_EQ(host.lastReply(), R"(reply {"v":1,"error":"locked"})");
    ASSERT_EQ(host.send(R"({"v":1,"type":"unlock"})"), Outcome::running);
    ASSERT_EQ(host.send(R"({"v":1,"type":"list"})"), Outcome::running);
    EXPECT_EQ(host.lastReply(), R"(reply {"v":1,"total":0,"items":[]})");
    // Only the move made while the host ran locked the handler; the unlock requests do not count
    // as locks.
    EXPECT_EQ(host.handler.lockCount(), 1U);
}

// A folder where the counter belongs, empty or holding a file, must not keep the
// application's locks from the host; what the folder held stays in the vault folder.
TEST(HostLockTriggerTests, ApplicationLockNoticedWhenAFolderStoodInTheCountersPlace) {
    for (const bool holdsAFile : {false, true}) {
        SCOPED_TRACE(holdsAFile ? "a folder holding a file" : "an empty folder");
        const corvanta::testing::TemporaryFolder vault;
        const vaultstore::LockEpoch epoch(vault / "lockEpoch");
        // A folder now stands where the counter file goes, before the host reads its baseline.
        std::filesystem::create_directory(epoch.url());
        if (holdsAFile) corvanta::testing::writeFile(epoch.url() / "kept.txt", davivived::asBytes("keep me"));
        Host host(epoch);
        ASSERT_EQ(host.send(R"({"v":1,"type":"unlock"})"), Outcome::running);
        ASSERT_EQ(host.send(R"({"v":1,"type":"list"})"), Outcome::running);
        EXPECT_EQ(host.lastReply(), R"(reply {"v":1,"total":0,"items":[]})");

        epoch.advance();  // the application locked
        ASSERT_EQ(host.send(R"({"v":1,"type":"list"})"), Outcome::running);
        EXPECT_EQ(host.lastReply(), R"(reply {"v":1,"error":"locked"})");
        EXPECT_EQ(host.handler.lockCount(), 1U);

        std::vector<std::string> keptFiles;
        // The kept file is looked for anywhere under the vault folder, since only its survival and
        // content are checked, not where it ends up.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(vault.path())) {
            if (entry.is_regular_file() && entry.path().filename() == "kept.txt") {
                keptFiles.push_back(corvanta::testing::readFile(entry.path()));
            }
        }
        EXPECT_EQ(keptFiles, holdsAFile ? std::vector<std::string>{"keep me"} : std::vector<std::string>{});
    }
}

TEST(HostLockTriggerTests, ScreenLockOnTheBusLocksWhileTheHostKeepsRunning) {
    // A QCoreApplication must exist for processEvents below to deliver D-Bus signals.
    application();
    const corvanta::testing::PrivateBus bus;
    const QString address = QString::fromStdString(bus.address());
    // Two named connections to the private bus: the host listens on the first as its session bus,
    // and the second sends the signal the way a screen locker would.
    QDBusConnection session = QDBusConnection::connectToBus(address, QStringLiteral("host-session"));
    QDBusConnection locker = QDBusConnection::connectToBus(address, QStringLiteral("screen-locker"));
    ASSERT_TRUE(session.isConnected() && locker.isConnected());

    const corvanta::testing::TemporaryFolder vault;
    const vaultstore::LockEpoch epoch(vault / "lockEpoch");
    Host host(epoch);
    // As the program wires it: screen and session locks are queued behind the requests.
    platform::DBusLockSignalSource lockSignals(QDBusConnection(QStringLiteral("no-system-bus")), session);
    std::atomic<int> queuedLocks = 0;
    lockSignals.setHandler([&](platform::LockSignal signal) {
        // Sleep signals are ignored here; any other signal is counted and queued as a lock behind
        // the requests already waiting.
        if (signal == platform::LockSignal::sleep) return;
        ++queuedLocks;
        host.queue.enqueue([&] { host.runtime.sendLock(); });
    });

    ASSERT_EQ(host.send(R"({"v":1,"type":"unlock"})"), Outcome::running);
    // ActiveChanged(true) on the screensaver interface is the screen-lock signal this test expects
    // the source to turn into a lock.
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                                   QStringLiteral("ActiveChanged"));
    signal.setArguments({true});
    ASSERT_TRUE(locker.send(signal));
    QElapsedTimer timer;
    timer.start();
    while (queuedLocks == 0 && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(queuedLocks, 1);

    ASSERT_EQ(host.send(R"({"v":1,"type":"list"})"), Outcome::running);
    EXPECT_EQ(host.lastReply(), R"(reply {"v":1,"error":"locked"})");
    EXPECT_EQ(host.handler.lockCount(), 1U);
    // Named connections stay registered until they are disconnected by name.
    QDBusConnection::disconnectFromBus(session.name());
    QDBusConnection::disconnectFromBus(locker.name());
}

TEST(HostLockTriggerTests, LockArrivingDuringARequestRunsAfterItsReplyIsWritten) {
    const corvanta::testing::TemporaryFolder vault;
    const vaultstore::LockEpoch epoch(vault / "lockEpoch");
    Host host(epoch);
    std::promise<void> started;
    std::promise<void> release;
    // The unlock request blocks inside the handler until release is set, keeping the queue busy,
    // while each lock request leaves a "lock" entry among the written replies.
    host.handler.onRequest = [&](const boost::json::object& request) {
        if (request.at("type") == "unlock") {
            started.set_value();
            release.get_future().wait();
        }
        if (request.at("type") == "lock") {
            const std::lock_guard lock(host.mutex);
            host.events.emplace_back("lock");
        }
    };
    const std::string chunk = krvhost::frameReply(R"({"v":1,"type":"unlock"})");
    host.queue.enqueue([&] { host.runtime.processInput(davivived::asBytes(chunk)); });
    started.get_future().wait();
    // Queued while the unlock request is still inside the handler, so it can only start after
    // processInput returns, which is after the unlock reply was written.
    host.queue.enqueue([&] { host.runtime.sendLock(); });  // the screen locked meanwhile
    release.set_value();
    std::promise<void> drained;
    // The queue runs tasks in order, so once this task has run both earlier tasks have finished.
    host.queue.enqueue([&] { drained.set_value(); });
    drained.get_future().wait();
    const std::lock_guard lock(host.mutex);
    // The reply comes before the lock even though the lock was queued while the request was still
    // running.
    EXPECT_EQ(host.events, (std::vector<std::string>{R"(reply {"v":1,"ok":true})", "lock"}));
}

}  // namespace
