#include "driver/DisplayProbe.hpp"

#include "platform/display/DisplayProbe.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

namespace autofill {

namespace {

// Long enough for any display that works, short enough not to feel like a hang.
constexpr std::chrono::seconds kAnswerBound{5};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Runs `probe` on a thread of its own and gives up waiting after the bound; a probe that never
// returns is left behind and ends with the process.
bool answersWithinBound(std::function<bool()> probe) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    std::thread([answer, probe = std::move(probe)] { answer->set_value(probe()); }).detach();
    return future.wait_for(kAnswerBound) == std::future_status::ready && future.get();
}

}  // namespace

bool DisplayProbe::x11Answers() {
    const std::string display = environment("DISPLAY");
    if (display.empty()) return false;
    return answersWithinBound([display] { return platform::DisplayProbe::xServerAnswers(display); });
}

bool DisplayProbe::waylandAnswers() {
    const std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) return false;
    std::optional<std::string> runtime;
    if (const std::string folder = environment("XDG_RUNTIME_DIR"); !folder.empty()) runtime = folder;
    return answersWithinBound([name, runtime] { return platform::DisplayProbe::waylandAnswers(name, runtime); });
}

std::optional<std::string> DisplayProbe::platformForWindows() {
    const std::string chosen = environment("QT_QPA_PLATFORM");
    if (!chosen.empty()) {
        // Qt tries the named platforms in turn ("wayland;xcb"); one that needs no display
        // (offscreen, minimal, vnc, ...) is the caller's to choose.
        std::string_view rest = chosen;
        while (!rest.empty()) {
            const auto end = rest.find(';');
            const std::string_view entry = rest.substr(0, end);
            const std::string_view platform = entry.substr(0, entry.find(':'));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (platform == "xcb") {
                if (x11Answers()) return std::string();
            } else if (platform.starts_with("wayland")) {
                if (waylandAnswers()) return std::string();
            } else if (!platform.empty()) {
                return std::string();
            }
        }
        return std::nullopt;
    }
    const bool x11 = x11Answers();
    const bool wayland = waylandAnswers();
    if (x11 && wayland) return std::string();
    if (x11) return std::string("xcb");
    if (wayland) return std::string("wayland");
    return std::nullopt;
}

}  // namespace autofill
