#pragma once
// Whether a graphical program can open a window here, asked before Qt is: Qt's own start
// ends the process with an abort when no display answers, which a user sees as a crash.
// The programs ask first and, when no display can be opened, say so in one line and exit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DisplayProbe {
public:
    /// Reads one environment variable; none when it is unset.
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    /// True when Qt can be started: QT_QPA_PLATFORM names a platform (Qt then loads that
    /// one, e.g. offscreen, and answers for it), the X server that DISPLAY names accepts a
    /// connection, or the Wayland compositor that WAYLAND_DISPLAY names accepts one.
    static bool canOpenDisplay(const Environment& environment);
    /// canOpenDisplay() over the process environment.
    static bool canOpenDisplay();

    /// True when the X server named `display` (as in DISPLAY) accepts a connection, by
    /// the same library and call Qt's X platform uses; false when that library is missing.
    static bool xServerAnswers(const std::string& display);
    /// True when the Wayland socket named `display` (as in WAYLAND_DISPLAY: an absolute
    /// path, or a name in `runtimeFolder`) accepts a connection.
    static bool waylandAnswers(const std::string& display, const std::optional<std::string>& runtimeFolder);
};

}  // namespace platform
