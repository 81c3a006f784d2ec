#pragma once
// Copies a value to the clipboard and clears it after an interval, unless the clipboard
// changed in the meantime (someone else's content is never removed). The value is marked
// as a secret so that clipboard history tools skip it.

#include "platform/clipboard/Clipboard.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace krvhost {

class ExpiringCopier {
public:
    /// Runs a task once after a delay on a monotonic clock.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

    static constexpr std::chrono::seconds hostInterval{60};

    ExpiringCopier(platform::Clipboard& clipboard, std::chrono::milliseconds interval, Scheduler scheduler)
        : clipboard_(clipboard), interval_(interval), scheduler_(std::move(scheduler)) {}

    /// Puts `value` on the clipboard and schedules its clearing. False when it did not
    /// reach the clipboard (then nothing is scheduled).
    bool copy(std::string_view value);

    /// Clears the clipboard when its change count is still `changeCount`.
    void clearIfUnchanged(std::uint64_t changeCount);

private:
    platform::Clipboard& clipboard_;
    std::chrono::milliseconds interval_;
    Scheduler scheduler_;
};

}  // namespace krvhost
