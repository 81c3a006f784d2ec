#include "platform/display/DisplayProbe.hpp"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::optional<std::string> processVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool nonEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

bool DisplayProbe::canOpenDisplay(const Environment& environment) {
    if (nonEmpty(environment("QT_QPA_PLATFORM"))) return true;
    if (const auto wayland = environment("WAYLAND_DISPLAY");
        nonEmpty(wayland) && waylandAnswers(*wayland, environment("XDG_RUNTIME_DIR"))) {
        return true;
    }
    const auto display = environment("DISPLAY");
    return nonEmpty(display) && xServerAnswers(*display);
}

bool DisplayProbe::canOpenDisplay() {
    return canOpenDisplay(processVariable);
}

bool DisplayProbe::xServerAnswers(const std::string& display) {
    // The library is opened here rather than linked, so that programs which never show a
    // window (the browser host links this library too) do not load it. Qt's X platform
    // links the same library, so where it is missing Qt could not open the display either.
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    bool answers = false;
    if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
        // xcb_connect never returns null: a failed connection is an error object that
        // still has to be released.
        void* connection = connect(display.c_str(), nullptr);
        answers = connection != nullptr && hasError(connection) == 0;
        if (connection != nullptr) disconnect(connection);
    }
    ::dlclose(library);
    return answers;
}

bool DisplayProbe::waylandAnswers(const std::string& display, const std::optional<std::string>& runtimeFolder) {
    if (display.empty()) return false;
    std::string path = display;
    if (path.front() != '/') {
        if (!nonEmpty(runtimeFolder)) return false;
        path = *runtimeFolder + "/" + display;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const bool answers = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return answers;
}

}  // namespace platform
