#pragma once
// The server address the login screen accepts: what the user typed, read strictly, so that a
// typo never sends the e-mail and the password hash somewhere unexpected. Nothing is
// rewritten but a missing scheme: the accepted text is passed on as typed (letter case, port
// and path kept, no slash added or removed).

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

/// The server URL for `typed`, or nothing when the text is not acceptable:
/// - white space and line breaks around the text are dropped; an empty rest is refused, and
///   so is a rest with a space inside;
/// - "http:" or "https:" (any letter case) not followed by "//" is refused; any other text
///   without "http://" or "https://" in front gets "https://" in front;
/// - the result must be an RFC 3986 URI with the scheme http or https and a non-empty host
///   without "@", and without user information, query or fragment (even empty ones).
/// Pure: the same text always gives the same result.
std::optional<std::string> normalizedServerURL(std::string_view typed);

}  // namespace corvanta
