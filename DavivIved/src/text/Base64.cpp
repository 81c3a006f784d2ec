#include "davivived/text/Base64.hpp"

#include <array>

namespace davivived::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeReverse() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kReverse = makeReverse();

constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Written through plain pointers into text sized once: the bulk of a cache file (tens of
// megabytes) is encoded here, and checked accessors and appends cost several times the work.
template <typename Text>
Text encodeWith(ByteView bytes, bool urlSafe, bool pad) {
    const char* const alphabet = urlSafe ? kUrlAlphabet : kAlphabet;
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() - whole * 3;
    const std::size_t size = whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1);
    Text out(size, '\0');
    char* target = out.data();
    const std::uint8_t* source = bytes.data();
    for (std::size_t n = 0; n < whole; ++n, source += 3, target += 4) {
        const unsigned v = (unsigned{source[0]} << 16) | (unsigned{source[1]} << 8) | source[2];
        target[0] = alphabet[v >> 18];
        target[1] = alphabet[(v >> 12) & 0x3F];
        target[2] = alphabet[(v >> 6) & 0x3F];
        target[3] = alphabet[v & 0x3F];
    }
    if (rest != 0) {
        const unsigned v = (unsigned{source[0]} << 16) | (rest == 2 ? unsigned{source[1]} << 8 : 0U);
        target[0] = alphabet[v >> 18];
        target[1] = alphabet[(v >> 12) & 0x3F];
        if (rest == 2) target[2] = alphabet[(v >> 6) & 0x3F];
        if (pad) {
            if (rest == 1) target[2] = '=';
            target[3] = '=';
        }
    }
    return out;
}

}  // namespace

std::string encode(ByteView bytes) {
    return encodeWith<std::string>(bytes, false, true);
}
SecureString encodeSecret(ByteView bytes) {
    return encodeWith<SecureString>(bytes, false, true);
}
std::string encodeUrl(ByteView bytes) {
    return encodeWith<std::string>(bytes, true, false);
}
SecureString encodeUrlSecret(ByteView bytes) {
    return encodeWith<SecureString>(bytes, true, false);
}

std::size_t decodedSize(std::string_view text) noexcept {
    if (text.size() % 4 != 0) return 0;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    const std::size_t symbols = text.size() - padding;
    // Every symbol carries 6 bits; the bits of an incomplete last byte are dropped.
    return symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
}

bool decodeInto(std::string_view text, std::uint8_t* out) noexcept {
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    const std::size_t symbols = text.size() - padding;
    // Plain pointers: the bulk of a cache file is decoded here (see encodeWith).
    const auto* const source = reinterpret_cast<const unsigned char*>(text.data());
    const std::int8_t* const reverse = kReverse.data();
    const auto value = [source, reverse](std::size_t i) -> std::int32_t { return reverse[source[i]]; };
    std::uint8_t* target = out;
    std::size_t i = 0;
    // Four symbols at a time: a negative value marks a character outside the alphabet
    // ("=" included), and one test of the OR of the four catches any of them.
    for (; i + 4 <= symbols; i += 4, target += 3) {
        const std::int32_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        if ((a | b | c | d) < 0) return false;
        const auto n = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
        target[0] = static_cast<std::uint8_t>(n >> 16);
        target[1] = static_cast<std::uint8_t>(n >> 8);
        target[2] = static_cast<std::uint8_t>(n);
    }
    const std::size_t rest = symbols - i;  // 0, 2 or 3: padding is at most two symbols
    if (rest >= 2) {
        const std::int32_t a = value(i), b = value(i + 1), c = rest == 3 ? value(i + 2) : 0;
        if ((a | b | c) < 0) return false;
        const auto n = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6));
        target[0] = static_cast<std::uint8_t>(n >> 16);
        if (rest == 3) target[1] = static_cast<std::uint8_t>(n >> 8);
    }
    return true;
}

namespace {

template <typename Out>
std::optional<Out> decodeAs(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Out out(decodedSize(text));
    if (!decodeInto(text, out.data())) return std::nullopt;
    return out;
}

// The standard form is made in the memory of the kind the bytes go to.
template <typename Text, typename Out>
std::optional<Out> decodeUrlAs(std::string_view text) {
    Text standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    standard.append((4 - standard.size() % 4) % 4, '=');
    return decodeAs<Out>(standard);
}

}  // namespace

std::optional<Bytes> decode(std::string_view text) {
    return decodeAs<Bytes>(text);
}

std::optional<Bytes> decodeUrl(std::string_view text) {
    return decodeUrlAs<std::string, Bytes>(text);
}

std::optional<SecureBytes> decodeUrlSecret(std::string_view text) {
    return decodeUrlAs<SecureString, SecureBytes>(text);
}

}  // namespace davivived::base64
