/*
 * Handles a version request: answer scans the arguments after the program name and, if "--version"
 * comes before any "--", prints the program name and the build-set version on one line to stdout,
 * returning an exit code.
 */
#include "platform/program/VersionOption.hpp"

#include <cstddef>
#include <cstdio>

#ifndef CORVANTA_VERSION
#error "CORVANTA_VERSION must be set by the build"
#endif

namespace platform {

std::string_view VersionOption::version() noexcept {
    return CORVANTA_VERSION;
}

bool VersionOption::requested(std::span<const char* const> arguments) noexcept {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // A null entry ends the scan like argv's terminator; "--" also stops it, so "prog --
        // --version" is not a request.
        if (arguments[i] == nullptr) break;
        const std::string_view argument = arguments[i];
        if (argument == "--") break;
        if (argument == "--version") return true;
    }
    return false;
}

std::string VersionOption::line(std::string_view programName) {
    std::string text(programName);
    text += ' ';
    text += version();
    text += '\n';
    return text;
}

std::optional<int> VersionOption::answer(int argc, const char* const* argv, std::string_view programName) {
    // With argc 0 or no argv there is nothing to scan, so this is treated as no request.
    if (argc < 1 || argv == nullptr) return std::nullopt;
    if (!requested(std::span<const char* const>(argv, static_cast<std::size_t>(argc)))) return std::nullopt;
    const std::string text = line(programName);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Exit code 0 only when every byte was written and the flush succeeded; a write error or
    // failed flush gives 1.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace platform
