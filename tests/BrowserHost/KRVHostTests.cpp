// The built KRVHost driven as a browser drives it: a framed client on its standard streams.

#include "ChildProcess.hpp"
#include "ExternalCommand.hpp"
#include "FrameReader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using corvanta::testing::ChildProcess;

const std::string origin = "chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/";

std::string frame(std::string_view body) {
    return krvhost::frameReply(body);
}

std::string lengthOnly(std::uint32_t length) {
    std::string bytes(4, '\0');
    for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFFU);
    return bytes;
}

class KRVHostTests : public ::testing::Test {
protected:
    void SetUp() override {
        // A vault folder of its own, and no desktop unless a test gives one.
        environment_ = {"XDG_DATA_HOME=" + vault_.path().string(),
                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (vault_ / "no-session-bus").string(),
                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (vault_ / "no-system-bus").string(),
                        "DISPLAY=",
                        "WAYLAND_DISPLAY=",
                        "QT_QPA_PLATFORM="};
    }
    void setEnvironment(const std::string& name, const std::string& value) {
        std::erase_if(environment_, [&](const std::string& entry) { return entry.starts_with(name + "="); });
        environment_.push_back(name + "=" + value);
    }
    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KRVHOST_PATH);
        return std::make_unique<ChildProcess>(arguments, environment_);
    }
    // Reads one reply frame's body.
    static std::optional<std::string> reply(ChildProcess& host) {
        const auto header = host.readOutput(4);
        if (!header) return std::nullopt;
        std::uint32_t length = 0;
        for (unsigned i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>((*header)[i])) << (8 * i);
        return host.readOutput(length);
    }

    corvanta::testing::TemporaryFolder vault_;
    std::vector<std::string> environment_;
};

TEST_F(KRVHostTests, OnlyTheProductsExtensionIsAnswered) {
    // clang-format off
    const struct { std::vector<std::string> arguments; bool accepted; } callers[] = {
        {{}, false},
        {{"chrome-extension://HJMCAEKLPBDFGNOIAHCEJBKMDPLOFGNA/"}, false},
        {{"chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna"}, false},
        {{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, false},
        {{" " + origin}, false},
        {{origin}, true},
        {{origin + "popup.html"}, true},
        {{"--parent-window=0", origin + "x"}, true},
        {{origin, "--corvanta-clipboard-owner"}, true},
    };
    // clang-format on
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.arguments.empty() ? "(none)" : caller.arguments.back());
        auto host = start(caller.arguments);
        host->closeInput();
        ASSERT_EQ(host->wait(), caller.accepted ? 0 : 1);
        EXPECT_EQ(host->remainingOutput(), "");
        EXPECT_EQ(host->remainingError(), caller.accepted ? "" : "krv-host: unknown caller\n");
    }
}

TEST_F(KRVHostTests, AnswersEachFrameAndEndsWithZeroAtTheEndOfInput) {
    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"lock"})") + frame("{}")));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
    EXPECT_EQ(reply(*host), R"({"v":1,"error":"unsupported"})");
    // A frame cut in the middle waits for the rest.
    const std::string split = frame(R"({"v":1,"type":"status"})");
    ASSERT_TRUE(host->write(split.substr(0, 2)));
    ASSERT_TRUE(host->write(split.substr(2, 9)));
    ASSERT_TRUE(host->write(split.substr(11)));
    EXPECT_EQ(reply(*host), R"({"v":1,"error":"unsupported"})");
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingOutput(), "");
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, FrameOfExactlyOneMebibyteIsAnsweredAndOneByteMoreEndsTheHostAtOnce) {
    auto host = start({origin});
    std::string body = R"({"v":1,"type":"lock","pad":")";
    body += std::string(krvhost::FrameReader::maxFrameLength - body.size() - 2, 'p') + "\"}";
    ASSERT_EQ(body.size(), 1048576U);
    ASSERT_TRUE(host->write(frame(body)));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");

    // Only the length, with the input still open: the host does not wait for the body.
    ASSERT_TRUE(host->write(lengthOnly(1048577)));
    EXPECT_EQ(host->wait(10s), 1);
    EXPECT_EQ(host->remainingOutput(), "");
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, BadFrameAfterAGoodOneGetsNoReplyAndEndsWithOne) {
    // clang-format off
    const std::string_view badBodies[] = {"[1]", "{\"v\":1,", "42", "{\"a\":\"\xc3\x28\"}"};
    // clang-format on
    for (const auto bad : badBodies) {
        SCOPED_TRACE(std::string(bad));
        auto host = start({origin});
        ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"lock"})") + frame(bad)));
        EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
        EXPECT_EQ(host->wait(10s), 1);
        EXPECT_EQ(host->remainingOutput(), "");
        EXPECT_EQ(host->remainingError(), "");
    }
}

TEST_F(KRVHostTests, BrowserThatStopsReadingEndsTheHostWithZero) {
    auto host = start({origin});
    host->closeOutput();
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"lock"})")));
    EXPECT_EQ(host->wait(10s), 0);
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, CopyWithoutADisplaySaysSo) {
    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"hunter2"})")));
    EXPECT_EQ(reply(*host), R"({"v":1,"error":"Could not copy to the clipboard."})");
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, CopiedValueOutlivesTheHostAsASecretOnTheClipboard) {
    const corvanta::testing::PrivateDisplay display;
    setEnvironment("DISPLAY", display.name());
    setEnvironment("QT_QPA_PLATFORM", "xcb");
    const std::string xclip = "DISPLAY=" + display.name() + " xclip -selection clipboard ";

    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"first secret"})")));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"pässwörd 🔑"})")));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
    host->closeInput();
    ASSERT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingError(), "");

    // The browser has ended the host; the detached owner still serves the newest value,
    // marked so that clipboard history tools skip it.
    const corvanta::testing::TemporaryFolder out;
    ASSERT_EQ(corvanta::testing::runCommand(xclip + "-o > " + (out / "value").string()), 0);
    ASSERT_EQ(corvanta::testing::runCommand(xclip + "-t TARGETS -o > " + (out / "targets").string()), 0);
    const auto read = [&](const char* name) {
        std::ifstream in(out / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read("value"), "pässwörd 🔑");
    EXPECT_NE(read("targets").find("x-kde-passwordManagerHint"), std::string::npos) << read("targets");
}

}  // namespace
