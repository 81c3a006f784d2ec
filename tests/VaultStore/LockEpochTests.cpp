#include "vaultstore/lock/LockEpoch.hpp"

#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvanta::testing::TemporaryFolder;
using vaultstore::LockEpoch;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST(LockEpochTests, ParsesOneDecimalIntegerAndNothingElse) {
    // clang-format off
    const struct { std::string_view text; std::int64_t expected; } cases[] = {
        {"41", 41}, {"  41\n", 41}, {"\t7\r\n", 7}, {"+7", 7}, {"-3", -3}, {"0", 0}, {"007", 7},
        {"\u00a0" "12" "\u2028", 12},  // Unicode white space and line separators are trimmed too
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0}, {"-9223372036854775809", 0}, {"99999999999999999999999", 0},
        {"", 0}, {"   ", 0}, {"+", 0}, {"-", 0}, {"+-1", 0}, {"4 1", 0}, {"0x10", 0}, {"1.0", 0}, {"1e3", 0},
        {"\xff" "1", 0}, {"١٢", 0},  // invalid UTF-8; non-ASCII digits
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(LockEpoch::parse(c.text).value_or(0), c.expected) << "text: " << c.text;
    }
}

TEST(LockEpochTests, MissingFileReadsZeroAndTheFirstAdvanceWritesOne) {
    const TemporaryFolder folder;
    const LockEpoch epoch(folder / "lockEpoch");
    EXPECT_EQ(epoch.read(), 0);
    epoch.advance();
    EXPECT_EQ(contents(folder / "lockEpoch"), "1");
    EXPECT_EQ(epoch.read(), 1);
}

TEST(LockEpochTests, AdvanceWritesTheBareSuccessorOfWhatItReads) {
    const TemporaryFolder folder;
    const LockEpoch epoch(folder / "lockEpoch");
    // clang-format off
    const struct { std::string_view before; std::string_view after; } cases[] = {
        {" 41\n", "42"}, {"+7", "8"}, {"-3", "-2"}, {"-1", "0"}, {"garbage", "1"}, {"1.5", "1"},
        // The largest value has no successor: the counter still changes, to 1.
        {"9223372036854775807", "1"},
    };
    // clang-format on
    for (const auto& c : cases) {
        put(epoch.url(), c.before);
        epoch.advance();
        EXPECT_EQ(contents(epoch.url()), c.after) << "before: " << c.before;
    }
}

TEST(LockEpochTests, AdvanceReplacesTheFileAtomicallyAndPrivately) {
    const TemporaryFolder folder;
    const LockEpoch epoch(folder / "lockEpoch");
    put(epoch.url(), "5");
    struct stat before {};
    ASSERT_EQ(::stat(epoch.url().c_str(), &before), 0);
    epoch.advance();
    struct stat after {};
    ASSERT_EQ(::stat(epoch.url().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file is moved into place, the old one is never rewritten";
    EXPECT_EQ(after.st_mode & 0777, 0600U);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(LockEpochTests, UnwritableOrUnreadableCountersNeverThrow) {
    const TemporaryFolder folder;
    const LockEpoch inMissingFolder(folder / "absent" / "lockEpoch");
    EXPECT_NO_THROW(inMissingFolder.advance());
    EXPECT_EQ(inMissingFolder.read(), 0);

    // A folder where the file should be reads as 0.
    std::filesystem::create_directory(folder / "lockEpoch");
    EXPECT_EQ(LockEpoch(folder / "lockEpoch").read(), 0);

    // A huge file is not a counter.
    put(folder / "big", std::string(10000, '1'));
    EXPECT_EQ(LockEpoch(folder / "big").read(), 0);
}

/// Every regular file under `folder` but the counter, by its path relative to `folder`, with
/// its content.
std::map<std::string, std::string> filesBesideTheCounter(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto relative = entry.path().lexically_relative(folder);
        if (entry.is_regular_file() && relative != "lockEpoch") found[relative.string()] = contents(entry.path());
    }
    return found;
}

// A folder of the counter's name would keep every advance out (a rename cannot replace a
// folder), and the host would never hear of a lock. It is moved out of the way: removed
// when empty, otherwise renamed aside with everything in it, however often it comes back.
TEST(LockEpochTests, AFolderInTheCountersPlaceGivesWayAndWhatItHoldsIsKept) {
    // clang-format off
    const struct { const char* name; std::vector<std::string> inside; } cases[] = {
        {"an empty folder", {}},
        {"a folder holding a file", {"notes.txt"}},
        {"a folder holding a folder", {"deeper/notes.txt"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        const LockEpoch epoch(folder / "lockEpoch");
        const LockEpoch hostsReader(folder / "lockEpoch");
        std::multiset<std::string> kept;
        // Twice: the second folder must not take the place of what the first one held.
        for (int round = 1; round <= 2; ++round) {
            std::filesystem::remove(epoch.url());  // the counter of the round before
            std::filesystem::create_directory(epoch.url());
            for (const auto& file : c.inside) {
                const auto path = epoch.url() / file;
                std::filesystem::create_directories(path.parent_path());
                const std::string text = "kept, round " + std::to_string(round);
                put(path, text);
                kept.insert(text);
            }
            const auto before = hostsReader.read();
            epoch.advance();
            ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(epoch.url())));
            EXPECT_EQ(contents(epoch.url()), "1");
            EXPECT_NE(hostsReader.read(), before) << "the host's reader saw no lock";
            epoch.advance();  // an ordinary counter from here on
            EXPECT_EQ(contents(epoch.url()), "2");
        }
        // Whatever the folders held is still there, beside the counter, under other names.
        std::multiset<std::string> found;
        for (const auto& [path, text] : filesBesideTheCounter(folder.path())) found.insert(text);
        EXPECT_EQ(found, kept);
        if (c.inside.empty()) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
                << "an empty folder is removed, not kept aside";
        }
    }
}

TEST(LockEpochTests, TheSharedCounterLivesInTheVaultFolder) {
    const TemporaryFolder folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    EXPECT_EQ(LockEpoch::inVaultDirectory().url(), folder / "corvanta" / "lockEpoch");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
