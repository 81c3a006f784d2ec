/*
 * Skips the program path and accepts if any later non-null argument starts with the origin. With
 * fewer than two arguments, no origin was passed.
 */
#include "runtime/CallerCheck.hpp"

namespace krvhost {

bool CallerCheck::accepts(std::span<const char* const> arguments, std::string_view allowedOrigin) {
    if (arguments.size() < 2) return false;
    for (const char* argument : arguments.subspan(1)) {
        if (argument != nullptr && std::string_view(argument).starts_with(allowedOrigin)) return true;
    }
    return false;
}

}  // namespace krvhost
