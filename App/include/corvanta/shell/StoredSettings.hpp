#pragma once
// The colour scheme setting ("appearance") as the shell reads it. Any stored value maps to a
// valid choice, so a hand-edited or damaged settings file never changes more than the colours.
// (The automatic-lock interval has its own binding: AutoLockIntervalBinding.)

#include <cstdint>

namespace corvanta {

/// The key of the colour scheme: an integer, 0 system (the default), 1 light, 2 dark.
inline constexpr const char* kAppearanceKey = "appearance";
inline constexpr std::int64_t kAppearanceDefault = 0;
enum class AppearanceSetting : std::int64_t { system = 0, light = 1, dark = 2 };

/// 1 light, 2 dark; every other value, 0 included, follows the system.
constexpr AppearanceSetting appearanceSetting(std::int64_t raw) noexcept {
    if (raw == 1) return AppearanceSetting::light;
    if (raw == 2) return AppearanceSetting::dark;
    return AppearanceSetting::system;
}

}  // namespace corvanta
