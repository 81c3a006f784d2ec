#pragma once
// The status line under a login's one-time-code secret: a warning when the secret cannot be
// read as a code, a hint when there is none, a confirmation otherwise. It informs only; it
// never stops a save.

#include <QString>

#include <string_view>

namespace corvanta {

enum class SeedStatus {
    unreadable,  // "This secret cannot be read as a code. Check for typos." (orange warning)
    hint,        // "A base32 secret or an otpauth:// link." (plain)
    valid,       // "Valid — a code will appear on this item." (green confirmation)
};

/// First match wins: an unusable seed, then a seed that is empty once trimmed, then valid.
SeedStatus seedStatus(bool hasUnusableTotpSeed, std::string_view totpSeed);

/// The translated text of a status.
QString seedStatusText(SeedStatus status);

}  // namespace corvanta
