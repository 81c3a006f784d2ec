// Server timestamps: any text in a date member.
//
// Properties:
//  - parseServerDate never throws, and agrees with the two fixed forms it is built on;
//  - a date it accepts is written in the fixed form (24 characters, "Z") and reads back
//    as the same instant, so that every date read can be written again and read by others;
//  - the written fields are those of the text: the same calendar date and time of day once
//    the text's own zone offset is applied, and the first three fraction digits.
#include "FuzzSupport.hpp"

#include "davivived/core/ServerDate.hpp"

#include <chrono>
#include <cstdint>
#include <string>

using davivived::Instant;

namespace {

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The zone offset of a text that the fixed forms read: "Z" or "+hh:mm" / "-hh:mm" at the end.
std::chrono::minutes zoneOffset(std::string_view text) {
    if (text.back() == 'Z') return std::chrono::minutes{0};
    const std::string_view zone = text.substr(text.size() - 6);
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
    return std::chrono::minutes{(zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzsupport::asText(data, size);
    const auto date = davivived::parseServerDate(text);
    const auto fractional = davivived::parseServerDateFractionalForm(text);
    const auto plain = davivived::parseServerDatePlainForm(text);
    FUZZ_CHECK(!(fractional && plain));
    if (fractional) FUZZ_CHECK(date == fractional);
    if (plain) FUZZ_CHECK(date == plain);
    if (!date) return 0;

    // The fixed form, read back to the same instant.
    const std::string written = davivived::formatServerDateFractional(*date);
    FUZZ_CHECK(written.size() == 24 && written.back() == 'Z' && written[19] == '.');
    FUZZ_CHECK(davivived::parseServerDate(written) == date);
    FUZZ_CHECK(davivived::parseServerDateFractionalForm(written) == date);

    // The fields of the text: its local date and time, then at most three fraction digits.
    FUZZ_CHECK(text.size() >= 20);
    const std::string local = davivived::formatServerDateFractional(*date + zoneOffset(text));
    FUZZ_CHECK(local.substr(0, 19) == text.substr(0, 19));
    if (text[19] == '.') {
        std::string digits;
        for (std::size_t i = 20; i < text.size() && isDigit(text[i]) && digits.size() < 3; ++i) digits += text[i];
        digits.resize(3, '0');
        FUZZ_CHECK(local.substr(20, 3) == digits);
    } else {
        FUZZ_CHECK(local.substr(19, 4) == ".000");
    }
    return 0;
}
