#pragma once
// The "--version" every program answers first: before a display, the session bus, the vault
// folder or a caller is looked at, so that a person at a terminal, a package check or a
// script can ask any of the programs, anywhere, without starting it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class VersionOption {
public:
    /// The version the programs were built as: the project's version.
    static std::string_view version() noexcept;

    /// Whether any argument after the program's name is "--version"; a "--" ends the options.
    static bool requested(std::span<const char* const> arguments) noexcept;

    /// "«programName» «version»" and a line end.
    static std::string line(std::string_view programName);

    /// When "--version" is asked for: prints line() on standard output and returns the exit
    /// status (0, or 1 when standard output cannot be written). Otherwise none.
    static std::optional<int> answer(int argc, const char* const* argv, std::string_view programName);
};

}  // namespace platform
