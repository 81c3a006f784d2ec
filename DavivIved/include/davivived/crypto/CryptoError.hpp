#pragma once
// The one error type of the library's cryptography. It carries the failure and
// its context, never a key, a password or a plaintext.

#include "davivived/core/Error.hpp"

#include <cstdint>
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

    Case kind() const noexcept { return case_; }
    /// The status of kdfFailed/aesFailed, the type of unsupportedEncType, the
    /// algorithm of unsupportedKdf, the expected length of invalidKeyLength.
    std::int64_t value() const noexcept { return first_; }
    std::int64_t status() const noexcept { return first_; }
    std::int64_t expected() const noexcept { return first_; }
    std::int64_t actual() const noexcept { return second_; }
    /// The reason of invalidEncString or the detail of keyGenerationFailed.
    const std::string& reason() const noexcept { return text_; }

    /// A developer-facing description such as "invalidKeyLength(expected: 32, actual: 16)".
    const char* what() const noexcept override { return description_.c_str(); }

    std::string_view domain() const noexcept override { return "crypto"; }
    std::string_view caseName() const noexcept override;

    friend bool operator==(const CryptoError& a, const CryptoError& b) noexcept {
        return a.case_ == b.case_ && a.first_ == b.first_ && a.second_ == b.second_ && a.text_ == b.text_;
    }

private:
    CryptoError(Case c, std::int64_t first, std::int64_t second, std::string text);

    Case case_;
    std::int64_t first_ = 0;
    std::int64_t second_ = 0;
    std::string text_;
    std::string description_;
};

}  // namespace davivived
