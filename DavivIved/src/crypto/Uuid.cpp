/*
 * Generates, parses and prints 16-byte UUIDs in the 36-character hyphenated form. Hex digits of
 * either case are accepted on input, and the caller picks the case on output.
 */
#include "davivived/crypto/Uuid.hpp"

#include "crypto/CryptoPrimitives.hpp"

#include <algorithm>

namespace davivived {
namespace {

// These are the string offsets of the four hyphens in the 8-4-4-4-12 form; format instead inserts
// hyphens before bytes 4, 6, 8 and 10, which land at the same offsets.
constexpr bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const Uuid& uuid, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[uuid.bytes[i] >> 4];
        out += digits[uuid.bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

Uuid Uuid::random() {
    Uuid uuid;
    const Bytes raw = crypto::randomBytes(16);
    std::copy(raw.begin(), raw.end(), uuid.bytes.begin());
    // Sets the version nibble to 4 and the top variant bits to 10, as a random UUID requires; the
    // remaining 122 bits stay random.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // A length of exactly 36 keeps text[i + 1] in range, because the last hex pair starts at 34.
    // Parsing accepts any version and variant bits.
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::uppercaseString() const {
    return format(*this, "0123456789ABCDEF");
}
std::string Uuid::lowercaseString() const {
    return format(*this, "0123456789abcdef");
}

}  // namespace davivived
