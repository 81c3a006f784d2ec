// The device identifier of the vault folder: made once, kept, shared by every program, and
// never lost to a damaged file, a race or a folder that cannot be written.

#include "vaultstore/storage/DeviceIdentifier.hpp"
#include "vaultstore/storage/VaultFolderLock.hpp"

#include "davivived/crypto/Uuid.hpp"

#include "ExternalCommand.hpp"
#include "Files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using corvanta::testing::readFile;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::writeFile;
using vaultstore::DeviceIdentifier;

namespace {

/// A version-4 UUID in upper case, 8-4-4-4-12, as the login has always sent.
bool isUpperCaseUuid(std::string_view text) {
    // The UUID must be 36 characters and parse; there must be no lower-case hex letter; index 14
    // must be the version digit '4' and index 19 one of 8, 9, A or B. In
    // "6F0C5A1E-93B2-4D7A-8E51-…" index 14 is '4' and index 19 is '8'.
    if (text.size() != 36 || !davivived::Uuid::parse(text)) return false;
    if (std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'f'; })) return false;
    return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

/// The names in `folder` other than the vault folder's lock file.
std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        // The folder lock file is left out so that listings compare only what the identifier code
        // makes or leaves.
        if (name != vaultstore::VaultFolderLock::fileName) names.insert(name);
    }
    return names;
}

}  // namespace

TEST(DeviceIdentifier, IsMadeAtFirstNeedAndKeptForEveryLaterGrant) {
    TemporaryFolder folder;
    const DeviceIdentifier device(folder.path());
    EXPECT_EQ(device.fileURL(), folder / "deviceIdentifier");
    // Constructing the object writes nothing: the file appears only when value() is first called.
    EXPECT_FALSE(std::filesystem::exists(device.fileURL()));

    const std::string first = device.value();
    EXPECT_TRUE(isUpperCaseUuid(first)) << first;
    // The file holds the identifier and nothing else, private to the user; no temporary is left.
    EXPECT_EQ(readFile(device.fileURL()), first);
    struct stat info {};
    ASSERT_EQ(::lstat(device.fileURL().c_str(), &info), 0);
    // Only the permission bits are compared: the user may read and write, and nobody else has any
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"deviceIdentifier"});

    // The same identifier for every later grant, of this program or another.
    EXPECT_EQ(device.value(), first);
    // A new instance reads the identifier back from the file rather than making a new one.
    EXPECT_EQ(DeviceIdentifier(folder.path()).value(), first);
    EXPECT_EQ(readFile(device.fileURL()), first);
}

// Surrounding whitespace is trimmed and letter case is kept, so a lower-case identifier is
// accepted as it is and the file is not rewritten.
TEST(DeviceIdentifier, AFileHoldingOneIdentifierIsUsedAsItIs) {
    struct Case {
        const char* name;
        std::string content;
        std::string identifier;
    };
    const Case cases[] = {
        {"as written", "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10", "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10"},
        {"with a line break", "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10\n", "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10"},
        {"with spaces around", "  6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10\t\n", "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10"},
        {"in lower case", "6f0c5a1e-93b2-4d7a-8e51-2c4b9a7d3f10", "6f0c5a1e-93b2-4d7a-8e51-2c4b9a7d3f10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        writeFile(folder / "deviceIdentifier", davivived::asBytes(c.content));
        EXPECT_EQ(DeviceIdentifier(folder.path()).value(), c.identifier);
        EXPECT_EQ(readFile(folder / "deviceIdentifier"), c.content);  // left byte for byte
    }
}

// A program killed while it made the file, where the file system has no unnamed temporaries,
// leaves its named temporary beside it: the next read of the identifier removes it, though
// nothing is written then. A live writer's temporary (its lock held) and a person's file that
// merely looks alike stay.
TEST(DeviceIdentifier, AReadRemovesTheTemporariesAKilledWriterLeft) {
    TemporaryFolder folder;
    const std::string identifier = "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10";
    writeFile(folder / "deviceIdentifier", davivived::asBytes(identifier));
    // An unlocked temporary is taken for a killed writer's leftover, and the read removes it.
    writeFile(folder / ".deviceIdentifier.tmp-k1lledw71t", davivived::asBytes(identifier));
    // Expected to survive both reads, although its name has the temporary prefix.
    writeFile(folder / ".deviceIdentifier.tmp-mine", davivived::asBytes("notes"));
    writeFile(folder / ".deviceIdentifier.tmp-l1vewr1ter", davivived::asBytes(""));
    // Taking an exclusive flock on this temporary stands for a writer still at work, and while the
    // lock is held the read must leave the file in place.
    const int live = ::open((folder / ".deviceIdentifier.tmp-l1vewr1ter").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    EXPECT_EQ(DeviceIdentifier(folder.path()).value(), identifier);
    EXPECT_EQ(entriesOf(folder.path()), (std::set<std::string>{"deviceIdentifier", ".deviceIdentifier.tmp-mine",
                                                               ".deviceIdentifier.tmp-l1vewr1ter"}));
    ::close(live);
    // The lock was released when the descriptor closed, so this read removes the file.
    EXPECT_EQ(DeviceIdentifier(folder.path()).value(), identifier);
    EXPECT_EQ(entriesOf(folder.path()), (std::set<std::string>{"deviceIdentifier", ".deviceIdentifier.tmp-mine"}));
}

TEST(DeviceIdentifier, AFileThatHoldsNoIdentifierIsReplacedByANewOne) {
    const std::string valid = "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10";
    // Each content fails as an identifier. The 64-byte case is 36 + 40 = 76 bytes, so it is
    // rejected even though trimming the spaces would leave a valid identifier.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "not an identifier"},
        {"an identifier and more", valid + " x"},
        {"an identifier cut short", valid.substr(0, 35)},
        {"an identifier without hyphens", "6F0C5A1E93B24D7A8E512C4B9A7D3F10"},
        {"an identifier in braces", "{" + valid + "}"},
        {"more than 64 bytes", valid + std::string(40, ' ')},
        {"not UTF-8", std::string("\xff\xfe") + valid},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TemporaryFolder folder;
        writeFile(folder / "deviceIdentifier", davivived::asBytes(content));
        // The replacement is a fresh upper-case UUID, written as the whole file, read back by the
        // next instance, and no temporary is left.
        const std::string made = DeviceIdentifier(folder.path()).value();
        EXPECT_TRUE(isUpperCaseUuid(made)) << made;
        EXPECT_EQ(readFile(folder / "deviceIdentifier"), made);
        EXPECT_EQ(DeviceIdentifier(folder.path()).value(), made);
        EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"deviceIdentifier"});
    }
}

TEST(DeviceIdentifier, AFolderOfThatNameIsSetAsideWithWhatItHolds) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "deviceIdentifier");
    writeFile(folder / "deviceIdentifier" / "kept.txt", davivived::asBytes(std::string_view("mine")));
    const std::string made = DeviceIdentifier(folder.path()).value();
    EXPECT_TRUE(isUpperCaseUuid(made)) << made;
    EXPECT_EQ(readFile(folder / "deviceIdentifier"), made);
    // The directory is renamed with a " (folder 1)" suffix, keeping its contents, and a regular
    // file takes its name.
    EXPECT_EQ(readFile(folder / "deviceIdentifier (folder 1)" / "kept.txt"), "mine");
}

TEST(DeviceIdentifier, ALinkIsNeverFollowedNorItsTargetTouched) {
    TemporaryFolder folder;
    TemporaryFolder elsewhere;
    const std::string theirs = "0B9F2E44-7C1D-4A36-9F08-5E2D7B1C6A93";
    writeFile(elsewhere / "theirs", davivived::asBytes(theirs));
    std::filesystem::create_symlink(elsewhere / "theirs", folder / "deviceIdentifier");
    const std::string made = DeviceIdentifier(folder.path()).value();
    EXPECT_NE(made, theirs);
    EXPECT_TRUE(isUpperCaseUuid(made)) << made;
    // symlink_status does not follow links, so this shows the link itself was replaced by a
    // regular file.
    EXPECT_EQ(std::filesystem::symlink_status(folder / "deviceIdentifier").type(), std::filesystem::file_type::regular);
    EXPECT_EQ(readFile(elsewhere / "theirs"), theirs);
}

TEST(DeviceIdentifier, AFolderThatCannotBeWrittenGivesOneIdentifierForTheWholeRun) {
    TemporaryFolder folder;
    writeFile(folder / "a file", davivived::asBytes(std::string_view("x")));
    // A missing folder, a path that is a regular file, and an empty path all mean no file can be
    // written.
    const std::filesystem::path unwritable[] = {folder / "missing", folder / "a file", {}};
    const std::string& run = DeviceIdentifier::forThisRun();
    EXPECT_TRUE(isUpperCaseUuid(run)) << run;
    for (const auto& path : unwritable) {
        SCOPED_TRACE(path.string());
        // Each unwritable path gives the one identifier of this run, on every call, and nothing is
        // created or changed.
        EXPECT_EQ(DeviceIdentifier(path).value(), run);
        EXPECT_EQ(DeviceIdentifier(path).value(), run);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_EQ(readFile(folder / "a file"), "x");
    EXPECT_EQ(DeviceIdentifier::forThisRun(), run);
}

TEST(DeviceIdentifier, ProgramsMakingItAtOnceEndWithOneFileAndOneIdentifier) {
    // Separate processes, each with its own opens of the folder and its lock, start
    // together at a signal; every round begins with no identifier.
    constexpr int kRounds = 15;
    constexpr int kProcesses = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TemporaryFolder folder;
        // Children block reading this pipe; when the parent closes the write end, every read
        // returns end-of-file at the same moment.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<std::pair<pid_t, int>> children;
        for (int i = 0; i < kProcesses; ++i) {
            int answer[2];
            ASSERT_EQ(::pipe(answer), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                ::close(answer[0]);
                char go = 0;
                // A read error exits with 3. _exit skips the handlers the forked copy of the test
                // program would otherwise run at exit.
                if (::read(start[0], &go, 1) < 0) ::_exit(3);
                const std::string identifier = DeviceIdentifier(folder.path()).value();
                // A short write exits with 4, so the parent's status check tells this apart from
                // success.
                const bool sent =
                    ::write(answer[1], identifier.data(), identifier.size()) == static_cast<ssize_t>(identifier.size());
                ::_exit(sent ? 0 : 4);
            }
            ::close(answer[1]);
            children.emplace_back(child, answer[0]);
        }
        ::close(start[0]);
        ::close(start[1]);  // every child reads the end of the pipe at once
        std::set<std::string> seen;
        for (const auto& [child, fd] : children) {
            // 64 bytes is more than the 36 of a UUID; the loop reads until end-of-file and then
            // trims the buffer to what arrived.
            std::string identifier(64, '\0');
            ssize_t got = 0;
            std::size_t filled = 0;
            while ((got = ::read(fd, identifier.data() + filled, identifier.size() - filled)) > 0)
                filled += static_cast<std::size_t>(got);
            identifier.resize(filled);
            ::close(fd);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            seen.insert(identifier);
        }
        // All six processes must report the same identifier, and that identifier must be the only
        // file left in the folder.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(isUpperCaseUuid(*seen.begin())) << *seen.begin();
        EXPECT_EQ(readFile(folder / "deviceIdentifier"), *seen.begin());
        EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"deviceIdentifier"});
    }
}
