#include "platform/display/DisplayProbe.hpp"

#include <QLibraryInfo>
#include <QString>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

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

// Qt takes "--name" as "-name".
bool isOption(std::string_view argument, std::string_view option) {
    if (argument.starts_with("--")) argument.remove_prefix(1);
    return argument == option;
}

// The value of the last `option VALUE` pair, as Qt reads its own options.
std::optional<std::string> lastOptionValue(const std::vector<std::string>& arguments, std::string_view option) {
    std::optional<std::string> value;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (isOption(arguments[i], option)) value = arguments[++i];
    }
    return value;
}

// Calls `visit` on each entry of the `separator`-separated list `text`, in order, until it
// returns true; says whether one did. Both Qt's platform list and a plugin path read so.
template <typename Visit>
bool forEachEntry(std::string_view text, char separator, Visit visit) {
    while (!text.empty()) {
        const auto end = text.find(separator);
        const std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (visit(entry)) return true;
    }
    return false;
}

// Runs `probe` in a child process and waits at most the bound for its answer. A child is
// the one place a stalled connect can be abandoned for certain: a thread blocked in the
// display library could not be stopped and would still hold the library's locks.
//
// The answer comes back through a pipe, not the child's exit status: a parent that started
// this program with SIGCHLD ignored (or with SA_NOCLDWAIT) has the kernel reap the child as
// it ends, and its status is then gone. The pipe is also how the child's end is seen: its
// write end closes only as the child goes, so while it is open the child is still there to
// be killed, whoever reaps it.
bool answersWithinBound(const std::function<bool()>& probe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child == 0) {
        ::close(ends[0]);
        const char answer = probe() ? '1' : '0';
        while (::write(ends[1], &answer, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    const auto deadline = std::chrono::steady_clock::now() + DisplayProbe::answerBound;
    char answer = 0;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd readable{ends[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char byte = 0;
        const ssize_t got = ::read(ends[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got == 1) {
            answer = byte;
        } else {
            ended = true;  // end of file (or a broken pipe): the child is gone
        }
    }
    // Still open at the deadline: the child is there, stalled, and goes now.
    if (!ended) ::kill(child, SIGKILL);
    ::close(ends[0]);
    // Reaped here when nobody else does; when the kernel reaps it, this returns ECHILD once
    // the child has ended.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return ended && answer == '1';
}

bool xServerAnswersNow(const std::string& display) {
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

bool waylandAnswersNow(const std::string& path) {
    // A socket that accepts is not yet a compositor: Qt's Wayland platform waits for the
    // compositor's first answer, so the probe does the same round trip, through the same
    // library (opened here for the same reason as the X one).
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    using Connect = void* (*)(const char*);
    using Roundtrip = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "wl_display_connect"));
    const auto roundtrip = reinterpret_cast<Roundtrip>(::dlsym(library, "wl_display_roundtrip"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "wl_display_disconnect"));
    bool answers = false;
    if (connect != nullptr && roundtrip != nullptr && disconnect != nullptr) {
        // An absolute path names the socket itself.
        if (void* display = connect(path.c_str())) {
            answers = roundtrip(display) >= 0;
            disconnect(display);
        }
    }
    ::dlclose(library);
    return answers;
}

class Chooser {
public:
    explicit Chooser(const DisplayProbe::Setting& setting) : setting_(setting) {}

    std::optional<std::string> choose() {
        std::optional<std::string> named = lastOptionValue(setting_.arguments, "-platform");
        if (!named) named = variable("QT_QPA_PLATFORM");
        if (nonEmpty(named)) {
            // Qt tries the entries in order; each may carry options after a colon.
            std::optional<std::string> chosen;
            forEachEntry(*named, ';', [&](std::string_view entry) {
                const std::string_view name = entry.substr(0, entry.find(':'));
                if (name.empty() || !canOpen(name)) return false;
                chosen = std::string(entry);
                return true;
            });
            return chosen;
        }
        // Qt's own order when nothing is named.
        const bool waylandFirst = nonEmpty(variable("WAYLAND_DISPLAY")) || variable("XDG_SESSION_TYPE") == "wayland";
        if (waylandFirst && canOpen("wayland")) return std::string("wayland");
        if (canOpen("xcb")) return std::string("xcb");
        return std::nullopt;
    }

private:
    std::optional<std::string> variable(std::string_view name) const { return setting_.environment(name); }

    // The answers depend on the setting alone, so each is found once however many entries
    // of the list name the same platform ("wayland-egl;wayland;xcb" waits on a silent
    // compositor once, not twice).
    bool canOpen(std::string_view platform) {
        if (platform == "xcb") {
            if (!xAnswers_) xAnswers_ = xServerAnswers();
            return *xAnswers_;
        }
        if (platform.starts_with("wayland")) {
            if (!waylandAnswers_) waylandAnswers_ = waylandPluginInstalled() && waylandCompositorAnswers();
            return *waylandAnswers_;
        }
        // offscreen, minimal, vnc, ...: no display server to ask.
        return true;
    }

    bool xServerAnswers() const {
        std::optional<std::string> display = lastOptionValue(setting_.arguments, "-display");
        if (!display) display = variable("DISPLAY");
        return nonEmpty(display) && DisplayProbe::xServerAnswers(*display);
    }

    bool waylandCompositorAnswers() const {
        // libwayland's own default when the variable is unset.
        std::optional<std::string> display = variable("WAYLAND_DISPLAY");
        if (!nonEmpty(display)) display = "wayland-0";
        return DisplayProbe::waylandAnswers(*display, variable("XDG_RUNTIME_DIR"));
    }

    // Where Qt looks for platform plugins: its own folder, the folders the caller added.
    std::vector<std::filesystem::path> pluginFolders() const {
        std::vector<std::filesystem::path> folders{setting_.qtPlatformPlugins};
        if (const auto path = lastOptionValue(setting_.arguments, "-platformpluginpath")) folders.emplace_back(*path);
        if (const auto path = variable("QT_QPA_PLATFORM_PLUGIN_PATH"); nonEmpty(path)) folders.emplace_back(*path);
        if (const auto paths = variable("QT_PLUGIN_PATH"); nonEmpty(paths)) {
            forEachEntry(*paths, ':', [&](std::string_view entry) {
                if (!entry.empty()) folders.push_back(std::filesystem::path(entry) / "platforms");
                return false;
            });
        }
        return folders;
    }

    bool waylandPluginInstalled() const {
        for (const auto& folder : pluginFolders()) {
            std::error_code error;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (name.starts_with("libqwayland") && name.ends_with(".so")) return true;
            }
        }
        return false;
    }

    const DisplayProbe::Setting& setting_;
    std::optional<bool> xAnswers_;
    std::optional<bool> waylandAnswers_;
};

}  // namespace

std::optional<std::string> DisplayProbe::choosePlatform(const Setting& setting) {
    return Chooser(setting).choose();
}

bool DisplayProbe::prepareQt(int argc, char** argv) {
    Setting setting{processVariable, {}, installedPlatformPlugins()};
    for (int i = 1; i < argc; ++i) setting.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    const auto platform = choosePlatform(setting);
    if (!platform) return false;
    // Qt reads the argument before the variable; both name the choice, so that Qt opens
    // exactly what was probed and never moves on to an entry that was not.
    static std::string chosen;
    chosen = *platform;
    ::setenv("QT_QPA_PLATFORM", chosen.c_str(), 1);
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] != nullptr && isOption(argv[i], "-platform")) argv[++i] = chosen.data();
    }
    return true;
}

bool DisplayProbe::xServerAnswers(const std::string& display) {
    if (display.empty()) return false;
    return answersWithinBound([&display] { return xServerAnswersNow(display); });
}

bool DisplayProbe::waylandAnswers(const std::string& display, const std::optional<std::string>& runtimeFolder) {
    if (display.empty()) return false;
    std::string path = display;
    if (path.front() != '/') {
        if (!nonEmpty(runtimeFolder)) return false;
        path = *runtimeFolder + "/" + display;
    }
    return answersWithinBound([&path] { return waylandAnswersNow(path); });
}

std::filesystem::path DisplayProbe::installedPlatformPlugins() {
    return std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
}

}  // namespace platform
