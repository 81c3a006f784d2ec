// Whether a graphical program may start Qt: the platform Qt is told to use, or a display
// server that answers. A Wayland compositor is played by a listening socket; an X server
// that answers is left to the program tests under Xvfb.

#include "platform/display/DisplayProbe.hpp"

#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace {

using platform::DisplayProbe;

// A socket that accepts connections (the kernel completes them without an accept call).
class ListeningSocket {
public:
    explicit ListeningSocket(const std::filesystem::path& path) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        std::memcpy(address.sun_path, text.data(), text.size());
        listening_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(socket_, 4) == 0;
    }
    ~ListeningSocket() { ::close(socket_); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    bool listening() const { return listening_; }

private:
    int socket_;
    bool listening_ = false;
};

DisplayProbe::Environment environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// A display number no X server here listens on.
std::string silentXDisplay() {
    for (int number = 987; number < 1100; ++number) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) return ":" + std::to_string(number);
    }
    return ":987";
}

TEST(DisplayProbe, OpensOnlyWhatQtIsToldToUseOrWhatAnswers) {
    const corvanta::testing::TemporaryFolder runtime;
    const ListeningSocket compositor(runtime / "wayland-test");
    ASSERT_TRUE(compositor.listening());
    const std::string folder = runtime.path().string();
    const std::string silentX = silentXDisplay();

    // clang-format off
    const struct { const char* name; std::map<std::string, std::string> variables; bool opens; } cases[] = {
        {"nothing set", {}, false},
        {"every variable empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
        {"an X display that does not answer", {{"DISPLAY", silentX}}, false},
        {"Qt told to draw offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"Qt told a platform, whatever DISPLAY says", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", silentX}}, true},
        {"a compositor in the runtime folder", {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", folder}}, true},
        {"a compositor by absolute path", {{"WAYLAND_DISPLAY", folder + "/wayland-test"}}, true},
        {"a compositor name without a runtime folder", {{"WAYLAND_DISPLAY", "wayland-test"}}, false},
        {"no compositor behind the name", {{"WAYLAND_DISPLAY", "wayland-absent"}, {"XDG_RUNTIME_DIR", folder}}, false},
        {"a silent compositor and a silent X server",
         {{"WAYLAND_DISPLAY", "wayland-absent"}, {"XDG_RUNTIME_DIR", folder}, {"DISPLAY", silentX}}, false},
        {"a silent X server beside a compositor",
         {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", folder}, {"DISPLAY", silentX}}, true},
    };
    // clang-format on
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(DisplayProbe::canOpenDisplay(environment(example.variables)), example.opens);
    }
}

TEST(DisplayProbe, AnXServerThatDoesNotAnswerIsNoDisplay) {
    EXPECT_FALSE(DisplayProbe::xServerAnswers(silentXDisplay()));
    EXPECT_FALSE(DisplayProbe::xServerAnswers("not a display"));
    EXPECT_FALSE(DisplayProbe::xServerAnswers(""));
}

}  // namespace
