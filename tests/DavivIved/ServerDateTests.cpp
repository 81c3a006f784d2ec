#include "davivived/core/ServerDate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace davivived;
using namespace std::chrono;

namespace {

Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return Instant{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

struct DateCase {
    const char* text;
    std::optional<Instant> expected;  // nothing: the text must be refused
};

const Instant k070809 = utc(2024, 5, 6, 7, 8, 9);

const std::vector<DateCase> kCases = {
    // Plain form and every fraction length from 1 to 9 digits, then longer runs.
    {"2024-05-06T07:08:09Z", k070809},
    {"2024-05-06T07:08:09.5Z", k070809 + 500ms},
    {"2024-05-06T07:08:09.12Z", k070809 + 120ms},
    {"2024-05-06T07:08:09.123Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.1234Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.12345Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.123456Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.1234567Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.12345678Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.123456789Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.1234567890123Z", k070809 + 123ms},
    {"2024-05-06T07:08:09.000Z", k070809},
    {"2024-05-06T07:08:09.007Z", k070809 + 7ms},
    // Below the millisecond the fraction is cut, not rounded.
    {"2024-05-06T07:08:09.9999999Z", k070809 + 999ms},
    // Offsets other than Z.
    {"2024-05-06T07:08:09+02:00", utc(2024, 5, 6, 5, 8, 9)},
    {"2024-05-06T07:08:09-05:30", utc(2024, 5, 6, 12, 38, 9)},
    {"2024-05-06T07:08:09.5+01:00", utc(2024, 5, 6, 6, 8, 9, 500)},
    {"2024-05-06T07:08:09.1234567-00:45", utc(2024, 5, 6, 7, 53, 9, 123)},
    {"2024-05-06T07:08:09+00:00", k070809},
    {"2024-05-06T07:08:09-00:00", k070809},
    {"2024-01-01T00:30:00+01:00", utc(2023, 12, 31, 23, 30, 0)},
    {"2023-12-31T23:30:00-01:00", utc(2024, 1, 1, 0, 30, 0)},
    // Calendar limits.
    {"2024-02-29T12:00:00Z", utc(2024, 2, 29, 12, 0, 0)},
    {"2000-02-29T00:00:00Z", utc(2000, 2, 29, 0, 0, 0)},
    {"2024-12-31T23:59:59.999Z", utc(2024, 12, 31, 23, 59, 59, 999)},
    {"1970-01-01T00:00:00Z", Instant{}},
    {"1969-12-31T23:59:59.999Z", Instant{} - 1ms},
    // The four-digit years hold in UTC: an offset may not carry a date out of them.
    {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0)},
    {"9999-12-31T23:59:59.999Z", utc(9999, 12, 31, 23, 59, 59, 999)},
    {"9999-12-31T23:59:59.999-00:00", utc(9999, 12, 31, 23, 59, 59, 999)},
    {"9999-12-31T23:30:00+01:00", utc(9999, 12, 31, 22, 30, 0)},
    {"0000-01-01T00:30:00-01:00", utc(0, 1, 1, 1, 30, 0)},
    {"9999-12-31T23:30:00-01:00", std::nullopt},
    {"0000-01-01T00:30:00+01:00", std::nullopt},
    // The normalisation keeps only the first three characters of a numeric run, even
    // when a later one is a numeral other than 0-9 (here ARABIC-INDIC DIGIT FOUR).
    {"2024-05-06T07:08:09.123\u0664Z", k070809 + 123ms},

    // Refused: no zone, no digits after the point, not a date-time at all.
    {"2024-05-06T07:08:09", std::nullopt},
    {"2024-05-06T07:08:09.123", std::nullopt},
    {"2024-05-06T07:08:09.1234567", std::nullopt},
    {"2024-05-06T07:08:09.Z", std::nullopt},
    {"2024-05-06T07:08:09.", std::nullopt},
    {"2024.05.06", std::nullopt},
    {"2024-05-06", std::nullopt},
    {"2024-05-06T07:08Z", std::nullopt},
    {"2024-05-06T07:08:09.12aZ", std::nullopt},
    {"2024-05-06T07:08:09.1\u0664Z", std::nullopt},
    {"not a date", std::nullopt},
    // Only upper-case T and Z, no space separator, nothing around the text.
    {"2024-05-06t07:08:09Z", std::nullopt},
    {"2024-05-06T07:08:09z", std::nullopt},
    {"2024-05-06 07:08:09Z", std::nullopt},
    {" 2024-05-06T07:08:09Z", std::nullopt},
    {"2024-05-06T07:08:09Z ", std::nullopt},
    {"2024-05-06T07:08:09Z\n", std::nullopt},
    {"2024-05-06T07:08:09.123ZZ", std::nullopt},
    // Offsets need a sign, two-digit hours, a colon and two-digit minutes.
    {"2024-05-06T07:08:09+0200", std::nullopt},
    {"2024-05-06T07:08:09+02", std::nullopt},
    {"2024-05-06T07:08:09+2:00", std::nullopt},
    {"2024-05-06T07:08:09+24:00", std::nullopt},
    {"2024-05-06T07:08:09+02:60", std::nullopt},
    // Field widths and ranges.
    {"24-05-06T07:08:09Z", std::nullopt},
    {"2024-5-06T07:08:09Z", std::nullopt},
    {"2024-05-6T07:08:09Z", std::nullopt},
    {"2024-00-06T07:08:09Z", std::nullopt},
    {"2024-13-06T07:08:09Z", std::nullopt},
    {"2024-05-00T07:08:09Z", std::nullopt},
    {"2024-04-31T07:08:09Z", std::nullopt},
    {"2023-02-29T07:08:09Z", std::nullopt},
    {"1900-02-29T07:08:09Z", std::nullopt},
    {"2024-05-06T24:00:00Z", std::nullopt},
    {"2024-05-06T07:60:09Z", std::nullopt},
    {"2024-05-06T07:08:60Z", std::nullopt},
    {"2024-05-06T07:08:09.5+02:60", std::nullopt},
};

}  // namespace

TEST(ServerDate, ReadsAcceptedFormsAndRefusesTheRest) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseServerDate(std::string_view(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(formatServerDateFractional(*parsed), formatServerDateFractional(*c.expected));
        }
    }
}

TEST(ServerDate, AbsentAndEmptyTextGiveNoDate) {
    EXPECT_EQ(parseServerDate(std::nullopt), std::nullopt);
    EXPECT_EQ(parseServerDate(std::string_view{}), std::nullopt);
    EXPECT_EQ(parseServerDate(""), std::nullopt);
}

TEST(ServerDate, EachFixedFormReadsOnlyItsOwnShape) {
    EXPECT_EQ(parseServerDatePlainForm("2024-05-06T07:08:09Z"), k070809);
    EXPECT_EQ(parseServerDatePlainForm("2024-05-06T07:08:09.5Z"), std::nullopt);
    EXPECT_EQ(parseServerDateFractionalForm("2024-05-06T07:08:09Z"), std::nullopt);
    EXPECT_EQ(parseServerDateFractionalForm("2024-05-06T07:08:09.5Z"), k070809 + 500ms);
    // Runs longer than the fractional form reads directly need the normalisation.
    EXPECT_EQ(parseServerDateFractionalForm("2024-05-06T07:08:09.1234567890Z"), std::nullopt);
    EXPECT_EQ(parseServerDate("2024-05-06T07:08:09.1234567890Z"), k070809 + 123ms);
}

TEST(ServerDate, WritesUtcWithThreeFractionDigits) {
    EXPECT_EQ(formatServerDateFractional(k070809 + 123ms), "2024-05-06T07:08:09.123Z");
    EXPECT_EQ(formatServerDateFractional(utc(2024, 1, 2, 3, 4, 5, 6)), "2024-01-02T03:04:05.006Z");
    EXPECT_EQ(formatServerDateFractional(Instant{}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(formatServerDateFractional(Instant{} - 1ms), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(formatServerDateFractional(utc(2024, 12, 31, 23, 59, 59, 999)), "2024-12-31T23:59:59.999Z");
}

TEST(ServerDate, WrittenTextReadsBackToTheSameInstant) {
    for (const Instant instant : {k070809, k070809 + 1ms, utc(2000, 2, 29, 23, 59, 59, 999), utc(1999, 12, 31, 0, 0, 0),
                                  utc(2038, 1, 19, 3, 14, 8, 42), Instant{} - 86'400'001ms}) {
        const std::string text = formatServerDateFractional(instant);
        SCOPED_TRACE(text);
        EXPECT_EQ(parseServerDate(text), instant);
    }
}
