#pragma once
// The vault server's timestamps: RFC 3339 internet date-time text, read tolerantly
// and written in one fixed form.
//
// Two forms are read, both requiring a zone ("Z" or "+hh:mm" / "-hh:mm", upper-case
// "T" and "Z" only):
//   fractional  2024-05-06T07:08:09.123Z   (1 to 9 fraction digits, kept to the millisecond)
//   plain       2024-05-06T07:08:09Z
// Fields are range-checked (month 1-12, the day within its month with leap years,
// hour 0-23, minute 0-59, second 0-59: a leap second 60 cannot be represented by
// the millisecond clock and is refused). Fraction digits below the millisecond are
// truncated, never rounded. A date that its zone offset moves outside the years
// 0000-9999 is refused, since the fixed form could not write it back.

#include "davivived/core/Instant.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace davivived {

/// Reads a server timestamp. Absent or empty text, text in neither form, text
/// without a zone, or a "." with no digits after it give no date; it never throws.
/// Tries the fractional form, then the plain form, then the fractional form once
/// more after cutting or padding the digit run after the first "." to three digits,
/// so that a fraction of any length reads to the millisecond.
std::optional<Instant> parseServerDate(std::optional<std::string_view> text);

/// Writes a point in time in UTC with exactly three fraction digits and "Z",
/// e.g. 2024-05-06T07:08:09.123Z.
std::string formatServerDateFractional(Instant instant);

/// The two fixed forms on their own, without the fraction normalisation of parseServerDate.
std::optional<Instant> parseServerDateFractionalForm(std::string_view text);
std::optional<Instant> parseServerDatePlainForm(std::string_view text);

}  // namespace davivived
