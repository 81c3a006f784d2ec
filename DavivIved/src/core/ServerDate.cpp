#include "davivived/core/ServerDate.hpp"

#include "davivived/text/Utf8.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace davivived {
namespace {

using namespace std::chrono;

// The fractional form reads this many digits directly; longer runs go through the
// normalisation of parseServerDate.
constexpr std::size_t kMaxDirectFractionDigits = 9;

constexpr bool isAsciiDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) noexcept {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isAsciiDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

bool hasChar(std::string_view text, std::size_t pos, char c) noexcept {
    return pos < text.size() && text[pos] == c;
}

enum class Form { fractional, plain };

// yyyy-MM-ddTHH:mm:ss[.f{1,9}](Z|+hh:mm|-hh:mm), nothing before or after.
std::optional<Instant> parseForm(std::string_view text, Form form) noexcept {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || !hasChar(text, 4, '-') || !readDigits(text, 5, 2, month) ||
        !hasChar(text, 7, '-') || !readDigits(text, 8, 2, day) || !hasChar(text, 10, 'T') ||
        !readDigits(text, 11, 2, hour) || !hasChar(text, 13, ':') || !readDigits(text, 14, 2, minute) ||
        !hasChar(text, 16, ':') || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    std::size_t pos = 19;

    std::int64_t millis = 0;
    if (form == Form::fractional) {
        if (!hasChar(text, pos, '.')) return std::nullopt;
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
        const std::size_t digits = pos - start;
        if (digits == 0 || digits > kMaxDirectFractionDigits) return std::nullopt;
        // The first three digits, padded on the right; the rest is truncated.
        for (std::size_t i = 0; i < 3; ++i) {
            millis = millis * 10 + (i < digits ? text[start + i] - '0' : 0);
        }
    }

    int offsetMinutes = 0;
    if (hasChar(text, pos, 'Z')) {
        ++pos;
    } else if (hasChar(text, pos, '+') || hasChar(text, pos, '-')) {
        const bool negative = text[pos] == '-';
        int offsetHours = 0, offsetMins = 0;
        if (!readDigits(text, pos + 1, 2, offsetHours) || !hasChar(text, pos + 3, ':') ||
            !readDigits(text, pos + 4, 2, offsetMins) || offsetHours > 23 || offsetMins > 59) {
            return std::nullopt;
        }
        offsetMinutes = (offsetHours * 60 + offsetMins) * (negative ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;

    // The text's local time minus its offset is UTC.
    const Instant instant = Instant{sys_days{date}} + hours{hour} + minutes{minute} + seconds{second} +
                            milliseconds{millis} - minutes{offsetMinutes};
    // An offset can carry year 0000 or 9999 out of the four-digit years: such a date could not be written back.
    // Without one (the server's own "Z" form) the year is the text's own.
    if (offsetMinutes != 0) {
        const std::chrono::year utcYear = year_month_day{floor<days>(instant)}.year();
        if (utcYear < std::chrono::year{0} || utcYear > std::chrono::year{9999}) return std::nullopt;
    }
    return instant;
}

// A character that Unicode gives a numeric value (decimal digits, but also other numerals).
bool isNumeric(char32_t codePoint) noexcept {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Cuts or pads the run of numeric characters after the first "." to exactly three,
// leaving the rest of the text unchanged; nothing when there is no "." or no run.
std::optional<std::string> normalisedFraction(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    std::size_t pos = point + 1;
    std::size_t runEnd = pos;
    std::size_t threeEnd = pos;  // the end of the run's first three characters
    std::size_t count = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        const auto codePoint = utf8::next(text, next);
        if (!codePoint || !isNumeric(*codePoint)) break;
        ++count;
        if (count <= 3) threeEnd = next;
        pos = next;
        runEnd = next;
    }
    if (count == 0) return std::nullopt;
    std::string result(text.substr(0, point + 1));
    result.append(text.substr(point + 1, threeEnd - (point + 1)));
    for (std::size_t i = count; i < 3; ++i) result.push_back('0');
    result.append(text.substr(runEnd));
    return result;
}

}  // namespace

std::optional<Instant> parseServerDateFractionalForm(std::string_view text) {
    return parseForm(text, Form::fractional);
}

std::optional<Instant> parseServerDatePlainForm(std::string_view text) {
    return parseForm(text, Form::plain);
}

std::optional<Instant> parseServerDate(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    if (auto date = parseForm(*text, Form::fractional)) return date;
    if (auto date = parseForm(*text, Form::plain)) return date;
    const auto normalised = normalisedFraction(*text);
    if (!normalised) return std::nullopt;
    return parseForm(*normalised, Form::fractional);
}

std::string formatServerDateFractional(Instant instant) {
    const auto dayStart = floor<days>(instant);
    const year_month_day date{dayStart};
    const hh_mm_ss<milliseconds> time{instant - dayStart};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

}  // namespace davivived
