#pragma once
// The one error type of the library's cryptography. It carries the failure and
// its context, never a key, a password or a plaintext.

#include "davivived/core/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace davivived {

class CryptoError : public Error {
public:
    enum class Case {
        kdfFailed,
        aesFailed,
        invalidKeyLength,
        invalidEncString,
        unsupportedEncType,
        unsupportedKdf,
        keyGenerationFailed,
        macMismatch,
        invalidUtf8Plaintext,
        unsupportedKdfSetting,
        kdfOutOfMemory,
        kdfNotStarted,
        newerAccountFormat,
    };

    static CryptoError kdfFailed(std::int64_t status);
    static CryptoError aesFailed(std::int64_t status);
    static CryptoError invalidKeyLength(std::int64_t expected, std::int64_t actual);
    static CryptoError invalidEncString(std::string reason);
    static CryptoError unsupportedEncType(std::int64_t type);
    static CryptoError unsupportedKdf(std::int64_t algorithm);
    static CryptoError keyGenerationFailed(std::string detail);
    static CryptoError macMismatch();
    static CryptoError invalidUtf8Plaintext();
    /// A key-derivation setting (its name, e.g. "memory") outside the range this program
    /// derives with, or not given at all (value nothing).
    static CryptoError unsupportedKdfSetting(std::string setting, std::optional<std::int64_t> value,
                                             std::int64_t minimum, std::int64_t maximum);
    /// The derivation could not have the memory it needs, in MiB.
    static CryptoError kdfOutOfMemory(std::int64_t mebibytes);
    /// The derivation could not start the threads it runs on (a thread limit, or no memory
    /// for a thread's stack).
    static CryptoError kdfNotStarted();
    /// The account keeps its keys or items in a newer format whose encryption this program
    /// does not know; `sign` names what showed it (e.g. "profile privateKey of type 7").
    static CryptoError newerAccountFormat(std::string sign);

    Case kind() const noexcept { return case_; }
    /// The status of kdfFailed/aesFailed, the type of unsupportedEncType, the
    /// algorithm of unsupportedKdf, the expected length of invalidKeyLength.
    std::int64_t value() const noexcept { return first_; }
    std::int64_t status() const noexcept { return first_; }
    std::int64_t expected() const noexcept { return first_; }
    std::int64_t actual() const noexcept { return second_; }
    /// The reason of invalidEncString, the detail of keyGenerationFailed or the sign of
    /// newerAccountFormat.
    const std::string& reason() const noexcept { return text_; }
    /// unsupportedKdfSetting: the setting's name (also reason()), whether it was given
    /// (its value is value()), and the accepted range.
    const std::string& setting() const noexcept { return text_; }
    bool isGiven() const noexcept { return given_; }
    std::int64_t minimum() const noexcept { return minimum_; }
    std::int64_t maximum() const noexcept { return maximum_; }

    /// The sentence a person reads for the failures that come from the account's settings or
    /// the machine rather than from the password or the data: unsupportedKdfSetting ("This
    /// account's key settings are not supported here: memory 4096 MiB (15 to 1024).") and
    /// kdfOutOfMemory ("Not enough memory to open this account (64 MiB).") and kdfNotStarted
    /// ("Corvanta could not start the work to open this account. Close other programs and try
    /// again.") and newerAccountFormat ("This account uses a newer encryption format that
    /// Corvanta cannot open yet. Nothing was changed."). Nothing for the other cases, whose
    /// words each caller chooses.
    std::optional<std::string> userSentence() const;

    /// A developer-facing description such as "invalidKeyLength(expected: 32, actual: 16)".
    const char* what() const noexcept override { return description_.c_str(); }

    std::string_view domain() const noexcept override { return "crypto"; }
    std::string_view caseName() const noexcept override;

    friend bool operator==(const CryptoError& a, const CryptoError& b) noexcept {
        return a.case_ == b.case_ && a.first_ == b.first_ && a.second_ == b.second_ && a.text_ == b.text_ &&
               a.given_ == b.given_ && a.minimum_ == b.minimum_ && a.maximum_ == b.maximum_;
    }

private:
    CryptoError(Case c, std::int64_t first, std::int64_t second, std::string text);

    Case case_;
    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
    std::string text_;
    bool given_ = true;
    std::int64_t minimum_ = 0;
    std::int64_t maximum_ = 0;
    std::string description_;
};

}  // namespace davivived
