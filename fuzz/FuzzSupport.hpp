#pragma once
// Shared helpers of the fuzz targets: a property check that stops the run with a
// message (libFuzzer keeps the input that broke it), and the fixed key under which
// the targets decrypt, the one the test vectors in tests/data/crypto-vectors.json
// were made with, so that the seed corpus holds strings that really decrypt.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) noexcept {
    return {reinterpret_cast<const char*>(data), size};
}

inline davivived::Bytes fromHex(std::string_view hex) {
    const auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        return static_cast<std::uint8_t>(c - 'a' + 10);
    };
    davivived::Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>((nibble(hex[i]) << 4) | nibble(hex[i + 1])));
    }
    return out;
}

/// The "symmetricKey" of tests/data/crypto-vectors.json.
inline const davivived::SymmetricCryptoKey& fixedKey() {
    static const davivived::SymmetricCryptoKey key = davivived::SymmetricCryptoKey::fromData(fromHex(
        "030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dce3eaf1f8ff060d141b222930373e454c535a61686f767d"
        "848b9299a0a7aeb5bc"));
    return key;
}

inline bool isUtf8(std::string_view text) noexcept {
    return davivived::utf8::isValid(text);
}

}  // namespace fuzzsupport
