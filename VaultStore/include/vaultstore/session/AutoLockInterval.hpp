#pragma once
// How long the application may stay in the background before an unlocked vault locks
// itself. The raw value is the interval in seconds (-1 for never); it is what the
// application stores as its "autoLockInterval" setting and what a JSON form holds.

#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vaultstore {

class AutoLockInterval {
public:
    /// In the order the Settings window lists them.
    enum Value : std::int32_t {
        immediately = 0,
        oneMinute = 60,
        fiveMinutes = 300,
        fifteenMinutes = 900,
        oneHour = 3600,
        never = -1,
    };

    constexpr AutoLockInterval(Value value) noexcept : value_(value) {}  // NOLINT: an interval is its case
    constexpr operator Value() const noexcept { return value_; }         // NOLINT: switch and compare as the case

    static constexpr std::array<AutoLockInterval, 6> allCases() noexcept {
        return {immediately, oneMinute, fiveMinutes, fifteenMinutes, oneHour, never};
    }

    constexpr std::int32_t rawValue() const noexcept { return static_cast<std::int32_t>(value_); }

    /// The case whose raw value is exactly `rawValue`, else nothing.
    static constexpr std::optional<AutoLockInterval> fromRawValue(std::int64_t rawValue) noexcept {
        for (const AutoLockInterval interval : allCases()) {
            if (interval.rawValue() == rawValue) return interval;
        }
        return std::nullopt;
    }

    /// The interval in seconds; nothing for never.
    constexpr std::optional<double> seconds() const noexcept {
        if (value_ == never) return std::nullopt;
        return static_cast<double>(value_);
    }

    /// The text the Settings window shows.
    constexpr std::string_view label() const noexcept {
        switch (value_) {
            case immediately:
                return "Immediately";
            case oneMinute:
                return "After 1 minute";
            case fiveMinutes:
                return "After 5 minutes";
            case fifteenMinutes:
                return "After 15 minutes";
            case oneHour:
                return "After 1 hour";
            case never:
                return "Never";
        }
        return {};
    }

    /// The JSON form: the raw value alone, as one integer.
    boost::json::value encode() const;
    /// Reads the JSON form. Throws davivived::DecodingError: typeMismatch for anything but
    /// an integer, dataCorrupted for an integer that is none of the six raw values.
    static AutoLockInterval decode(const boost::json::value& value);

private:
    Value value_;
};

}  // namespace vaultstore
