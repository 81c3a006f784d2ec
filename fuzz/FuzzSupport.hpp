#pragma once
// Shared helpers of the fuzz targets: a property check that stops the run with a
// message (libFuzzer keeps the input that broke it; the replay in ctest names the file).
// The keys the targets decrypt under, and the helpers the tests use too, live in
// tests/support (FixedKeys.hpp, Hex.hpp, JsonComparison.hpp).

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

inline bool isUtf8(std::string_view text) noexcept {
    return davivived::utf8::isValid(text);
}

}  // namespace fuzzsupport
