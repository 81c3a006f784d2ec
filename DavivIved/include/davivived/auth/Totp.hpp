#pragma once
// Time-based one-time codes (RFC 6238 over the dynamic truncation of RFC 4226),
// configured from a login's seed: a bare Base32 secret or an "otpauth://" link.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace davivived {

class Totp final {
public:
    Totp() = delete;

    /// The HMAC hash of the codes.
    enum class Algorithm { sha1, sha256, sha512 };

    /// "sha1", "sha256" or "sha512".
    static std::string_view rawValue(Algorithm algorithm) noexcept;
    /// The algorithm whose raw value is exactly `rawValue` (case-sensitive), or nothing.
    static std::optional<Algorithm> algorithm(std::string_view rawValue) noexcept;

    /// An immutable code configuration. The constructor keeps 1 <= digits <= 9 and
    /// period >= 1: digits are clamped, and a period below 1 becomes 30.
    class Config {
    public:
        Config(ByteView secret, std::int64_t digits, std::int64_t period, Algorithm algorithm);

        /// The shared HMAC key.
        const SecureBytes& secret() const noexcept { return secret_; }
        std::int64_t digits() const noexcept { return digits_; }
        std::int64_t period() const noexcept { return period_; }
        Totp::Algorithm algorithm() const noexcept { return algorithm_; }

        friend bool operator==(const Config& a, const Config& b) noexcept {
            return a.secret_ == b.secret_ && a.digits_ == b.digits_ && a.period_ == b.period_ &&
                   a.algorithm_ == b.algorithm_;
        }
        /// Covers the same four fields as equality.
        std::size_t hashValue() const noexcept;

    private:
        SecureBytes secret_;
        std::int64_t digits_;
        std::int64_t period_;
        Totp::Algorithm algorithm_;
    };

    /// Reads a seed text; any problem gives nothing. Never throws for bad input.
    static std::optional<Config> config(std::string_view from);

    /// The code at a moment: exactly digits() decimal digits. Moments before 1970 use counter 0.
    static std::string code(const Config& config, Instant at);

    /// Whole seconds left in the current time step: 1...period for moments from 1970 on,
    /// more than the period before 1970 (saturating at the largest 64-bit value).
    static std::int64_t secondsRemaining(const Config& config, Instant at) noexcept;
};

}  // namespace davivived

template <>
struct std::hash<davivived::Totp::Config> {
    std::size_t operator()(const davivived::Totp::Config& config) const noexcept { return config.hashValue(); }
};
