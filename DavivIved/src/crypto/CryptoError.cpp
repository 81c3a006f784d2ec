/*
 * Builds CryptoError values through named factories, each passing a case, two integers and a text
 * to one constructor, which formats a description with describe() and nameOf().
 * unsupportedKdfSetting also records whether a value was given and the allowed range, then
 * replaces the description with one that shows that range. userSentence turns four of the cases
 * into a sentence for the user from the same stored fields, and gives nullopt for the rest.
 */
#include "davivived/crypto/CryptoError.hpp"

#include <fmt/format.h>

#include <utility>

namespace davivived {

namespace {

// The switch has no default, so the trailing return covers a value outside the enumerators, such
// as an integer cast to Case; every listed case returns its own identifier.
std::string_view nameOf(CryptoError::Case c) noexcept {
    using C = CryptoError::Case;
    switch (c) {
        case C::kdfFailed:
            return "kdfFailed";
        case C::aesFailed:
            return "aesFailed";
        case C::invalidKeyLength:
            return "invalidKeyLength";
        case C::invalidEncString:
            return "invalidEncString";
        case C::unsupportedEncType:
            return "unsupportedEncType";
        case C::unsupportedKdf:
            return "unsupportedKdf";
        case C::keyGenerationFailed:
            return "keyGenerationFailed";
        case C::macMismatch:
            return "macMismatch";
        case C::invalidUtf8Plaintext:
            return "invalidUtf8Plaintext";
        case C::unsupportedKdfSetting:
            return "unsupportedKdfSetting";
        case C::kdfOutOfMemory:
            return "kdfOutOfMemory";
        case C::kdfNotStarted:
            return "kdfNotStarted";
        case C::newerAccountFormat:
            return "newerAccountFormat";
    }
    return "cryptoError";
}

// Each case shows only the fields its factory fills. For example, invalidKeyLength(32, 16) gives
// "invalidKeyLength(expected: 32, actual: 16)". Cases that break out of the switch get just their
// bare name.
std::string describe(CryptoError::Case c, std::int64_t first, std::int64_t second, const std::string& text) {
    using C = CryptoError::Case;
    const std::string_view name = nameOf(c);
    switch (c) {
        case C::kdfFailed:
        case C::aesFailed:
            return fmt::format("{}(status: {})", name, first);
        case C::invalidKeyLength:
            return fmt::format("{}(expected: {}, actual: {})", name, first, second);
        case C::invalidEncString:
            return fmt::format("{}(reason: \"{}\")", name, text);
        case C::unsupportedEncType:
        case C::unsupportedKdf:
        case C::kdfOutOfMemory:
            return fmt::format("{}({})", name, first);
        case C::unsupportedKdfSetting:
            // Completed by unsupportedKdfSetting, which knows the range.
            break;
        case C::keyGenerationFailed:
        case C::newerAccountFormat:
            return fmt::format("{}(\"{}\")", name, text);
        case C::macMismatch:
        case C::invalidUtf8Plaintext:
        case C::kdfNotStarted:
            break;
    }
    return std::string(name);
}

}  // namespace

std::string_view CryptoError::caseName() const noexcept {
    return nameOf(case_);
}

// The description is built once here from the stored values, so later reads of it do no
// formatting.
CryptoError::CryptoError(Case c, std::int64_t first, std::int64_t second, std::string text)
    : case_(c),
      first_(first),
      second_(second),
      text_(std::move(text)),
      description_(describe(c, first, second, text_)) {}

CryptoError CryptoError::kdfFailed(std::int64_t status) {
    return {Case::kdfFailed, status, 0, {}};
}
CryptoError CryptoError::aesFailed(std::int64_t status) {
    return {Case::aesFailed, status, 0, {}};
}
CryptoError CryptoError::invalidKeyLength(std::int64_t expected, std::int64_t actual) {
    return {Case::invalidKeyLength, expected, actual, {}};
}
CryptoError CryptoError::invalidEncString(std::string reason) {
    return {Case::invalidEncString, 0, 0, std::move(reason)};
}
CryptoError CryptoError::unsupportedEncType(std::int64_t type) {
    return {Case::unsupportedEncType, type, 0, {}};
}
CryptoError CryptoError::unsupportedKdf(std::int64_t algorithm) {
    return {Case::unsupportedKdf, algorithm, 0, {}};
}
CryptoError CryptoError::keyGenerationFailed(std::string detail) {
    return {Case::keyGenerationFailed, 0, 0, std::move(detail)};
}
CryptoError CryptoError::macMismatch() {
    return {Case::macMismatch, 0, 0, {}};
}
CryptoError CryptoError::invalidUtf8Plaintext() {
    return {Case::invalidUtf8Plaintext, 0, 0, {}};
}
// A missing value is stored as 0 in first_, with given_ false, so userSentence can tell "not
// given" apart from a real 0. The description set by the constructor is only the bare name, so it
// is replaced here. For example, ("memory", 8, 16, 1024) gives "unsupportedKdfSetting(memory: 8,
// range: 16...1024)".
CryptoError CryptoError::unsupportedKdfSetting(std::string setting, std::optional<std::int64_t> value,
                                               std::int64_t minimum, std::int64_t maximum) {
    CryptoError error(Case::unsupportedKdfSetting, value.value_or(0), 0, std::move(setting));
    error.given_ = value.has_value();
    error.minimum_ = minimum;
    error.maximum_ = maximum;
    error.description_ =
        value ? fmt::format("unsupportedKdfSetting({}: {}, range: {}...{})", error.text_, *value, minimum, maximum)
              : fmt::format("unsupportedKdfSetting({}: missing, range: {}...{})", error.text_, minimum, maximum);
    return error;
}
CryptoError CryptoError::kdfOutOfMemory(std::int64_t mebibytes) {
    return {Case::kdfOutOfMemory, mebibytes, 0, {}};
}

CryptoError CryptoError::kdfNotStarted() {
    return {Case::kdfNotStarted, 0, 0, {}};
}

CryptoError CryptoError::newerAccountFormat(std::string sign) {
    return {Case::newerAccountFormat, 0, 0, std::move(sign)};
}

// Only these four cases have a user sentence. For example, unsupportedKdfSetting("memory", 8, 16,
// 1024) reads "...supported here: memory 8 MiB (16 to 1024)."
std::optional<std::string> CryptoError::userSentence() const {
    switch (case_) {
        case Case::unsupportedKdfSetting: {
            constexpr std::string_view lead = "This account's key settings are not supported here: ";
            if (!given_) return fmt::format("{}{} not given.", lead, text_);
            // Memory is counted in MiB; the other settings are plain counts.
            const std::string_view unit = text_ == "memory" ? " MiB" : "";
            return fmt::format("{}{} {}{} ({} to {}).", lead, text_, first_, unit, minimum_, maximum_);
        }
        case Case::kdfOutOfMemory:
            return fmt::format("Not enough memory to open this account ({} MiB).", first_);
        case Case::kdfNotStarted:
            return "Corvanta could not start the work to open this account. Close other programs and try again.";
        case Case::newerAccountFormat:
            return "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed.";
        default:
            return std::nullopt;
    }
}

}  // namespace davivived
