// Replays saved inputs through one fuzz target's checks without libFuzzer, so that the
// ordinary test run (any compiler, with or without the sanitizers) keeps every seed and every
// kept finding passing. Linked with one *Fuzzer.cpp; fuzz/Replay.cmake registers it with ctest.
//
// Usage: <Target>Replay [file-or-folder...]   (a folder gives all its files, in name order)
// Like libFuzzer, it runs the empty input first. A broken property aborts the process; the
// input that broke it is named on standard error.
#include "Files.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being replayed, for the abort handler; set before each input is run.
const char* currentInput = "(none)";

extern "C" void nameTheInput(int signal) {
    constexpr char prefix[] = "fuzz replay: stopped on input ";
    // Only async-signal-safe calls here; a failed write has nowhere to be reported.
    (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)!::write(STDERR_FILENO, currentInput, std::strlen(currentInput));
    (void)!::write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::vector<std::filesystem::path> inputsOf(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        if (std::filesystem::is_directory(given)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(given)) {
            inputs.push_back(given);
        } else {
            // A corpus that went missing must not pass as an empty one.
            throw std::runtime_error("no such input: " + given.string());
        }
    }
    return inputs;
}

// Each input in a buffer of exactly its size, so that the sanitizers see a read past its end.
void replay(const std::string& content) {
    const auto buffer = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(content.size(), 1));
    std::copy(content.begin(), content.end(), buffer.get());
    (void)LLVMFuzzerTestOneInput(buffer.get(), content.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, nameTheInput);
    std::signal(SIGSEGV, nameTheInput);
    try {
        const auto inputs = inputsOf(argc, argv);
        currentInput = "(the empty input)";
        replay({});
        std::string name;
        for (const auto& input : inputs) {
            name = input.string();
            currentInput = name.c_str();
            replay(corvanta::testing::readFile(input));
        }
        std::printf("replayed %zu inputs and the empty input\n", inputs.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz replay: %s (input %s)\n", error.what(), currentInput);
        return 1;
    }
}
