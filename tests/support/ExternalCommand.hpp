#pragma once
// Running outside reference tools (python3, openssl) from a test: a temporary folder
// for the files they read, and the exit status of a shell command, optionally fed on
// standard input so that test secrets never have to be written to a file.

#include "Files.hpp"

#include "davivived/core/Bytes.hpp"

#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta::testing {

/// A private folder under the system's temporary directory, removed with its content.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanta-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / std::filesystem::path(name); }

private:
    std::filesystem::path path_;
};

/// Quotes one argument for /bin/sh.
inline std::string shellQuote(std::string_view argument) {
    std::string out = "'";
    for (char c : argument) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

/// The exit status of a finished shell command, or -1 when it did not exit normally.
inline int exitStatus(int waitStatus) {
    if (waitStatus == -1 || !WIFEXITED(waitStatus)) return -1;
    return WEXITSTATUS(waitStatus);
}

inline int runCommand(const std::string& command) {
    return exitStatus(std::system(command.c_str()));
}

/// Runs the command with `input` on its standard input and returns its exit status.
inline int runCommandWithInput(const std::string& command, std::string_view input) {
    // A tool that exits before reading all its input must fail the check, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) return -1;
    const std::size_t written = std::fwrite(input.data(), 1, input.size(), pipe);
    const int status = ::pclose(pipe);
    if (written != input.size()) return -1;
    return exitStatus(status);
}

/// What the command printed on its standard output, or nothing when it did not exit with 0.
inline std::optional<std::string> commandOutput(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
    if (exitStatus(::pclose(pipe)) != 0) return std::nullopt;
    return out;
}

}  // namespace corvanta::testing
