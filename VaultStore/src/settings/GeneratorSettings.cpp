/*
 * Holds the password generator's preferences and turns them into a generated secret. `fromStored`
 * rebuilds the settings from raw stored values: it maps the mode string and clamps the counts, so
 * damaged or out-of-range storage still yields usable settings. `generate` then picks password or
 * passphrase options from the mode and calls `PasswordGenerator`. The `rawValue` and
 * `modeFromStored` functions round-trip the mode.
 */
#include "vaultstore/settings/GeneratorSettings.hpp"

#include <algorithm>

namespace vaultstore {

std::string_view GeneratorSettings::rawValue(Mode mode) noexcept {
    return mode == Mode::passphrase ? "passphrase" : "password";
}

std::string_view GeneratorSettings::label(Mode mode) noexcept {
    return mode == Mode::passphrase ? "Passphrase" : "Password";
}

// Any value other than "passphrase", including an empty or unknown one, falls back to password
// mode.
GeneratorSettings::Mode GeneratorSettings::modeFromStored(std::string_view rawValue) noexcept {
    return rawValue == "passphrase" ? Mode::passphrase : Mode::password;
}

// A stored length below `kMinLength` becomes `kMinLength`, and one above `kMaxLength` becomes
// `kMaxLength`; values in between are kept.
std::int64_t GeneratorSettings::clampedLength(std::int64_t stored) noexcept {
    return std::clamp(stored, kMinLength, kMaxLength);
}

std::int64_t GeneratorSettings::clampedWordCount(std::int64_t stored) noexcept {
    return std::clamp(stored, kMinWordCount, kMaxWordCount);
}

// Each field passes through its mapping or clamp, so the result is valid whatever was stored.
GeneratorSettings GeneratorSettings::fromStored(std::string_view modeRaw, std::int64_t length, std::int64_t wordCount,
                                                bool includeDigits, bool includeSymbols, bool capitalize,
                                                bool includeWordDigit) noexcept {
    GeneratorSettings settings;
    settings.mode = modeFromStored(modeRaw);
    settings.length = clampedLength(length);
    settings.wordCount = clampedWordCount(wordCount);
    settings.includeDigits = includeDigits;
    settings.includeSymbols = includeSymbols;
    settings.capitalize = capitalize;
    settings.includeWordDigit = includeWordDigit;
    return settings;
}

// Only the password fields go out; word settings are ignored in this mode.
davivived::PasswordGenerator::PasswordOptions GeneratorSettings::passwordOptions() const noexcept {
    return {.length = length, .includeDigits = includeDigits, .includeSymbols = includeSymbols};
}

davivived::PasswordGenerator::PassphraseOptions GeneratorSettings::passphraseOptions() const noexcept {
    return {.wordCount = wordCount, .capitalize = capitalize, .includeDigit = includeWordDigit};
}

davivived::SecureString GeneratorSettings::generate() const {
    if (mode == Mode::passphrase) return davivived::PasswordGenerator::passphrase(passphraseOptions());
    return davivived::PasswordGenerator::password(passwordOptions());
}

// Makes the same mode choice as the overload above, but draws randomness from the caller's
// generator.
davivived::SecureString GeneratorSettings::generate(
    davivived::PasswordGenerator::RandomNumberGenerator& generator) const {
    if (mode == Mode::passphrase) return davivived::PasswordGenerator::passphrase(passphraseOptions(), generator);
    return davivived::PasswordGenerator::password(passwordOptions(), generator);
}

}  // namespace vaultstore
