#pragma once
// Finds out, before Qt starts, whether a window can be shown at all: Qt gives up on a display
// it cannot open by aborting the process, and with no display at all the driver would wait
// for a person who can never see it. A platform the caller named in QT_QPA_PLATFORM is kept;
// an X or Wayland display counts only once it answers a connection, which is bounded so that
// a display that accepts and then says nothing cannot hold the driver up.

#include <optional>
#include <string>

namespace autofill {

class DisplayProbe {
public:
    /// The platform Qt should use to show a window: an empty text keeps Qt's own choice (the
    /// caller named one, or every display there answers), "xcb" or "wayland" the one display
    /// that answers; none when no display could be opened.
    static std::optional<std::string> platformForWindows();

    /// Whether the X display named by DISPLAY accepts a connection.
    static bool x11Answers();
    /// Whether the Wayland compositor named by WAYLAND_DISPLAY accepts a connection.
    static bool waylandAnswers();
};

}  // namespace autofill
