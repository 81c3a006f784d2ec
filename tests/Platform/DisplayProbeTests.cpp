// Which platform a graphical program starts Qt on: the one it is told to use, as Qt reads
// it (the -platform argument over QT_QPA_PLATFORM, entries tried in order), or the display
// server that answers. A Wayland compositor is played by a socket that answers a round trip
// (or, silent, one that only listens), with Qt's Wayland plugin present or not as a folder
// of platform plugins says; an X server that answers is left to the program tests under
// Xvfb, one that accepts and never answers is a listening socket of an unused display number.

#include "platform/display/DisplayProbe.hpp"

#include "EnvironmentOverride.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "ListeningSocket.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>

namespace {

using corvanta::testing::ListeningSocket;
using corvanta::testing::SilentXServer;
using platform::DisplayProbe;

DisplayProbe::Environment environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// A display number no X server here listens on.
std::string absentXDisplay() {
    for (int number = 987; number < 1100; ++number) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) return ":" + std::to_string(number);
    }
    return ":987";
}

struct ProbeTest : ::testing::Test {
    ProbeTest() {
        std::filesystem::create_directories(withWayland / "platforms");
        std::filesystem::create_directories(withoutWayland / "platforms");
        corvanta::testing::writeFile(withWayland / "platforms" / "libqwayland-generic.so", {});
    }

    corvanta::testing::TemporaryFolder runtime;
    std::filesystem::path withWayland = runtime / "qt-with-wayland";
    std::filesystem::path withoutWayland = runtime / "qt-without-wayland";
    corvanta::testing::AnsweringCompositor compositor{runtime / "wayland-test"};
    ListeningSocket silentCompositor{runtime / "wayland-silent"};
    std::string absentX = absentXDisplay();
};

TEST_F(ProbeTest, ChoosesWhatQtIsToldToUseOrWhatAnswers) {
    ASSERT_TRUE(compositor.listening());
    ASSERT_TRUE(silentCompositor.listening());
    const std::string folder = runtime.path().string();
    const std::map<std::string, std::string> compositorHere{{"WAYLAND_DISPLAY", "wayland-test"},
                                                            {"XDG_RUNTIME_DIR", folder}};
    const auto with = [](std::map<std::string, std::string> variables, const std::map<std::string, std::string>& more) {
        variables.insert(more.begin(), more.end());
        return variables;
    };
    using Args = std::vector<std::string>;
    const std::optional<std::string> none;

    // clang-format off
    const struct {
        const char* name; std::map<std::string, std::string> variables; Args arguments; bool waylandPlugin;
        std::optional<std::string> chosen;
    } cases[] = {
        {"nothing set", {}, {}, true, none},
        {"every variable empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, {}, true, none},
        {"an X display that is not there", {{"DISPLAY", absentX}}, {}, true, none},
        {"Qt told to draw offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true, "offscreen"},
        {"Qt told minimal, with options", {{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, {}, true,
         "minimal:enable_fonts"},
        {"Qt told xcb, with no display", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true, none},
        {"Qt told xcb, whatever compositor answers", with(compositorHere, {{"QT_QPA_PLATFORM", "xcb"}}), {}, true,
         none},
        {"Qt told a list: the first that opens", with(compositorHere, {{"QT_QPA_PLATFORM", "xcb;wayland;offscreen"}}),
         {}, true, "wayland"},
        {"Qt told a list: Wayland without its plugin is passed over",
         with(compositorHere, {{"QT_QPA_PLATFORM", "wayland;offscreen"}}), {}, false, "offscreen"},
        {"-platform offscreen with no display", {}, {"-platform", "offscreen"}, true, "offscreen"},
        {"--platform offscreen with no display", {}, {"--platform", "offscreen"}, true, "offscreen"},
        {"the argument over the variable", {{"QT_QPA_PLATFORM", "xcb"}}, {"-platform", "offscreen"}, true, "offscreen"},
        {"the argument over the variable, refused", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true,
         none},
        {"the last -platform counts", {}, {"-platform", "xcb", "--platform", "minimal"}, true, "minimal"},
        {"-platform=NAME is not Qt's option", {}, {"-platform=offscreen"}, true, none},
        {"-platform without a value", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform"}, true, "offscreen"},
        {"a compositor in the runtime folder", compositorHere, {}, true, "wayland"},
        {"a compositor, but no Wayland plugin", compositorHere, {}, false, none},
        {"a compositor socket that accepts and never answers",
         {{"WAYLAND_DISPLAY", "wayland-silent"}, {"XDG_RUNTIME_DIR", folder}}, {}, true, none},
        {"a silent compositor, then offscreen",
         {{"WAYLAND_DISPLAY", "wayland-silent"}, {"XDG_RUNTIME_DIR", folder}, {"QT_QPA_PLATFORM", "wayland;offscreen"}},
         {}, true, "offscreen"},
        {"Qt told wayland, but no Wayland plugin", with(compositorHere, {{"QT_QPA_PLATFORM", "wayland"}}), {}, false,
         none},
        {"a compositor by absolute path", {{"WAYLAND_DISPLAY", folder + "/wayland-test"}}, {}, true, "wayland"},
        {"a compositor name without a runtime folder", {{"WAYLAND_DISPLAY", "wayland-test"}}, {}, true, none},
        {"no compositor behind the name", {{"WAYLAND_DISPLAY", "wayland-absent"}, {"XDG_RUNTIME_DIR", folder}}, {},
         true, none},
        {"the session's default compositor name", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", folder}}, {},
         true, none},
        {"an absent compositor and an absent X server",
         {{"WAYLAND_DISPLAY", "wayland-absent"}, {"XDG_RUNTIME_DIR", folder}, {"DISPLAY", absentX}}, {}, true, none},
        {"an absent X server beside a compositor", with(compositorHere, {{"DISPLAY", absentX}}), {}, true, "wayland"},
        {"the plugin found through QT_PLUGIN_PATH",
         with(compositorHere, {{"QT_PLUGIN_PATH", "/nonexistent:" + withWayland.string()}}), {},
         false, "wayland"},
        {"the plugin found through QT_QPA_PLATFORM_PLUGIN_PATH",
         with(compositorHere, {{"QT_QPA_PLATFORM_PLUGIN_PATH", (withWayland / "platforms").string()}}), {},
         false, "wayland"},
    };
    // clang-format on
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const DisplayProbe::Setting setting{environment(example.variables), example.arguments,
                                            (example.waylandPlugin ? withWayland : withoutWayland) / "platforms"};
        EXPECT_EQ(DisplayProbe::choosePlatform(setting), example.chosen);
    }
}

TEST_F(ProbeTest, AnXServerThatDoesNotAnswerIsGivenUpOnWithinTheBound) {
    const SilentXServer silent;
    ASSERT_TRUE(silent.listening());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(DisplayProbe::xServerAnswers(silent.name()));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, DisplayProbe::answerBound - std::chrono::milliseconds(100));
    EXPECT_LT(took, DisplayProbe::answerBound + std::chrono::seconds(3));
    // The abandoned connection went with the probe that made it.
    EXPECT_TRUE(silent.socket().everyClientLeft(std::chrono::seconds(3)));

    // Named by the variable, by Qt's own argument, or by -display, the answer is the same.
    const DisplayProbe::Setting byArgument{environment({{"DISPLAY", absentX}}),
                                           {"-platform", "xcb;offscreen", "-display", silent.name()},
                                           withoutWayland / "platforms"};
    EXPECT_EQ(DisplayProbe::choosePlatform(byArgument), "offscreen");

    EXPECT_FALSE(DisplayProbe::xServerAnswers(absentX));
    EXPECT_FALSE(DisplayProbe::xServerAnswers("not a display"));
    EXPECT_FALSE(DisplayProbe::xServerAnswers(""));
}

// Sets how the process treats its ended children for as long as it lives, then puts back
// what was there.
class ChildSignal {
public:
    ChildSignal(void (*handler)(int), int flags) {
        struct sigaction wanted {};
        wanted.sa_handler = handler;
        wanted.sa_flags = flags;
        sigemptyset(&wanted.sa_mask);
        ::sigaction(SIGCHLD, &wanted, &previous_);
    }
    ~ChildSignal() { ::sigaction(SIGCHLD, &previous_, nullptr); }
    ChildSignal(const ChildSignal&) = delete;
    ChildSignal& operator=(const ChildSignal&) = delete;

private:
    struct sigaction previous_ {};
};

void ignoreSignal(int) {}

// A parent may hand its children down with ended children reaped by the kernel (SIGCHLD
// ignored, or SA_NOCLDWAIT): the probe's own child is then never there to be waited for,
// and its answer has to come some other way.
TEST_F(ProbeTest, TheAnswerDoesNotDependOnHowEndedChildrenAreTreated) {
    ASSERT_TRUE(compositor.listening());
    ASSERT_TRUE(silentCompositor.listening());
    const std::string folder = runtime.path().string();
    const struct {
        const char* name;
        void (*handler)(int);
        int flags;
    } cases[] = {
        {"ignored", SIG_IGN, 0},
        {"caught, with SA_NOCLDWAIT", ignoreSignal, SA_NOCLDWAIT},
        {"default", SIG_DFL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildSignal disposition(c.handler, c.flags);
        EXPECT_TRUE(DisplayProbe::waylandAnswers("wayland-test", folder));
        EXPECT_FALSE(DisplayProbe::waylandAnswers("wayland-absent", folder));
        struct sigaction after {};
        ::sigaction(SIGCHLD, nullptr, &after);
        EXPECT_EQ(after.sa_handler, c.handler) << "the disposition is left as it was";
        EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags & SA_NOCLDWAIT);
    }
    // A probe that never answers is still given up on, and its child still ends.
    const ChildSignal ignored(SIG_IGN, 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(DisplayProbe::waylandAnswers("wayland-silent", folder));
    EXPECT_LT(std::chrono::steady_clock::now() - started, DisplayProbe::answerBound + std::chrono::seconds(3));
    EXPECT_TRUE(silentCompositor.everyClientLeft(std::chrono::seconds(3)));
}

// No fixture here: prepareQt forks its probes, so no compositor thread may be running.
TEST(PrepareQt, QtIsStartedOnExactlyTheChoice) {
    // The variable and every -platform argument name the one platform that was probed, so
    // that Qt never moves on to an entry that was not.
    const corvanta::testing::EnvironmentOverride noDisplay("DISPLAY", std::nullopt);
    const corvanta::testing::EnvironmentOverride noWayland("WAYLAND_DISPLAY", std::nullopt);
    const corvanta::testing::EnvironmentOverride told("QT_QPA_PLATFORM", "xcb;offscreen");
    std::string program = "program";
    std::string option = "--platform";
    std::string value = "xcb;minimal";
    std::string other = "--other";
    std::vector<char*> argv{program.data(), option.data(), value.data(), other.data(), nullptr};
    ASSERT_TRUE(DisplayProbe::prepareQt(4, argv.data()));
    EXPECT_EQ(std::string(argv[2]), "minimal");
    EXPECT_EQ(std::string(argv[3]), "--other");
    EXPECT_EQ(std::string(std::getenv("QT_QPA_PLATFORM")), "minimal");

    std::string xcb = "xcb";
    std::vector<char*> refused{program.data(), option.data(), xcb.data(), nullptr};
    EXPECT_FALSE(DisplayProbe::prepareQt(3, refused.data()));
    EXPECT_EQ(std::string(refused[2]), "xcb");
}

}  // namespace
