#include "driver/DisplayProbe.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
    if (environment("DISPLAY").empty()) return false;
    return answersWithinBound([] {
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        const bool connected = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        return connected;
    });
}

bool DisplayProbe::waylandAnswers() {
    const std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) return false;
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return answersWithinBound([address] {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return false;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
        const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(socket);
        return connected;
    });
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
