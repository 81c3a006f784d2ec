// One application per vault folder: the instance lock taken by the program's main and the
// channel through which a later start asks the running one to show its window. Each "start"
// is a take() on a thread of its own while the test's thread runs the holder's event loop,
// as the running application's interface thread would.

#include "ChildProcess.hpp"
#include "CoreTestMain.hpp"
#include "EventLoopWait.hpp"
#include "corvanta/lifecycle/InstanceLock.hpp"
#include "corvanta/lifecycle/ShowWindowChannel.hpp"

#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::waitUntil;
using Outcome = InstanceLock::Outcome;

namespace corvanta {
// Outcomes by name in failure messages.
void PrintTo(InstanceLock::Outcome outcome, std::ostream* out) {
    constexpr const char* names[] = {"held", "unavailable", "answered", "stillHeld"};
    *out << names[static_cast<int>(outcome)];
}
}  // namespace corvanta

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return dir_.path().toStdString(); }

    /// A take() on a thread of its own; the outcome once it returned.
    std::optional<Outcome> startElsewhere(const std::filesystem::path& folder, InstanceLock::Waits waits) {
        std::atomic<bool> done = false;
        std::optional<Outcome> outcome;
        std::thread start([&] {
            outcome = InstanceLock::take(folder, &ShowWindowChannel::ask, waits).outcome();
            done = true;
        });
        const bool returned = waitUntil([&] { return done.load(); }, 60s);
        start.join();
        if (!returned) return std::nullopt;
        return outcome;
    }

    QTemporaryDir dir_;
};

// Another program holding the folder's commit lock keeps nobody from running; the holder of
// the instance lock shows its window for a later start, which ends without the lock.
TEST_F(InstanceLockTest, ASecondStartIsAnsweredByTheRunningOne) {
    const int commit = ::open((folder() / ".vault.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(commit, 0);
    ASSERT_EQ(::flock(commit, LOCK_EX), 0);

    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask);
    ASSERT_EQ(running.outcome(), Outcome::held);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder() / std::string(InstanceLock::fileName)));
    int shown = 0;
    const ShowWindowChannel channel(running.channel(), [&] { ++shown; });
    ASSERT_TRUE(channel.listening());

    EXPECT_EQ(startElsewhere(folder(), InstanceLock::Waits{}), Outcome::answered);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(startElsewhere(folder(), InstanceLock::Waits{}), Outcome::answered);
    EXPECT_EQ(shown, 2);
    ::close(commit);
}

// A holder that never answers (it is ending, or hangs): the start waits for the lock and runs
// once the holder lets go, or gives up when it never does.
TEST_F(InstanceLockTest, WithoutAnAnswerAStartWaitsForTheLock) {
    std::optional<InstanceLock> running = InstanceLock::take(folder(), &ShowWindowChannel::ask);
    ASSERT_EQ(running->outcome(), Outcome::held);
    // Someone listens on the channel but never confirms.
    QLocalServer deaf;
    deaf.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(deaf.listen(running->channel()));

    EXPECT_EQ(startElsewhere(folder(), {.ask = 300ms, .lock = 300ms, .retry = 20ms}), Outcome::stillHeld);

    std::atomic<bool> done = false;
    std::optional<Outcome> outcome;
    std::thread start([&] {
        outcome = InstanceLock::take(folder(), &ShowWindowChannel::ask, {.ask = 300ms, .lock = 30s}).outcome();
        done = true;
    });
    corvanta::testing::spinFor(800ms);
    EXPECT_FALSE(done.load()) << "the start went on while the lock was held";
    running.reset();
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30s));
    start.join();
    EXPECT_EQ(outcome, Outcome::held);
}

// The channel's name can be found by anyone on the machine: a request from another user is
// dropped unanswered and shows nothing. (Needs root, to ask as another user.)
TEST_F(InstanceLockTest, AnotherUserIsNotAnswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "asking as another user needs root";
    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask);
    ASSERT_EQ(running.outcome(), Outcome::held);
    int shown = 0;
    const ShowWindowChannel channel(running.channel(), [&] { ++shown; });
    ASSERT_TRUE(channel.listening());

    // What an ask sends, from the user "nobody"; prints what came back.
    const std::string script =
        "import socket, sys\n"
        "reply = b''\n"
        "try:\n"
        "    s = socket.socket(socket.AF_UNIX)\n"
        "    s.connect('\\0' + sys.argv[1])\n"
        "    s.sendall(b'show\\n')\n"
        "    while (part := s.recv(64)):\n"
        "        reply += part\n"
        "except OSError:\n"
        "    pass\n"
        "print('reply=' + repr(reply))\n";
    corvanta::testing::ChildProcess stranger({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                              "/usr/bin/python3", "-c", script, running.channel().toStdString()});
    ASSERT_TRUE(waitUntil([&] { return stranger.wait(0ms).has_value(); }, 30s)) << stranger.remainingError();
    EXPECT_EQ(stranger.remainingOutput(), "reply=b''\n") << stranger.remainingError();
    EXPECT_EQ(shown, 0);
}

// Vault folders of other data homes each run their own application, on channels of their own.
TEST_F(InstanceLockTest, OtherVaultFoldersRunSideBySide) {
    const QTemporaryDir other;
    const InstanceLock first = InstanceLock::take(folder(), &ShowWindowChannel::ask);
    const InstanceLock second = InstanceLock::take(other.path().toStdString(), &ShowWindowChannel::ask);
    EXPECT_EQ(first.outcome(), Outcome::held);
    EXPECT_EQ(second.outcome(), Outcome::held);
    EXPECT_NE(first.channel(), second.channel());
}

// A child the holder started (a helper program, a browser it opened) outlives it: the lock
// goes with the holder all the same.
TEST_F(InstanceLockTest, TheLockEndsWithItsHolderNotItsChildren) {
    std::optional<InstanceLock> running = InstanceLock::take(folder(), &ShowWindowChannel::ask);
    ASSERT_EQ(running->outcome(), Outcome::held);
    corvanta::testing::ChildProcess child({"/bin/sleep", "60"});
    running.reset();
    // The child shares every descriptor from its start until its exec has closed the
    // close-on-exec ones, an instant after it was spawned: a lock that comes free within a
    // few seconds went with the holder; one the child kept stays held for its whole minute.
    EXPECT_EQ(InstanceLock::take(folder(), {}, {.ask = 0ms, .lock = 5s, .retry = 10ms}).outcome(), Outcome::held);
}

// Where no lock file can be made or locked, the start runs as if there were no lock, at once:
// nobody is asked and nothing waited for.
TEST_F(InstanceLockTest, NoLockFileNeverKeepsAnyoneOut) {
    const std::filesystem::path lockFile = folder() / std::string(InstanceLock::fileName);
    struct Case {
        const char* what;
        std::function<std::filesystem::path()> prepare;
    };
    const Case cases[] = {
        {"a vault folder that does not exist", [&] { return folder() / "missing"; }},
        {"a folder in the lock file's place",
         [&] {
             std::filesystem::create_directory(lockFile);
             return folder();
         }},
        {"a FIFO in the lock file's place",
         [&] {
             std::filesystem::remove_all(lockFile);
             EXPECT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
             return folder();
         }},
        {"a link in the lock file's place",
         [&] {
             std::filesystem::remove_all(lockFile);
             std::filesystem::create_symlink(folder() / "elsewhere.lock", lockFile);
             return folder();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path where = c.prepare();
        bool asked = false;
        const InstanceLock lock = InstanceLock::take(
            where, [&](const QString&, std::chrono::milliseconds) { return asked = true; }, {.ask = 60s, .lock = 60s});
        EXPECT_EQ(lock.outcome(), Outcome::unavailable);
        EXPECT_FALSE(asked);
    }
    EXPECT_FALSE(std::filesystem::exists(folder() / "elsewhere.lock"));
}

}  // namespace
