#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/json/JsonReader.hpp"

#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using corvanta::testing::TemporaryFolder;
using vaultstore::AtomicFileWriter;
using vaultstore::UsageLog;

namespace {

UsageLog::Date at(double seconds) {
    return UsageLog::Date(std::chrono::duration<double>(seconds));
}

double secondsOf(UsageLog::Date date) {
    return date.time_since_epoch().count();
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

TEST(UsageLog, AnythingButAnObjectOfNumbersLoadsAsEmpty) {
    // clang-format off
    const std::string cases[] = {
        "",
        "[]",
        "[1, 2]",
        "{\"a\": \"1700000000\"}",
        "{\"a\": 1700000000, \"b\": \"x\"}",
        "{\"a\": true}",
        "{\"a\": null}",
        "{\"a\": {\"b\": 1}}",
        "{\"a\": 1",
        "{\"a\": 1} {}",
        "{\"\xff\": 1}",
        "17",
        "null",
    };
    // clang-format on
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    EXPECT_TRUE(log.load().empty());
    for (const auto& text : cases) {
        corvanta::testing::writeFile(log.fileURL(), davivived::asBytes(text));
        EXPECT_TRUE(log.load().empty()) << text;
    }
}

TEST(UsageLog, ReadsIntegersAndFractionsAsSeconds) {
    const auto map = UsageLog::decode(R"({"a": 1700000000, "b": 1700000000.25, "c": -1.5e2, "d": 0})");
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->size(), 4u);
    EXPECT_EQ(secondsOf(map->at("a")), 1700000000.0);
    EXPECT_EQ(secondsOf(map->at("b")), 1700000000.25);
    EXPECT_EQ(secondsOf(map->at("c")), -150.0);
    EXPECT_EQ(secondsOf(map->at("d")), 0.0);
}

TEST(UsageLog, TheFirstRecordCreatesAFileWithOneMember) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    const auto map = log.record("item-1", at(1700000000.5));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(secondsOf(map.at("item-1")), 1700000000.5);
    const auto json = davivived::json::parse(readAll(log.fileURL()));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.as_object().size(), 1u);
    EXPECT_EQ(json.as_object().at("item-1").as_double(), 1700000000.5);
    struct stat info {};
    ASSERT_EQ(::stat(log.fileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(UsageLog, TheLastRecordWinsEvenWithAnEarlierDate) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    log.record("a", at(2000));
    log.record("b", at(3000));
    const auto map = log.record("a", at(1000));
    EXPECT_EQ(secondsOf(map.at("a")), 1000.0);
    EXPECT_EQ(secondsOf(map.at("b")), 3000.0);
    EXPECT_EQ(log.load(), map);
}

TEST(UsageLog, FractionalSecondsSurviveAtDoublePrecision) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    const double precise = 1733412345.123456789;
    const double tiny = 0.1 + 0.2;
    log.record("precise", at(precise));
    log.record("tiny", at(tiny));
    const auto map = log.load();
    EXPECT_EQ(secondsOf(map.at("precise")), precise);
    EXPECT_EQ(secondsOf(map.at("tiny")), tiny);
}

TEST(UsageLog, ADamagedFileIsReplacedByTheNewEntry) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    corvanta::testing::writeFile(log.fileURL(), davivived::asBytes(R"({"old": "not a number"})"));
    const auto map = log.record("new", at(5));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(log.load(), map);
}

TEST(UsageLog, RecordingIntoAMissingFolderReturnsTheMapAndWritesNothing) {
    TemporaryFolder folder;
    const UsageLog log(folder / "missing");
    const auto map = log.record("a", at(1));
    EXPECT_EQ(map.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_TRUE(log.load().empty());
}

TEST(UsageLog, ADateThatIsNoNumberIsNotWritten) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    log.record("a", at(1));
    const auto before = readAll(log.fileURL());
    const auto map = log.record("b", at(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(readAll(log.fileURL()), before);
    EXPECT_EQ(UsageLog::encode(UsageLog::Map{{"x", at(std::nan(""))}}), std::nullopt);
}

TEST(UsageLog, ClearRemovesTheFileAndNeverFails) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    log.clear();
    log.record("a", at(1));
    log.clear();
    log.clear();
    EXPECT_FALSE(std::filesystem::exists(log.fileURL()));
    EXPECT_TRUE(log.load().empty());
    UsageLog(folder / "missing").clear();
}

TEST(UsageLog, ProgramsRecordingAtOnceLoseNoEntries) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    constexpr int programs = 4;
    constexpr int recordsEach = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < programs; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A record waits only briefly for the others; what it could not write goes with
            // the program's next record, and the last ones with a flush before it ends.
            const UsageLog own(folder.path());
            for (int i = 0; i < recordsEach; ++i) own.record("p" + std::to_string(p) + "-" + std::to_string(i), at(i));
            ::_exit(own.flush(std::chrono::seconds(60)) ? 0 : 6);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(log.load().size(), static_cast<std::size_t>(programs * recordsEach));
}

namespace {

/// A second process that holds an flock on `lockFile` until it is let go.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& lockFile) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
            // Held until the test writes a byte or goes away.
            if (::read(release[0], &byte, 1) < 0) ::_exit(5);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("the lock holder did not start");
        ::close(ready[0]);
    }
    ~LockHolder() { letGo(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void letGo() {
        if (child_ <= 0) return;
        const char byte = 0;
        if (::write(release_, &byte, 1) < 0) {
            // The holder is gone already; closing the pipe lets it go too.
        }
        ::close(release_);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
};

}  // namespace

TEST(UsageLog, ALockHeldElsewhereNeverStopsARecordAndTheUseIsWrittenWithTheNextOne) {
    // The log's own lock, or the vault folder's lock that its commit takes.
    for (const char* lockName : {"usage.json.lock", ".vault.lock"}) {
        SCOPED_TRACE(lockName);
        TemporaryFolder folder;
        const UsageLog log(folder.path());
        log.record("earlier", at(1));
        std::optional<LockHolder> holder;
        holder.emplace(folder / lockName);

        // Bounded, not timed: the record returns while the other process still holds the
        // lock (the wait is only a guard against a hang).
        auto recording = std::async(std::launch::async, [&] { return log.record("fill", at(2)); });
        const bool returned = recording.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "record waits for the lock";
        if (!returned) {
            holder->letGo();
            recording.wait();
            continue;
        }
        // The caller still sees the use; the file does not hold it yet.
        const auto shown = recording.get();
        EXPECT_EQ(shown.size(), 2u);
        EXPECT_TRUE(shown.contains("fill"));
        EXPECT_FALSE(log.load().contains("fill"));

        holder->letGo();
        const auto next = UsageLog(log).record("next", at(3));
        EXPECT_EQ(next.size(), 3u);
        const auto written = log.load();
        EXPECT_EQ(written.size(), 3u);
        EXPECT_TRUE(written.contains("fill"));
        EXPECT_DOUBLE_EQ(secondsOf(written.at("fill")), 2);
    }
}

TEST(UsageLog, UsesStillPendingAsAProgramEndsAreWrittenByItsBoundedFlushOnceTheLockIsFree) {
    TemporaryFolder folder;
    std::optional<LockHolder> holder;
    holder.emplace(folder / "usage.json.lock");
    // Recorded through a log that is gone by the end, as an unlocker's is.
    UsageLog(folder.path()).record("fill", at(2));

    // Bounded, not timed: with the lock still held elsewhere the flush gives up (the wait
    // is only a guard against a hang) and keeps the use.
    auto flushing = std::async(std::launch::async, [] { return UsageLog::flushAll(UsageLog::lockWait); });
    ASSERT_EQ(flushing.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the flush waits for the lock";
    EXPECT_FALSE(flushing.get());
    EXPECT_FALSE(UsageLog(folder.path()).load().contains("fill"));

    holder->letGo();
    UsageLog::flushAll(UsageLog::lockWait);
    const auto written = UsageLog(folder.path()).load();
    ASSERT_TRUE(written.contains("fill"));
    EXPECT_DOUBLE_EQ(secondsOf(written.at("fill")), 2);
}

TEST(UsageLog, ALogOutsClearDropsTheUsesNotWrittenYet) {
    TemporaryFolder folder;
    UsageLog(folder.path()).record("earlier", at(1));
    std::optional<LockHolder> holder;
    holder.emplace(folder / "usage.json.lock");
    UsageLog(folder.path()).record("fill", at(2));
    UsageLog(folder.path()).clear();
    holder->letGo();
    UsageLog::flushAll(UsageLog::lockWait);
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json"));
}

TEST(UsageLog, AClearThatComesWhileAWriteIsUnderWayIsNeverUndone) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    log.record("earlier", at(1));
    // A log-out's clear lands after the record (or the flush at exit) has its new file ready,
    // before it is put in place.
    bool cleared = false;
    AtomicFileWriter::Testing::setStepHook(
        [&](AtomicFileWriter::Testing::Step step, const std::filesystem::path& file) {
            if (step == AtomicFileWriter::Testing::Step::contentFlushed && file == log.fileURL() && !cleared) {
                cleared = true;
                UsageLog(folder.path()).clear();
            }
        });
    const auto map = log.record("fill", at(2));
    AtomicFileWriter::Testing::setStepHook({});
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(map.contains("fill"));  // the caller still gets its map
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json"));
    // Nothing is kept for later either: the log-out dropped it.
    UsageLog::flushAll(UsageLog::lockWait);
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json"));
}

TEST(UsageLog, AClearThatComesBetweenAWritesCheckAndItsRenameRemovesTheFile) {
    TemporaryFolder folder;
    const UsageLog log(folder.path());
    // A log-out's clear from another thread lands after the write checked for one, while the
    // file is about to be renamed into place.
    std::thread clearing;
    AtomicFileWriter::Testing::setStepHook(
        [&](AtomicFileWriter::Testing::Step step, const std::filesystem::path& file) {
            if (step != AtomicFileWriter::Testing::Step::named || file != log.fileURL() || clearing.joinable()) return;
            clearing = std::thread([&folder] { UsageLog(folder.path()).clear(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
    log.record("fill", at(2));
    AtomicFileWriter::Testing::setStepHook({});
    ASSERT_TRUE(clearing.joinable());
    clearing.join();
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json")) << "the write put its file back after the clear";
}

// The browser host's and the AutoFill plug-in's logs write only while the folder holds an
// account: "vault.json" there and no log-out mark. The application's log writes whenever it
// can. A use refused is dropped, not kept for the flush at the end.
TEST(UsageLog, AnotherProgramsUseGoesInOnlyWhileTheFolderHoldsAnAccount) {
    struct Case {
        const char* name;
        UsageLog::Writes writes;
        bool vault;
        bool mark;
        bool written;
    };
    using enum UsageLog::Writes;
    // clang-format off
    const Case cases[] = {
        {"account",                       whileVaultStands, true,  false, true},
        {"no vault.json",                 whileVaultStands, false, false, false},
        {"logged out, removals pending",  whileVaultStands, true,  true,  false},
        {"application, no vault.json",    always,           false, false, true},
        {"application, mark",             always,           true,  true,  true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        if (c.vault) AtomicFileWriter::write(folder / vaultstore::VaultCache::fileName, std::string_view("{}"));
        if (c.mark) vaultstore::LogoutMark(folder.path()).place();
        const UsageLog log(folder.path(), c.writes);
        EXPECT_TRUE(log.record("fill", at(2)).contains("fill"));  // the caller still gets its map
        EXPECT_EQ(UsageLog(folder.path()).load().contains("fill"), c.written);
        // Nothing waits for the end of the program either.
        EXPECT_TRUE(log.flush(UsageLog::lockWait));
        EXPECT_EQ(std::filesystem::exists(folder / "usage.json"), c.written);
    }
}
