#pragma once
// Whether a graphical program can open a window here, asked before Qt is: Qt's own start
// ends the process with an abort when no display answers, and waits for ever on an X server
// or compositor that accepts the connection and then says nothing. Every program that shows
// a window (or owns the clipboard) asks first, starts Qt on the platform chosen here and,
// when none can be opened, says so in one line and exits.
//
// The choice follows Qt's own: the platforms named by the last -platform / --platform
// argument, else by QT_QPA_PLATFORM, are tried in their order ("wayland;xcb"); with none
// named, Wayland comes first when WAYLAND_DISPLAY is set or the session is a Wayland one,
// then X. A display server counts only when it answers within answerBound, and Wayland only
// when Qt's Wayland platform plugin is installed. Any other named platform (offscreen,
// minimal, vnc, ...) needs no display server and is the caller's to choose.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DisplayProbe {
public:
    /// Reads one environment variable; none when it is unset.
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    /// Long enough for any display server that works, short enough not to feel like a hang.
    static constexpr std::chrono::seconds answerBound{5};

    /// What the choice reads.
    struct Setting {
        Environment environment;
        /// The program's arguments, without the program's own name.
        std::vector<std::string> arguments;
        /// Qt's own folder of platform plugins (see installedPlatformPlugins()).
        std::filesystem::path qtPlatformPlugins;
    };

    /// The one platform Qt is to start on, as Qt would choose it among those that can be
    /// opened here; none when no display can be opened.
    static std::optional<std::string> choosePlatform(const Setting& setting);

    /// Chooses over the process's environment and `arguments` and has Qt start on exactly
    /// that choice: QT_QPA_PLATFORM is set to it, and so is the value of every -platform
    /// argument. False when no display can be opened: Qt must not be started then. To be
    /// called before the program starts any thread (the probes run in a child process).
    static bool prepareQt(int argc, char** argv);

    /// True when the X server named `display` (as in DISPLAY) completes Qt's X library's
    /// connection handshake within answerBound; false when that library is missing.
    static bool xServerAnswers(const std::string& display);
    /// True when the Wayland compositor named `display` (as in WAYLAND_DISPLAY: an absolute
    /// path, or a name in `runtimeFolder`) answers a round trip within answerBound, by the
    /// library Qt's Wayland platform uses; false when that library is missing.
    static bool waylandAnswers(const std::string& display, const std::optional<std::string>& runtimeFolder);

    /// The platforms folder of the Qt the program runs on.
    static std::filesystem::path installedPlatformPlugins();
};

}  // namespace platform
