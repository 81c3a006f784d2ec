// The one real-time check of the copied value's lifetime: the detached clipboard owner
// clears the value 60 seconds after the copy, though the host ended long before.

#include "ChildProcess.hpp"
#include "ExternalCommand.hpp"
#include "messaging/FrameReader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Returns whatever xclip prints for the display's clipboard, passed through a file in the
// temporary folder; xclip's errors are discarded, so an empty clipboard and a failed read both
// give an empty string.
std::string clipboardText(const std::string& display, const corvanta::testing::TemporaryFolder& folder) {
    const auto file = folder / "clipboard";
    corvanta::testing::runCommand("DISPLAY=" + display + " xclip -selection clipboard -o > " + file.string() +
                                  " 2>/dev/null");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ClipboardExpiryTests, CopiedValueIsGoneSixtySecondsAfterTheCopy) {
    const corvanta::testing::PrivateDisplay display;
    const corvanta::testing::TemporaryFolder folder;
    corvanta::testing::ChildProcess host(
        {KRVHOST_PATH, "chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/"},
        {"XDG_DATA_HOME=" + folder.path().string(), "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    // Both deadlines below count from just before the copy request is written, so the 50 s check
    // falls inside the 60 s lifetime and the 63 s check comes three seconds after it ends.
    const auto copied = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.write(krvhost::frameReply(R"({"v":1,"type":"copy","value":"short-lived"})")));
    // The four-byte length prefix comes first; only its lowest byte is used as the body length,
    // which is enough because the expected reply is far under 256 bytes.
    const auto header = host.readOutput(4);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(host.readOutput(static_cast<unsigned char>((*header)[0])), R"({"v":1,"ok":true})");
    host.closeInput();
    // A zero exit status here shows the host has already finished, so whatever clears the value at
    // 60 s runs without it.
    ASSERT_EQ(host.wait(), 0);

    std::this_thread::sleep_until(copied + 50s);
    EXPECT_EQ(clipboardText(display.name(), folder), "short-lived");
    std::this_thread::sleep_until(copied + 63s);
    EXPECT_EQ(clipboardText(display.name(), folder), "");
}

}  // namespace
