// One application per vault folder: the instance lock taken by the program's main and the
// channel through which a later start asks the running one to show its window. Each "start"
// is a take() on a thread of its own while the test's thread runs the holder's event loop,
// as the running application's interface thread would.

#include "ChildProcess.hpp"
#include "CoreTestMain.hpp"
#include "EnvironmentOverride.hpp"
#include "EventLoopWait.hpp"
#include "corvanta/lifecycle/InstanceLock.hpp"
#include "corvanta/lifecycle/ShowWindowChannel.hpp"

#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::waitUntil;
using Outcome = InstanceLock::Outcome;

namespace corvanta {
// Outcomes and replies by name in failure messages.
void PrintTo(InstanceLock::Outcome outcome, std::ostream* out) {
    constexpr const char* names[] = {"held", "unavailable", "answered", "stillHeld"};
    *out << names[static_cast<int>(outcome)];
}
void PrintTo(ShowWindowReply reply, std::ostream* out) {
    constexpr const char* names[] = {"nobody", "otherUser", "noConfirmation", "shown"};
    *out << names[static_cast<int>(reply)];
}
void PrintTo(const ShowWindowAddress& address, std::ostream* out) {
    *out << '{' << address.privateSocket.toStdString() << ", " << address.abstractName.toStdString() << '}';
}
}  // namespace corvanta

namespace {

constexpr uid_t kNobody = 65534;
// Long enough for a channel to listen again where one of its parts came free (it looks every
// few seconds).
constexpr auto kRenewed = 10s;
// What a start that gives up may say only where it knows the running one does not answer.
constexpr const char* kAdviceToEnd = "end its process";

/// The command that runs the Python `script` with `arguments` as the user "nobody" (needs root).
std::vector<std::string> asNobody(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/setpriv",
                                        "--reuid=" + std::to_string(kNobody),
                                        "--regid=" + std::to_string(kNobody),
                                        "--clear-groups",
                                        "/usr/bin/python3",
                                        "-c",
                                        script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

/// A process of the user "nobody" listening on the given abstract names (needs root); one that
/// `answers` tells everyone who connects that it showed its window, before they ask.
class Squatter {
public:
    explicit Squatter(const std::vector<QString>& names, bool answers = false) : process_(command(names, answers)) {}
    /// True once every name is bound.
    bool bound() { return process_.readOutput(6) == std::optional<std::string>("bound\n"); }
    /// What it said when it failed.
    std::string said() { return process_.running() ? std::string() : process_.remainingError(); }

private:
    static std::vector<std::string> command(const std::vector<QString>& names, bool answers) {
        std::vector<std::string> arguments = {answers ? "answer" : "listen"};
        for (const QString& name : names) arguments.push_back(name.toStdString());
        return asNobody(
            "import socket, sys, threading\n"
            "def talk(c):\n"
            "    with c:\n"
            "        c.sendall(b'shown\\n')\n"
            "        while c.recv(64):\n"
            "            pass\n"
            "def serve(s):\n"
            "    while True:\n"
            "        threading.Thread(target=talk, args=(s.accept()[0],), daemon=True).start()\n"
            "held = []\n"
            "for name in sys.argv[2:]:\n"
            "    s = socket.socket(socket.AF_UNIX)\n"
            "    s.bind('\\0' + name)\n"
            "    s.listen(8)\n"
            "    held.append(s)\n"
            "    if sys.argv[1] == 'answer':\n"
            "        threading.Thread(target=serve, args=(s,), daemon=True).start()\n"
            "print('bound', flush=True)\n"
            "sys.stdin.read()\n",
            arguments);
    }

    corvanta::testing::ChildProcess process_;
};

/// A socket at `path` as a holder that was killed leaves it: bound and listened on, then closed
/// by the kernel without its file being removed.
void leaveKilledHoldersSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
}

/// Runs `work` on a thread of its own, started at once; a QThread, as the sockets a start
/// opens want one for their notifiers where a connection must wait.
std::unique_ptr<QThread> elsewhere(std::function<void()> work) {
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    return thread;
}

/// What `ShowWindowChannel::ask` hears at `address`, asked on a thread of its own while this
/// thread runs the event loop (where the channel under test answers).
ShowWindowReply askElsewhere(const ShowWindowAddress& address, std::chrono::milliseconds timeout = 3s) {
    std::atomic<bool> done = false;
    ShowWindowReply reply = ShowWindowReply::nobody;
    const auto asking = elsewhere([&] {
        reply = ShowWindowChannel::ask(address, timeout);
        done = true;
    });
    waitUntil([&] { return done.load(); }, timeout + 10s);
    asking->wait();
    return reply;
}

/// The private part of `address` alone: its abstract name one nobody listens on.
ShowWindowAddress privatePart(const ShowWindowAddress& address) {
    return {address.privateSocket, address.abstractName + QStringLiteral("-unheard")};
}

/// The abstract part of `address` alone.
ShowWindowAddress abstractPart(const ShowWindowAddress& address) {
    return {{}, address.abstractName};
}

class InstanceLockTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return dir_.path().toStdString(); }
    /// A private runtime folder of the test's own.
    std::filesystem::path runtime() const { return runtime_.path().toStdString(); }

    /// A take() on a thread of its own, while this thread runs the event loop; the lock once
    /// it returned.
    static std::optional<InstanceLock> startElsewhere(const std::filesystem::path& folder, InstanceLock::Waits waits,
                                                      const std::filesystem::path& runtime) {
        std::atomic<bool> done = false;
        std::optional<InstanceLock> lock;
        const auto start = elsewhere([&] {
            lock.emplace(InstanceLock::take(folder, &ShowWindowChannel::ask, waits, runtime));
            done = true;
        });
        const bool returned = waitUntil([&] { return done.load(); }, 60s);
        start->wait();
        if (!returned) return std::nullopt;
        return lock;
    }
    static std::optional<Outcome> outcomeElsewhere(const std::filesystem::path& folder, InstanceLock::Waits waits,
                                                   const std::filesystem::path& runtime) {
        const std::optional<InstanceLock> lock = startElsewhere(folder, waits, runtime);
        if (!lock) return std::nullopt;
        return lock->outcome();
    }

    QTemporaryDir dir_;
    QTemporaryDir runtime_;
};

// Another program holding the folder's commit lock keeps nobody from running; the holder of
// the instance lock shows its window for every later start, with a private runtime folder or
// without one, and whatever path leads them to the folder. No file is made in the folder.
TEST_F(InstanceLockTest, ASecondStartIsAnsweredByTheRunningOne) {
    const int commit = ::open((folder() / ".vault.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(commit, 0);
    ASSERT_EQ(::flock(commit, LOCK_EX), 0);
    const std::filesystem::path link = runtime() / "linked-vault";
    std::filesystem::create_directory_symlink(folder(), link);

    struct Case {
        const char* what;
        std::filesystem::path holderRuntime;
        std::filesystem::path startRuntime;
    };
    const Case cases[] = {
        {"both with the private runtime folder", runtime(), runtime()},
        {"neither with one", {}, {}},
        {"only the holder with one", runtime(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, c.holderRuntime);
        ASSERT_EQ(running.outcome(), Outcome::held);
        int shown = 0;
        const ShowWindowChannel channel(running.addresses(), [&] { ++shown; });
        EXPECT_TRUE(channel.listeningAbstractly());
        EXPECT_EQ(channel.listeningPrivately(), !c.holderRuntime.empty());

        EXPECT_EQ(outcomeElsewhere(folder(), {}, c.startRuntime), Outcome::answered);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(outcomeElsewhere(link, {}, c.startRuntime), Outcome::answered);
        EXPECT_EQ(shown, 2);
    }
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        entries.push_back(entry.path().filename());
    }
    EXPECT_EQ(entries, std::vector<std::string>{".vault.lock"});
    ::close(commit);
}

// The lock ignores files in the folder: a ".instance.lock" an earlier version left is
// left alone by the holder, and removing or replacing it, as tidy-up, restore and sync tools
// do, lets no second start in.
TEST_F(InstanceLockTest, TheLockIgnoresFilesInTheFolder) {
    const std::filesystem::path left = folder() / ".instance.lock";
    std::ofstream(left) << "left by an earlier version";
    struct stat before {};
    ASSERT_EQ(::stat(left.c_str(), &before), 0);

    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, runtime());
    ASSERT_EQ(running.outcome(), Outcome::held);
    const ShowWindowChannel channel(running.addresses(), [] {});
    struct stat after {};
    ASSERT_EQ(::stat(left.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"removed", [&] { std::filesystem::remove(left); }},
        {"replaced by rename",
         [&] {
             std::ofstream(folder() / "restored") << "";
             std::filesystem::rename(folder() / "restored", left);
         }},
        {"the whole folder's files removed",
         [&] {
             for (const auto& entry : std::filesystem::directory_iterator(folder())) {
                 std::filesystem::remove_all(entry.path());
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(outcomeElsewhere(folder(), {}, runtime()), Outcome::answered);
        EXPECT_EQ(outcomeElsewhere(folder(), {.wait = 0ms}, {}), Outcome::stillHeld);
    }
}

// A holder that never answers (it hangs): the start waits for the lock and runs once the
// holder lets go, or gives up when it never does.
TEST_F(InstanceLockTest, WithoutAnAnswerAStartWaitsForTheLock) {
    std::optional<InstanceLock> running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, {});
    ASSERT_EQ(running->outcome(), Outcome::held);
    // Someone of this user listens on the channel but never confirms.
    QLocalServer deaf;
    deaf.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(deaf.listen(running->address().abstractName));

    EXPECT_EQ(outcomeElsewhere(folder(), {.wait = 600ms, .answer = 100ms, .retry = 20ms}, {}), Outcome::stillHeld);

    std::atomic<bool> done = false;
    std::optional<Outcome> outcome;
    const auto start = elsewhere([&] {
        outcome = InstanceLock::take(folder(), &ShowWindowChannel::ask, {.wait = 30s, .answer = 100ms}, {}).outcome();
        done = true;
    });
    corvanta::testing::spinFor(800ms);
    EXPECT_FALSE(done.load()) << "the start went on while the lock was held";
    running.reset();
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30s));
    start->wait();
    EXPECT_EQ(outcome, Outcome::held);
}

// Two starts that wait while the running one ends: one takes the lock, and the other, still
// asking, is answered by it once its channel is up, however long the first took to end.
TEST_F(InstanceLockTest, AStartThatWaitsIsAnsweredByTheNewHolder) {
    // The running one at its end: its channel is gone, its lock still held.
    std::optional<InstanceLock> ending = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, runtime());
    ASSERT_EQ(ending->outcome(), Outcome::held);

    std::atomic<int> done = 0;
    std::atomic<int> first = -1;  // the start that returned first
    std::optional<InstanceLock> starts[2];
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 2; ++i) {
        threads.push_back(elsewhere([&, i] {
            starts[i].emplace(InstanceLock::take(folder(), &ShowWindowChannel::ask, {.wait = 60s}, runtime()));
            int none = -1;
            first.compare_exchange_strong(none, i);
            ++done;
        }));
    }
    // Longer than the first few seconds of their wait: they must go on asking to hear the new
    // holder.
    corvanta::testing::spinFor(6s);
    EXPECT_EQ(done.load(), 0) << "a start went on while the lock was held";
    ending.reset();

    EXPECT_TRUE(waitUntil([&] { return done.load() >= 1; }, 30s));
    const int taker = first.load();
    ASSERT_GE(taker, 0);
    EXPECT_EQ(starts[taker]->outcome(), Outcome::held);
    int shown = 0;
    std::optional<ShowWindowChannel> channel;
    if (starts[taker]->outcome() == Outcome::held) channel.emplace(starts[taker]->addresses(), [&] { ++shown; });

    EXPECT_TRUE(waitUntil([&] { return done.load() == 2; }, 30s));
    for (auto& thread : threads) thread->wait();
    EXPECT_EQ(starts[1 - taker]->outcome(), Outcome::answered);
    EXPECT_EQ(shown, 1);
}

// The abstract name can be found by anyone on the machine: a request from another user is
// dropped unanswered and shows nothing. (Needs root, to ask as another user.)
TEST_F(InstanceLockTest, AnotherUserIsNotAnswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "asking as another user needs root";
    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, {});
    ASSERT_EQ(running.outcome(), Outcome::held);
    int shown = 0;
    const ShowWindowChannel channel(running.addresses(), [&] { ++shown; });
    ASSERT_TRUE(channel.listeningAbstractly());

    // What an ask sends, from the user "nobody"; prints what came back.
    const std::string script =
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "try:\n"
        "    s.connect('\\0' + sys.argv[1])\n"
        "except OSError:\n"
        "    sys.exit('not connected')\n"
        "reply = b''\n"
        "try:\n"
        "    s.sendall(b'show\\n')\n"
        "    while (part := s.recv(64)):\n"
        "        reply += part\n"
        "except OSError:\n"
        "    pass\n"
        "print('reply=' + repr(reply))\n";
    corvanta::testing::ChildProcess stranger(asNobody(script, {running.address().abstractName.toStdString()}));
    ASSERT_TRUE(waitUntil([&] { return stranger.wait(0ms).has_value(); }, 30s)) << stranger.remainingError();
    EXPECT_EQ(stranger.remainingOutput(), "reply=b''\n") << stranger.remainingError();
    EXPECT_EQ(shown, 0);
}

// Another user who binds the abstract name first leaves the holder deaf there only: a start
// with the private runtime folder asks there first and is answered. (Needs root.)
TEST_F(InstanceLockTest, AnAbstractNameTakenByAnotherUserLeavesThePrivateSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "binding a name as another user needs root";
    struct stat status {};
    ASSERT_EQ(::stat(folder().c_str(), &status), 0);
    const ShowWindowAddress address = ShowWindowAddress::ofFolder(status.st_dev, status.st_ino, runtime());
    Squatter squatter({address.abstractName});
    ASSERT_TRUE(squatter.bound()) << squatter.said();

    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, runtime());
    ASSERT_EQ(running.outcome(), Outcome::held);
    EXPECT_EQ(running.address(), address);
    int shown = 0;
    const ShowWindowChannel channel(running.addresses(), [&] { ++shown; });
    EXPECT_FALSE(channel.listeningAbstractly());
    EXPECT_TRUE(channel.listeningPrivately());

    EXPECT_EQ(outcomeElsewhere(folder(), {}, runtime()), Outcome::answered);
    EXPECT_EQ(shown, 1);
}

// A start that gives up says what it heard, and tells the person to end the running one only
// where that one took the request and never answered: a name another user holds, or nobody
// listening at all, says nothing of the sort.
TEST_F(InstanceLockTest, AStartThatGivesUpSaysOnlyWhatItKnows) {
    struct Case {
        const char* what;
        bool needsRoot;
        ShowWindowReply heard;
        bool advisesEnding;
    };
    const Case cases[] = {
        {"nobody listens", false, ShowWindowReply::nobody, false},
        {"a listener of this user that never confirms", false, ShowWindowReply::noConfirmation, true},
        {"another user's listener", true, ShowWindowReply::otherUser, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        const QTemporaryDir vault;
        const std::filesystem::path where = vault.path().toStdString();
        const InstanceLock running = InstanceLock::take(where, &ShowWindowChannel::ask, {}, {});
        ASSERT_EQ(running.outcome(), Outcome::held);
        QLocalServer deaf;
        std::optional<Squatter> squatter;
        if (c.heard == ShowWindowReply::noConfirmation) {
            deaf.setSocketOptions(QLocalServer::AbstractNamespaceOption);
            ASSERT_TRUE(deaf.listen(running.address().abstractName));
        } else if (c.heard == ShowWindowReply::otherUser) {
            squatter.emplace(std::vector<QString>{running.address().abstractName});
            ASSERT_TRUE(squatter->bound()) << squatter->said();
        }

        const std::optional<InstanceLock> start =
            startElsewhere(where, {.wait = 700ms, .answer = 200ms, .retry = 20ms}, {});
        ASSERT_TRUE(start);
        EXPECT_EQ(start->outcome(), Outcome::stillHeld);
        EXPECT_EQ(start->heard(), c.heard);
        const std::string said = start->explanation();
        EXPECT_NE(said.find("already running"), std::string::npos) << said;
        EXPECT_EQ(said.find(kAdviceToEnd) != std::string::npos, c.advisesEnding) << said;
        EXPECT_EQ(running.explanation(), "");
    }
}

// The private socket of a holder that was killed stays behind: the next holder replaces it
// and answers there. Anything else in its place is left alone, and the abstract name answers.
TEST_F(InstanceLockTest, APrivateSocketLeftBehindIsReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> leave;
        bool listensPrivately;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, true},
        {"a killed holder's socket", [](const std::string& path) { leaveKilledHoldersSocket(path); }, true},
        {"a file", [](const std::string& path) { std::ofstream(path) << "not ours"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir vault;
        const std::filesystem::path where = vault.path().toStdString();
        std::optional<InstanceLock> running = InstanceLock::take(where, &ShowWindowChannel::ask, {}, runtime());
        ASSERT_EQ(running->outcome(), Outcome::held);
        const std::string path = running->address().privateSocket.toStdString();
        ASSERT_FALSE(path.empty());
        c.leave(path);
        int shown = 0;
        {
            const ShowWindowChannel channel(running->addresses(), [&] { ++shown; });
            EXPECT_EQ(channel.listeningPrivately(), c.listensPrivately);
            EXPECT_TRUE(channel.listeningAbstractly());
            EXPECT_EQ(outcomeElsewhere(where, {}, runtime()), Outcome::answered);
            EXPECT_EQ(shown, 1);
        }
        // A channel that ends takes its socket with it; what was not its own stays.
        EXPECT_EQ(std::filesystem::exists(path), !c.listensPrivately);
        std::filesystem::remove(path);
    }
}

// Only a runtime folder no other user can enter counts as private.
TEST_F(InstanceLockTest, OnlyAPrivateRuntimeFolderIsUsed) {
    const std::filesystem::path open = runtime() / "open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    const std::filesystem::path foreign = runtime() / "foreign";
    std::filesystem::create_directory(foreign);
    std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
    const std::filesystem::path file = runtime() / "file";
    std::ofstream(file) << "";

    struct Case {
        const char* what;
        std::optional<std::string> value;
        bool needsRoot;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"a private folder", runtime().string(), false, runtime()},
        {"unset", std::nullopt, false, {}},
        {"empty", "", false, {}},
        {"a relative path", "runtime", false, {}},
        {"a folder others may enter", open.string(), false, {}},
        {"a file", file.string(), false, {}},
        {"another user's folder", foreign.string(), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot) {
            if (::geteuid() != 0) continue;
            ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
        }
        const corvanta::testing::EnvironmentOverride runtimeDir("XDG_RUNTIME_DIR", c.value);
        EXPECT_EQ(ShowWindowAddress::privateRuntimeFolder(), c.expected);
    }
}

// Vault folders of other data homes each run their own application, at addresses of their own:
// a start over another folder is not answered by the one running.
TEST_F(InstanceLockTest, OtherVaultFoldersRunSideBySide) {
    const QTemporaryDir other;
    const InstanceLock first = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, runtime());
    ASSERT_EQ(first.outcome(), Outcome::held);
    int shown = 0;
    const ShowWindowChannel channel(first.addresses(), [&] { ++shown; });
    const std::optional<InstanceLock> second = startElsewhere(other.path().toStdString(), {}, runtime());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome(), Outcome::held);
    EXPECT_EQ(shown, 0);
    EXPECT_NE(first.address().abstractName, second->address().abstractName);
    EXPECT_NE(first.address().privateSocket, second->address().privateSocket);
    EXPECT_NE(first.pathAddress().abstractName, second->pathAddress().abstractName);
    EXPECT_NE(first.pathAddress().privateSocket, second->pathAddress().privateSocket);
}

// The vault folder itself replaced while the application runs (renamed away and made anew; a
// link to it replaced by a folder, as a restore does): its path leads to a folder whose lock
// nobody holds, and a start there still defers to the running one, which it finds at the
// address named from the path. Once the running one stops listening at its end (its wait for a
// log-out's removals, the lock still held), it answers on neither address: a start over its
// folder waits for the lock, and one over the path runs rather than defer to a program ending.
TEST_F(InstanceLockTest, AReplacedFolderDefersToTheRunningOneUntilItStopsListening) {
    struct Case {
        const char* what;
        std::filesystem::path holderRuntime;
        std::filesystem::path startRuntime;
        bool linked;
    };
    const Case cases[] = {
        {"renamed away, both with the private runtime folder", runtime(), runtime(), false},
        {"renamed away, neither with one", {}, {}, false},
        {"renamed away, only the holder with one", runtime(), {}, false},
        {"a link to it replaced by a folder", runtime(), runtime(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir parent;
        const std::filesystem::path path = std::filesystem::path(parent.path().toStdString()) / "corvanta";
        // Where the holder's folder is once the path leads elsewhere.
        const std::filesystem::path heldFolder = c.linked ? path.parent_path() / "linked" : path.parent_path() / "away";
        if (c.linked) {
            std::filesystem::create_directory(heldFolder);
            std::filesystem::create_directory_symlink(heldFolder, path);
        } else {
            std::filesystem::create_directory(path);
        }
        const InstanceLock running = InstanceLock::take(path, &ShowWindowChannel::ask, {}, c.holderRuntime);
        ASSERT_EQ(running.outcome(), Outcome::held);
        int shown = 0;
        std::optional<ShowWindowChannel> channel;
        channel.emplace(running.addresses(), [&] { ++shown; });

        if (c.linked) {
            std::filesystem::remove(path);
        } else {
            std::filesystem::rename(path, heldFolder);
        }
        std::filesystem::create_directory(path);
        EXPECT_EQ(outcomeElsewhere(path, {}, c.startRuntime), Outcome::answered);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(outcomeElsewhere(heldFolder, {}, c.startRuntime), Outcome::answered);
        EXPECT_EQ(shown, 2);

        channel.reset();
        for (const ShowWindowAddress& address : running.addresses()) {
            EXPECT_EQ(ShowWindowChannel::ask(address, 300ms), ShowWindowReply::nobody)
                << ::testing::PrintToString(address);
        }
        EXPECT_EQ(outcomeElsewhere(path, {}, c.startRuntime), Outcome::held);
        EXPECT_EQ(outcomeElsewhere(heldFolder, {.wait = 300ms, .answer = 100ms, .retry = 20ms}, c.startRuntime),
                  Outcome::stillHeld);
        EXPECT_EQ(shown, 2);
    }
}

// A start that got the lock asks at the path's address once, briefly, and runs unless the
// running application of this user confirms there: nobody listening, a socket a killed holder
// left (which the start then replaces as its own), a listener of this user that never
// confirms, or one of another user that claims to have shown a window, lets it run. (The
// last needs root.)
TEST_F(InstanceLockTest, AnythingButTheRunningOneAtThePathLetsTheStartRun) {
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const ShowWindowAddress& at, std::optional<QLocalServer>& deaf,
                           std::optional<Squatter>& squatter)>
            leave;
        ShowWindowReply heard;
    };
    const Case cases[] = {
        {"nobody", false, [](const ShowWindowAddress&, auto&, auto&) {}, ShowWindowReply::nobody},
        {"a killed holder's socket", false,
         [](const ShowWindowAddress& at, auto&, auto&) { leaveKilledHoldersSocket(at.privateSocket.toStdString()); },
         ShowWindowReply::nobody},
        {"a listener of this user that never confirms", false,
         [](const ShowWindowAddress& at, std::optional<QLocalServer>& deaf, auto&) {
             deaf.emplace();
             ASSERT_TRUE(deaf->listen(at.privateSocket));
         },
         ShowWindowReply::noConfirmation},
        {"another user's listener that claims to answer", true,
         [](const ShowWindowAddress& at, auto&, std::optional<Squatter>& squatter) {
             squatter.emplace(std::vector<QString>{at.abstractName}, /*answers=*/true);
             ASSERT_TRUE(squatter->bound()) << squatter->said();
         },
         ShowWindowReply::otherUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        const QTemporaryDir vault;
        const std::filesystem::path where = vault.path().toStdString();
        const ShowWindowAddress at = ShowWindowAddress::ofPath(where, runtime());
        ASSERT_FALSE(at.privateSocket.isEmpty());
        std::optional<QLocalServer> deaf;
        std::optional<Squatter> squatter;
        c.leave(at, deaf, squatter);
        EXPECT_EQ(ShowWindowChannel::ask(at, 300ms), c.heard);

        const std::optional<InstanceLock> start = startElsewhere(where, {.pathAnswer = 300ms}, runtime());
        ASSERT_TRUE(start);
        EXPECT_EQ(start->outcome(), Outcome::held);
        EXPECT_EQ(start->pathAddress(), at);
        if (!deaf && start->outcome() == Outcome::held) {
            const ShowWindowChannel channel(start->addresses(), [] {});
            EXPECT_TRUE(channel.listeningPrivately());
        }
    }
}

// The program listens as soon as it holds the lock and serves once its application is built: a
// start that asks in between, at either address and either part, is held until then, within its
// own bound, and answered.
TEST_F(InstanceLockTest, ARequestBeforeTheChannelServesWaitsForIt) {
    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, runtime());
    ASSERT_EQ(running.outcome(), Outcome::held);
    ShowWindowChannel channel(running.addresses());
    EXPECT_TRUE(channel.listeningPrivately());
    EXPECT_TRUE(channel.listeningAbstractly());
    std::vector<ShowWindowAddress> parts;
    for (const ShowWindowAddress& address : running.addresses()) {
        parts.push_back(privatePart(address));
        parts.push_back(abstractPart(address));
    }
    std::atomic<int> done = 0;
    std::vector<ShowWindowReply> replies(parts.size(), ShowWindowReply::nobody);
    std::vector<std::unique_ptr<QThread>> asking;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        asking.push_back(elsewhere([&, i] {
            replies[i] = ShowWindowChannel::ask(parts[i], 10s);
            ++done;
        }));
    }
    // The application being built: the requests are taken by nobody meanwhile.
    corvanta::testing::spinFor(500ms);
    EXPECT_EQ(done.load(), 0) << "a request was answered before the channel served";
    int shown = 0;
    channel.serve([&] { ++shown; });
    EXPECT_TRUE(waitUntil([&] { return done.load() == static_cast<int>(parts.size()); }, 15s));
    for (auto& thread : asking) thread->wait();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(replies[i], ShowWindowReply::shown) << ::testing::PrintToString(parts[i]);
    }
    EXPECT_EQ(shown, static_cast<int>(parts.size()));
}

// A holder over the same path whose socket another took over (one stopped past a start's bound
// lets that start run, which answers at the path from then on) keeps its abstract name and,
// when it ends, leaves the other's socket alone; the other then also answers at the abstract
// name once it comes free.
TEST_F(InstanceLockTest, AHolderRemovesOnlyTheSocketItBound) {
    const ShowWindowAddress at = ShowWindowAddress::ofPath(folder(), runtime());
    ASSERT_FALSE(at.privateSocket.isEmpty());
    int firstShown = 0;
    std::optional<ShowWindowChannel> first;
    first.emplace(std::vector<ShowWindowAddress>{at}, [&] { ++firstShown; });
    ASSERT_TRUE(first->listeningPrivately());
    int shown = 0;
    const ShowWindowChannel second(std::vector<ShowWindowAddress>{at}, [&] { ++shown; });
    EXPECT_TRUE(second.listeningPrivately());
    EXPECT_FALSE(second.listeningAbstractly());
    EXPECT_FALSE(first->listeningPrivately());
    EXPECT_TRUE(first->listeningAbstractly());
    EXPECT_EQ(askElsewhere(abstractPart(at)), ShowWindowReply::shown);
    EXPECT_EQ(firstShown, 1);

    first.reset();
    EXPECT_TRUE(std::filesystem::exists(at.privateSocket.toStdString()));
    EXPECT_EQ(askElsewhere(privatePart(at)), ShowWindowReply::shown);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(waitUntil([&] { return second.listeningAbstractly(); }, kRenewed));
    EXPECT_EQ(askElsewhere(abstractPart(at)), ShowWindowReply::shown);
    EXPECT_EQ(shown, 2);
}

// A holder's private socket removed under it (a tidy-up of the runtime folder, or a holder over
// the same path that ended) is listened on again, and the holder answers there.
TEST_F(InstanceLockTest, AHolderListensAgainAtASocketRemovedUnderIt) {
    const InstanceLock running = InstanceLock::take(folder(), &ShowWindowChannel::ask, {}, runtime());
    ASSERT_EQ(running.outcome(), Outcome::held);
    int shown = 0;
    const ShowWindowChannel channel(running.addresses(), [&] { ++shown; });
    ASSERT_TRUE(channel.listeningPrivately());
    for (const ShowWindowAddress& address : running.addresses()) {
        std::filesystem::remove(address.privateSocket.toStdString());
    }
    EXPECT_TRUE(waitUntil([&] { return !channel.listeningPrivately(); }, 1s));
    EXPECT_TRUE(waitUntil([&] { return channel.listeningPrivately(); }, kRenewed));
    for (const ShowWindowAddress& address : running.addresses()) {
        EXPECT_EQ(askElsewhere(privatePart(address)), ShowWindowReply::shown) << ::testing::PrintToString(address);
    }
    EXPECT_EQ(shown, 2);
}

// The path's address is hashed from the path to fit a socket's name however long the path is;
// paths that differ only far along have addresses of their own.
TEST_F(InstanceLockTest, APathOfAnyLengthHasAnAddressOfItsOwn) {
    const std::string deep(400, 'd');
    const std::filesystem::path one = folder() / deep / "corvanta";
    const std::filesystem::path other = folder() / deep / "corvantb";
    const ShowWindowAddress a = ShowWindowAddress::ofPath(one, runtime());
    const ShowWindowAddress b = ShowWindowAddress::ofPath(other, runtime());
    EXPECT_NE(a.abstractName, b.abstractName);
    EXPECT_NE(a.privateSocket, b.privateSocket);
    EXPECT_FALSE(a.privateSocket.isEmpty());
    EXPECT_LT(static_cast<std::size_t>(QFile::encodeName(a.privateSocket).size()), sizeof(sockaddr_un::sun_path));
    // One byte for the abstract namespace's leading zero.
    EXPECT_LT(static_cast<std::size_t>(QFile::encodeName(a.abstractName).size()), sizeof(sockaddr_un::sun_path) - 1);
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
    EXPECT_EQ(InstanceLock::take(folder(), {}, {.wait = 5s, .retry = 10ms}, {}).outcome(), Outcome::held);
}

// Where what is at the path cannot be opened or locked (it may have taken the place of the
// running application's folder), the start asks once at the path's address, within its brief
// bound, and waits for nothing else: it ends where the running one confirms there, and runs as
// if there were no lock otherwise.
TEST_F(InstanceLockTest, WhatCannotBeLockedIsAskedAboutAtThePathOnce) {
    enum class Needs { anyone, root, normalUser };
    struct Case {
        const char* what;
        Needs needs;
        std::function<std::filesystem::path()> prepare;
    };
    const Case cases[] = {
        {"a vault folder that does not exist", Needs::anyone, [&] { return folder() / "missing"; }},
        {"a file in the folder's place", Needs::anyone,
         [&] {
             std::ofstream(folder() / "file") << "";
             return folder() / "file";
         }},
        {"a FIFO in the folder's place", Needs::anyone,
         [&] {
             EXPECT_EQ(::mkfifo((folder() / "fifo").c_str(), 0600), 0);
             return folder() / "fifo";
         }},
        {"another user's folder", Needs::root,
         [&] {
             std::filesystem::create_directory(folder() / "foreign");
             EXPECT_EQ(::chown((folder() / "foreign").c_str(), kNobody, kNobody), 0);
             return folder() / "foreign";
         }},
        {"a folder this user may not open", Needs::normalUser,
         [&] {
             std::filesystem::create_directory(folder() / "unreadable");
             std::filesystem::permissions(folder() / "unreadable", std::filesystem::perms::none);
             return folder() / "unreadable";
         }},
    };
    const InstanceLock::Waits waits{.wait = 60s, .pathAnswer = 700ms};
    for (const Case& c : cases) {
        if ((c.needs == Needs::root && ::geteuid() != 0) || (c.needs == Needs::normalUser && ::geteuid() == 0)) {
            continue;
        }
        const std::filesystem::path where = c.prepare();
        for (const ShowWindowReply reply : {ShowWindowReply::nobody, ShowWindowReply::noConfirmation,
                                            ShowWindowReply::otherUser, ShowWindowReply::shown}) {
            SCOPED_TRACE(std::string(c.what) + ", the path's address replying " + ::testing::PrintToString(reply));
            std::vector<std::pair<ShowWindowAddress, std::chrono::milliseconds>> asked;
            const InstanceLock lock = InstanceLock::take(
                where,
                [&](const ShowWindowAddress& address, std::chrono::milliseconds timeout) {
                    asked.emplace_back(address, timeout);
                    return reply;
                },
                waits, runtime());
            EXPECT_EQ(lock.outcome(), reply == ShowWindowReply::shown ? Outcome::answered : Outcome::unavailable);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].first, ShowWindowAddress::ofPath(where, runtime()));
            EXPECT_EQ(asked[0].second, waits.pathAnswer);
        }
        // So that the temporary folder can be removed; nothing to do where nothing is there.
        std::error_code ignored;
        std::filesystem::permissions(where, std::filesystem::perms::owner_all, ignored);
    }
}

// A start that runs without the lock (what is at the path cannot be opened or locked) still
// listens at the path's address: every later start over the same path meets the same thing
// there, or a folder made there since, and ends, shown by the one that runs, instead of running
// beside it.
TEST_F(InstanceLockTest, AStartThatRunsWithoutTheLockAnswersTheNextOnes) {
    struct Case {
        const char* what;
        bool needsNormalUser;
        std::function<void(const std::filesystem::path&)> before;
        std::function<void(const std::filesystem::path&)> afterFirst;
    };
    const auto nothing = [](const std::filesystem::path&) {};
    const Case cases[] = {
        {"a file in the folder's place", false, [](const std::filesystem::path& path) { std::ofstream(path) << ""; },
         nothing},
        {"a FIFO in the folder's place", false,
         [](const std::filesystem::path& path) { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); }, nothing},
        {"a folder made only after the first start", false, nothing,
         [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
        {"a folder this user may not open", true,
         [](const std::filesystem::path& path) {
             std::filesystem::create_directory(path);
             std::filesystem::permissions(path, std::filesystem::perms::none);
         },
         nothing},
    };
    for (const Case& c : cases) {
        if (c.needsNormalUser && ::geteuid() == 0) continue;
        SCOPED_TRACE(c.what);
        const QTemporaryDir parent;
        const std::filesystem::path path = std::filesystem::path(parent.path().toStdString()) / "corvanta";
        c.before(path);
        const InstanceLock first = InstanceLock::take(path, &ShowWindowChannel::ask, {.pathAnswer = 300ms}, runtime());
        ASSERT_EQ(first.outcome(), Outcome::unavailable);
        ASSERT_EQ(first.addresses(), std::vector<ShowWindowAddress>{ShowWindowAddress::ofPath(path, runtime())});
        int shown = 0;
        const ShowWindowChannel channel(first.addresses(), [&] { ++shown; });
        c.afterFirst(path);
        // A second and a third start, with the runtime folder and without it.
        EXPECT_EQ(outcomeElsewhere(path, {}, runtime()), Outcome::answered);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(outcomeElsewhere(path, {}, {}), Outcome::answered);
        EXPECT_EQ(shown, 2);
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    }
}

}  // namespace
