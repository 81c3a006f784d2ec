// Argon2id master-key derivation against Debian's `argon2` program, the reference
// implementation's own command line, in the same run: each round times our derivation
// (MasterKey::derive, p lanes on p threads) and then the program with the same settings,
// `printf %s PASSWORD | argon2 SALTSALT -id -t T -k KiB -p P -l 32 -r`, and the ratio of the
// medians is judged. The time of an Argon2 derivation does not depend on the salt, so the
// program gets a text salt while ours is the SHA-256 digest of the e-mail.
//
//   Argon2idBench [rounds]   (default 9 rounds a setting)
//
// Before timing, the program's output for one salt is compared with our primitive's for the
// same bytes: both must be the same computation. Exits with status 1 when a ratio is above
// its target or the outputs differ.

#include "crypto/Argon2id.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/MasterKey.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using davivived::KdfConfig;

constexpr const char* kPassword = "correct horse battery staple 42";
constexpr const char* kEmail = "bench.user@example.com";
constexpr const char* kTextSalt = "SALTSALTSALTSALT";

struct Setting {
    std::int64_t passes;
    std::int64_t memoryMiB;
    std::int64_t lanes;
    double maxRatio;
};

/// Runs `argon2` with the settings, the password on its standard input; returns its raw
/// output (hex, one line) and how long it took from start to end.
std::pair<std::string, double> runProgram(const Setting& s) {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
    const std::string passes = std::to_string(s.passes);
    const std::string kib = std::to_string(s.memoryMiB * 1024);
    const std::string lanes = std::to_string(s.lanes);
    std::vector<const char*> argv = {"argon2", kTextSalt,     "-id", "-t", passes.c_str(), "-k",   kib.c_str(),
                                     "-p",     lanes.c_str(), "-l",  "32", "-r",           nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const auto start = Clock::now();
    pid_t child = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): posix_spawnp's historic signature
    const int spawned =
        posix_spawnp(&child, "argon2", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (spawned != 0) throw std::runtime_error("cannot start argon2 (apt-get install argon2)");
    const std::string password = kPassword;
    if (::write(input[1], password.data(), password.size()) != static_cast<ssize_t>(password.size())) {
        throw std::runtime_error("cannot write to argon2");
    }
    ::close(input[1]);
    std::string text;
    std::array<char, 256> buffer{};
    for (ssize_t got = 0; (got = ::read(output[0], buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("argon2 failed");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return {text, seconds};
}

double deriveOurs(const Setting& s) {
    const auto kdf = KdfConfig::argon2(s.passes, s.memoryMiB, s.lanes);
    const auto start = Clock::now();
    const auto key = davivived::MasterKey::deriveWithEmail(kPassword, kEmail, kdf);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (key.data().size() != 32) throw std::runtime_error("no key");
    return seconds;
}

std::string hex(davivived::ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
    return out;
}

bool sameComputation(const Setting& s) {
    std::array<std::uint8_t, 32> ours{};
    const auto status = davivived::crypto::argon2id(
        ours, davivived::asBytes(kPassword), davivived::asBytes(kTextSalt), static_cast<std::uint32_t>(s.passes),
        static_cast<std::uint32_t>(s.memoryMiB * 1024), static_cast<std::uint32_t>(s.lanes));
    return status.code == 0 && hex(ours) == runProgram(s).first;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
        const std::vector<Setting> settings = {{3, 64, 4, 1.1}, {3, 256, 4, 1.1}, {3, 16, 1, 1.1}};
        int missed = 0;
        std::printf("%-24s %10s %12s %8s  %s\n", "Argon2id setting", "ours ms", "argon2 ms", "ratio", "target");
        for (const Setting& s : settings) {
            if (!sameComputation(s)) {
                std::printf("t %lld, m %lld MiB, p %lld: our output differs from argon2's\n",
                            static_cast<long long>(s.passes), static_cast<long long>(s.memoryMiB),
                            static_cast<long long>(s.lanes));
                ++missed;
                continue;
            }
            std::vector<double> ours;
            std::vector<double> theirs;
            for (int round = 0; round < rounds; ++round) {
                ours.push_back(deriveOurs(s));
                theirs.push_back(runProgram(s).second);
            }
            const double ratio = median(ours) / median(theirs);
            const bool met = ratio <= s.maxRatio;
            missed += met ? 0 : 1;
            char label[64];
            std::snprintf(label, sizeof label, "t %lld, m %lld MiB, p %lld", static_cast<long long>(s.passes),
                          static_cast<long long>(s.memoryMiB), static_cast<long long>(s.lanes));
            std::printf("%-24s %10.1f %12.1f %8.3f  <= %.1f: %s\n", label, median(ours) * 1e3, median(theirs) * 1e3,
                        ratio, s.maxRatio, met ? "met" : "MISSED");
        }
        std::printf("%s\n", missed == 0 ? "all targets met" : "a target MISSED");
        return missed == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Argon2idBench: %s\n", error.what());
        return 1;
    }
}
