/*
 * Sets the value as concealed text, records the change count, and schedules a clear that runs only
 * if that count is still the same.
 */
#include "clipboard/ExpiringCopier.hpp"

namespace krvhost {

bool ExpiringCopier::copy(std::string_view value) {
    if (!clipboard_.setText(value, /*concealed=*/true)) return false;
    const std::uint64_t count = clipboard_.changeCount();
    // The task captures this, so the copier must outlive the delay.
    scheduler_(interval_, [this, count] { clearIfUnchanged(count); });
    return true;
}

void ExpiringCopier::clearIfUnchanged(std::uint64_t changeCount) {
    if (clipboard_.changeCount() == changeCount) clipboard_.clear();
}

}  // namespace krvhost
