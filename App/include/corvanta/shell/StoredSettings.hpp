#pragma once
// The application's own stored settings as the shell reads them: the colour scheme
// ("appearance") and the automatic-lock interval ("autoLockInterval"). Any stored value maps to
// a valid choice, so a hand-edited or damaged settings file never stops the application.

#include "vaultstore/session/AutoLockInterval.hpp"

#include <cstdint>

namespace corvanta {

/// The key of the colour scheme: an integer, 0 system (the default), 1 light, 2 dark.
inline constexpr const char* kAppearanceKey = "appearance";
inline constexpr std::int64_t kAppearanceDefault = 0;
/// The key of the automatic-lock interval in seconds (-1 never), default 300.
inline constexpr const char* kAutoLockIntervalKey = "autoLockInterval";
inline constexpr std::int64_t kAutoLockIntervalDefault = 300;

enum class AppearanceSetting : std::int64_t { system = 0, light = 1, dark = 2 };

/// 1 light, 2 dark; every other value, 0 included, follows the system.
constexpr AppearanceSetting appearanceSetting(std::int64_t raw) noexcept {
    if (raw == 1) return AppearanceSetting::light;
    if (raw == 2) return AppearanceSetting::dark;
    return AppearanceSetting::system;
}

/// 0 immediately, 60, 900 and 3600 their intervals, -1 never; every other value, 300
/// included, five minutes.
constexpr vaultstore::AutoLockInterval autoLockInterval(std::int64_t seconds) noexcept {
    using I = vaultstore::AutoLockInterval;
    switch (seconds) {
        case 0:
            return I::immediately;
        case 60:
            return I::oneMinute;
        case 900:
            return I::fifteenMinutes;
        case 3600:
            return I::oneHour;
        case -1:
            return I::never;
        default:
            return I::fiveMinutes;
    }
}

}  // namespace corvanta
