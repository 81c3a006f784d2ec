#include "davivived/text/Base64.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace davivived::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding tables, one per place in a group of four symbols: the three bytes a symbol's six
// bits add to, as they lie in memory when the group's word is stored, and a mark in the
// fourth byte (kInvalid) for a character outside the alphabet ("=" included). The OR of the
// four gives the group's bytes, ready to be stored whole; the OR of a whole text's groups
// tells in one test whether any character was invalid.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

constexpr std::uint32_t inMemoryOrder(std::uint32_t first, std::uint32_t second, std::uint32_t third,
                                      std::uint32_t fourth) {
    if constexpr (std::endian::native == std::endian::little) {
        return first | second << 8 | third << 16 | fourth << 24;
    } else {
        return first << 24 | second << 16 | third << 8 | fourth;
    }
}
constexpr std::uint32_t kInvalid = inMemoryOrder(0, 0, 0, 0xFF);

constexpr std::array<std::uint32_t, 256> makePlace(int place) {
    std::array<std::uint32_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t bits = i << (18 - 6 * place);  // within the group's 24 bits
        table[static_cast<unsigned char>(kAlphabet[i])] =
            inMemoryOrder((bits >> 16) & 0xFF, (bits >> 8) & 0xFF, bits & 0xFF, 0);
    }
    return table;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaces = {makePlace(0), makePlace(1), makePlace(2),
                                                                   makePlace(3)};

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

namespace {

// The number of "=" at the end of text whose length is a multiple of four: at most two.
std::size_t paddingOf(std::string_view text) noexcept {
    const char* const end = text.data() + text.size();
    if (text.empty() || end[-1] != '=') return 0;
    return end[-2] == '=' ? 2 : 1;
}

}  // namespace

std::size_t decodedSize(std::string_view text) noexcept {
    if (text.size() % 4 != 0) return 0;
    // Every symbol carries 6 bits; the bits of an incomplete last byte are dropped.
    return text.size() / 4 * 3 - paddingOf(text);
}

bool decodeInto(std::string_view text, std::uint8_t* out) noexcept {
    if (text.size() % 4 != 0) return false;
    const std::size_t padding = paddingOf(text);
    const std::size_t symbols = text.size() - padding;
    // Plain pointers: the bulk of a cache file is decoded here (see encodeWith).
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint32_t* const a = kPlaces[0].data();
    const std::uint32_t* const b = kPlaces[1].data();
    const std::uint32_t* const c = kPlaces[2].data();
    const std::uint32_t* const d = kPlaces[3].data();
    std::uint8_t* target = out;
    std::uint32_t seen = 0;  // the OR of every group: kInvalid bits when a character was not base64
    // Whole groups without a test each: the bytes of a group with an invalid character are
    // written like any other and the whole text refused at the end. Every group but the
    // last is stored as a whole word, its fourth byte overwritten by the next group.
    const auto group = [&](const unsigned char* at) {
        const std::uint32_t n = a[at[0]] | b[at[1]] | c[at[2]] | d[at[3]];
        seen |= n;
        return n;
    };
    std::size_t groups = symbols / 4;
    for (; groups > 1; --groups, source += 4, target += 3) {
        const std::uint32_t n = group(source);
        std::memcpy(target, &n, 4);
    }
    if (groups == 1) {
        const std::uint32_t n = group(source);
        std::memcpy(target, &n, 3);
        source += 4;
        target += 3;
    }
    // A padded last group: two or three symbols ("=" elsewhere is invalid above).
    if (padding != 0) {
        const std::uint32_t n = a[source[0]] | b[source[1]] | (padding == 1 ? c[source[2]] : 0);
        seen |= n;
        std::memcpy(target, &n, 3 - padding);
    }
    return (seen & kInvalid) == 0;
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
