#include "davivived/crypto/CryptoError.hpp"

#include <fmt/format.h>

#include <utility>

namespace davivived {

namespace {
std::string describe(CryptoError::Case c, std::int64_t first, std::int64_t second, const std::string& text) {
    using C = CryptoError::Case;
    switch (c) {
        case C::kdfFailed:
            return fmt::format("kdfFailed(status: {})", first);
        case C::aesFailed:
            return fmt::format("aesFailed(status: {})", first);
        case C::invalidKeyLength:
            return fmt::format("invalidKeyLength(expected: {}, actual: {})", first, second);
        case C::invalidEncString:
            return fmt::format("invalidEncString(reason: \"{}\")", text);
        case C::unsupportedEncType:
            return fmt::format("unsupportedEncType({})", first);
        case C::unsupportedKdf:
            return fmt::format("unsupportedKdf({})", first);
        case C::keyGenerationFailed:
            return fmt::format("keyGenerationFailed(\"{}\")", text);
        case C::macMismatch:
            return "macMismatch";
        case C::invalidUtf8Plaintext:
            return "invalidUtf8Plaintext";
    }
    return "CryptoError";
}
}  // namespace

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

}  // namespace davivived
