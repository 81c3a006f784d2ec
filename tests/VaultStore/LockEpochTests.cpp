#include "vaultstore/lock/LockEpoch.hpp"

#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <sstream>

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

    // A folder where the file should be reads as 0, and advancing over it changes nothing.
    std::filesystem::create_directory(folder / "lockEpoch");
    const LockEpoch onFolder(folder / "lockEpoch");
    EXPECT_EQ(onFolder.read(), 0);
    EXPECT_NO_THROW(onFolder.advance());

    // A huge file is not a counter.
    put(folder / "big", std::string(10000, '1'));
    EXPECT_EQ(LockEpoch(folder / "big").read(), 0);
}

TEST(LockEpochTests, TheSharedCounterLivesInTheVaultFolder) {
    const TemporaryFolder folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    EXPECT_EQ(LockEpoch::inVaultDirectory().url(), folder / "corvanta" / "lockEpoch");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
