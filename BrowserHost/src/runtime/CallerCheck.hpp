#pragma once
// Who may start the host: the browser passes the calling extension's origin as an argument,
// and only the product's own extension is answered.

#include <span>
#include <string_view>

namespace krvhost {

class CallerCheck {
public:
    /// The refusal, written to standard error in one write.
    static constexpr std::string_view refusal = "krv-host: unknown caller\n";

    /// True when some argument after the program path begins with `allowedOrigin` (exact,
    /// case-sensitive prefix; text may follow the origin's final "/").
    static bool accepts(std::span<const char* const> arguments, std::string_view allowedOrigin);
};

}  // namespace krvhost
