#pragma once
// What a test that something ends without waiting for a key derivation says when it did wait:
// how long it took against one derivation, both in milliseconds.

#include <chrono>
#include <string>
#include <string_view>

namespace corvanta::testing {

/// "<what> took N ms; one derivation M ms".
inline std::string tookAgainstDerivation(std::string_view what, std::chrono::steady_clock::duration took,
                                         std::chrono::steady_clock::duration derivation) {
    const auto milliseconds = [](std::chrono::steady_clock::duration span) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    };
    return std::string(what) + " took " + milliseconds(took) + " ms; one derivation " + milliseconds(derivation) +
           " ms";
}

}  // namespace corvanta::testing
