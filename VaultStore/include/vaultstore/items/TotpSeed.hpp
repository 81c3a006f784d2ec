#pragma once
// A scanned one-time-code seed: a bare Base32 secret or an "otpauth://totp/..." link,
// checked to give one-time codes, with the issuer and account name a link carries.
//
// A link's label ("Issuer:account", percent-decoded, slashes around it removed) is split
// at its first colon that separates two non-empty pieces; each piece is trimmed of white
// space. The issuer is the "issuer" query item when it has content, else the first of two
// label pieces; the account is the label's last piece. Counter-based ("hotp") links are
// refused: codes here are time-based.

#include "davivived/core/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

struct TotpSeed {
    /// The seed text trimmed of white space and line breaks at both ends: what a form stores.
    davivived::SecureString raw;
    /// Never empty when present.
    std::optional<std::string> issuer;
    /// Never empty when present.
    std::optional<std::string> account;

    /// The seed in `text`, or nothing when it gives no one-time codes, is a link that does
    /// not read as an address, or is a link of another type than "totp". Never throws,
    /// whatever the bytes.
    static std::optional<TotpSeed> parse(std::string_view text) noexcept;

    friend bool operator==(const TotpSeed&, const TotpSeed&) = default;
};

}  // namespace vaultstore
