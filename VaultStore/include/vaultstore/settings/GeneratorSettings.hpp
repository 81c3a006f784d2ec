#pragma once
// The options every password generator of the application shares: which kind of secret to
// make and how. Built from the stored settings, which may hold anything a user or an older
// version left there, so the values are clamped here once and every generator sees the same.

#include "davivived/auth/PasswordGenerator.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vaultstore {

struct GeneratorSettings {
    enum class Mode { password, passphrase };

    static constexpr std::int64_t kMinLength = 8;
    static constexpr std::int64_t kMaxLength = 64;
    static constexpr std::int64_t kMinWordCount = 3;
    static constexpr std::int64_t kMaxWordCount = 8;

    /// The values that apply while a setting has never been written.
    static constexpr std::string_view kDefaultModeRaw = "password";
    static constexpr std::int64_t kDefaultLength = 20;
    static constexpr bool kDefaultIncludeDigits = true;
    static constexpr bool kDefaultIncludeSymbols = true;
    static constexpr std::int64_t kDefaultWordCount = 4;
    static constexpr bool kDefaultCapitalize = false;
    static constexpr bool kDefaultIncludeWordDigit = false;

    Mode mode = Mode::password;
    /// Already clamped to 8...64.
    std::int64_t length = kDefaultLength;
    /// Already clamped to 3...8.
    std::int64_t wordCount = kDefaultWordCount;
    bool includeDigits = kDefaultIncludeDigits;
    bool includeSymbols = kDefaultIncludeSymbols;
    bool capitalize = kDefaultCapitalize;
    bool includeWordDigit = kDefaultIncludeWordDigit;

    friend bool operator==(const GeneratorSettings&, const GeneratorSettings&) = default;

    /// The modes in display order.
    static constexpr std::array<Mode, 2> allModes() noexcept { return {Mode::password, Mode::passphrase}; }
    /// "password" or "passphrase": the stored text and the identity of a mode in lists.
    static std::string_view rawValue(Mode mode) noexcept;
    /// "Password" or "Passphrase", shown as they stand.
    static std::string_view label(Mode mode) noexcept;
    /// Exactly "passphrase" gives a passphrase; any other text, even the same word spelled with
    /// a capital, gives a password.
    static Mode modeFromStored(std::string_view rawValue) noexcept;

    static std::int64_t clampedLength(std::int64_t stored) noexcept;
    static std::int64_t clampedWordCount(std::int64_t stored) noexcept;

    /// The settings as read from stored values, with the mode rule and the clamps applied.
    static GeneratorSettings fromStored(std::string_view modeRaw, std::int64_t length, std::int64_t wordCount,
                                        bool includeDigits, bool includeSymbols, bool capitalize,
                                        bool includeWordDigit) noexcept;

    davivived::PasswordGenerator::PasswordOptions passwordOptions() const noexcept;
    davivived::PasswordGenerator::PassphraseOptions passphraseOptions() const noexcept;
    /// A fresh password or passphrase for these settings from the system's random source.
    davivived::SecureString generate() const;
    /// The same from the caller's generator, so that tests can fix the draws.
    davivived::SecureString generate(davivived::PasswordGenerator::RandomNumberGenerator& generator) const;
};

}  // namespace vaultstore
