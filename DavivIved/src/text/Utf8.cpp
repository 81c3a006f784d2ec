/*
 * Decodes, checks and encodes UTF-8 text. next is the one decoder: decode calls it for every code
 * point and isValid for each non-ASCII one. Both share an offset with it that it advances only
 * past a well-formed sequence. append is its inverse for a single code point.
 */
#include "davivived/text/Utf8.hpp"

#include <cstdint>
#include <cstring>

namespace davivived::utf8 {

// Reads one code point at offset and moves offset past it. At end of input, a bad lead, a
// truncated or broken sequence, an overlong form, a surrogate or a value above 0x10FFFF, it
// returns nullopt and leaves offset unmoved.
std::optional<char32_t> next(std::string_view bytes, std::size_t& offset) noexcept {
    const std::size_t size = bytes.size();
    if (offset >= size) return std::nullopt;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(offset);
    if (lead < 0x80) {
        ++offset;
        return char32_t{lead};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Lead bytes C0, C1 and F5 to FF fall to the else branch, since no shortest-form code point up
    // to 0x10FFFF starts with them.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (size - offset < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = at(offset + i);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts at 0x03, then (0x03 << 6) | 0x29
        // gives 0xE9.
        value = (value << 6) | (c & 0x3Fu);
    }
    // The minimum rejects overlong forms: E0 80 80 builds 0, which is below 0x800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    offset += length;
    return value;
}

bool isValid(std::string_view bytes) noexcept {
    const std::size_t size = bytes.size();
    std::size_t offset = 0;
    while (offset < size) {
        // ASCII runs are by far the most common; skip them eight bytes at a time, without
        // decoding, while no byte of the eight has its high bit set.
        if (size - offset >= 8) {
            std::uint64_t block = 0;
            std::memcpy(&block, bytes.data() + offset, sizeof block);
            if ((block & 0x8080808080808080ULL) == 0) {
                offset += 8;
                continue;
            }
        }
        // A lone ASCII byte is stepped over here, so next is called only for multi-byte sequences.
        if (static_cast<unsigned char>(bytes[offset]) < 0x80) {
            ++offset;
            continue;
        }
        if (!next(bytes, offset)) return false;
    }
    return true;
}

std::optional<std::u32string> decode(std::string_view bytes) {
    std::u32string out;
    // There are never more code points than bytes, so one reservation suffices.
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto cp = next(bytes, offset);
        if (!cp) return std::nullopt;
        out.push_back(*cp);
    }
    return out;
}

void append(std::string& out, char32_t codePoint) {
    // The lead byte carries the top bits and each following byte six bits under 0x80: 0xE9 becomes
    // C3 A9.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace davivived::utf8
