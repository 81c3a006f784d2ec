#pragma once
// Whether the application is the one the user works in: active while one of its windows has
// the focus, inactive otherwise (another application in front, every window closed or
// minimised, the application hidden). The automatic lock counts the time spent inactive.

#include <functional>
#include <memory>

namespace corvanta {

class ApplicationStateSource {
public:
    using Handler = std::function<void(bool active)>;

    virtual ~ApplicationStateSource() = default;

    /// Whether the application is active now.
    virtual bool isActive() const = 0;
    /// Calls `handler` on every change between active and inactive from now on (never twice
    /// in a row with the same value), on the source's thread; replaces an earlier handler.
    virtual void setHandler(Handler handler) = 0;

    /// The running QGuiApplication's state (QGuiApplication::applicationStateChanged):
    /// Qt::ApplicationActive is active, inactive, hidden and suspended are not. Without a
    /// QGuiApplication the application counts as active and never changes.
    static std::unique_ptr<ApplicationStateSource> forApplication();
};

}  // namespace corvanta
