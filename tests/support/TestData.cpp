#include "TestData.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvanta::testing {

std::filesystem::path dataPath(std::string_view relative) {
    return std::filesystem::path(CORVANTA_TEST_DATA_DIR) / std::filesystem::path(relative);
}

std::string readDataFile(std::string_view relative) {
    std::ifstream in(dataPath(relative), std::ios::binary);
    if (!in) throw std::runtime_error("missing test data: " + std::string(relative));
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

davivived::Bytes fromHex(std::string_view hex) {
    davivived::Bytes out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not hexadecimal");
    };
    std::string digits;
    for (char c : hex) {
        if (c != ' ' && c != '\n' && c != ':') digits += c;
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>((nibble(digits[i]) << 4) | nibble(digits[i + 1])));
    }
    return out;
}

std::string toHex(davivived::ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace corvanta::testing
