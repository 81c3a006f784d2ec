#pragma once
// Hexadecimal test data, shared by the tests and the fuzz targets. Header-only and free of
// GoogleTest so that a fuzz target can use it without the test framework.

#include "davivived/core/Bytes.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta::testing {

/// The bytes of a hexadecimal text in either case; spaces, line breaks and colons between
/// digits are skipped so that long vectors can be laid out readably. Anything else, or an
/// odd number of digits, throws: a mistyped vector must not turn into other bytes.
inline davivived::Bytes fromHex(std::string_view hex) {
    const auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("not hexadecimal");
    };
    std::string digits;
    digits.reserve(hex.size());
    for (const char c : hex) {
        if (c != ' ' && c != '\n' && c != ':') digits += c;
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
    davivived::Bytes out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>((nibble(digits[i]) << 4) | nibble(digits[i + 1])));
    }
    return out;
}

/// Lower-case hexadecimal, two digits a byte.
inline std::string toHex(davivived::ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace corvanta::testing
