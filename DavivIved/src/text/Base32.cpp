/*
 * Decodes a Base32 secret into SecureBytes. The text is upper-cased first, and the temporary copy
 * of that text is wiped with secureWipe before decoding. Each symbol's five bits are then shifted
 * into an accumulator, and a byte is emitted whenever eight or more bits are pending. The
 * accumulator is wiped on both the failing path and the successful one.
 */
#include "text/Base32.hpp"

#include "davivived/text/UnicodeText.hpp"

#include <cstdint>

namespace davivived {

std::optional<SecureBytes> base32Decode(std::string_view text) {
    // Full Unicode upper-casing first, so that lower-case secrets decode too.
    SecureString upper;
    {
        std::string mapped = text::uppercased(text);
        upper.assign(mapped.begin(), mapped.end());
        secureWipe(mapped.data(), mapped.size());
    }
    SecureBytes out;
    out.reserve(upper.size() * 5 / 8 + 1);
    std::uint32_t accumulator = 0;
    unsigned pending = 0;
    for (const char c : upper) {
        if (c == '=' || c == ' ' || c == '-') continue;
        std::uint32_t value = 0;
        if (c >= 'A' && c <= 'Z') {
            value = static_cast<std::uint32_t>(c - 'A');
        } else if (c >= '2' && c <= '7') {
            value = static_cast<std::uint32_t>(c - '2' + 26);
        } else {
            secureWipe(&accumulator, sizeof accumulator);
            return std::nullopt;
        }
        // Only the low `pending` bits matter. Example: "MY" gives 12, then (12 << 5) | 24 = 408
        // with 10 pending, so the byte is 408 >> 2 = 102, leaving 2 bits.
        accumulator = (accumulator << 5) | value;
        pending += 5;
        if (pending >= 8) {
            out.push_back(static_cast<std::uint8_t>((accumulator >> (pending - 8)) & 0xFFu));
            pending -= 8;
        }
    }
    secureWipe(&accumulator, sizeof accumulator);
    // A single symbol, or text made only of skipped characters, yields fewer than eight bits.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace davivived
