#pragma once
// Whole-file reading and writing for the tests and the fuzz replay, free of GoogleTest.

#include "davivived/core/Bytes.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvanta::testing {

/// Writes `bytes` as the whole content of `file`; throws when it cannot, so that a test never
/// goes on with a half-written input.
inline void writeFile(const std::filesystem::path& file, davivived::ByteView bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

/// The whole content of `file`, byte for byte; throws when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return std::move(content).str();
}

}  // namespace corvanta::testing
