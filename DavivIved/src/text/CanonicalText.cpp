#include "davivived/text/CanonicalText.hpp"

#include "davivived/text/Utf8.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace davivived::text {
namespace {

const icu::Normalizer2& nfcNormalizer() {
    // ICU builds the instance once per process and keeps it; it is thread-safe to use.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) throw std::runtime_error("ICU NFC normalizer unavailable");
    return *normalizer;
}

bool isAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::StringPiece piece(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("text too long to normalise");
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

bool isNfc(std::string_view text) {
    if (isAscii(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized = nfcNormalizer().isNormalizedUTF8(piece(text), status);
    return U_SUCCESS(status) && normalized;
}

}  // namespace

std::string nfc(std::string_view text) {
    if (isNfc(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    nfcNormalizer().normalizeUTF8(0, piece(text), sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalisation failed");
    return out;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Two different ASCII texts are never equivalent: NFC leaves ASCII unchanged.
    if (isAscii(a) && isAscii(b)) return false;
    // Bytes that are not UTF-8 are no text: they equal only the same bytes.
    if (!utf8::isValid(a) || !utf8::isValid(b)) return false;
    return nfc(a) == nfc(b);
}

std::size_t canonicalHash(std::string_view text) {
    if (isAscii(text) || !utf8::isValid(text) || isNfc(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(nfc(text));
}

}  // namespace davivived::text
