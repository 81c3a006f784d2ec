// One-time-code seeds: a bare Base32 secret or an "otpauth://" link, as typed, pasted or
// synced from another client.
//
// Properties:
//  - config never throws, and every configuration it gives has a non-empty secret,
//    1...9 digits and a period of at least 1;
//  - a bare ASCII secret decodes exactly as the straightforward Base32 reading does
//    ("=", " ", "-" skipped, letters in either case, leftover bits dropped);
//  - a configuration written back as a canonical link reads as the same configuration;
//  - codes have exactly `digits` decimal digits at any moment, and the seconds left in
//    the step lie in 1...period from 1970 on.
#include "FuzzSupport.hpp"

#include "davivived/auth/Totp.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using davivived::Bytes;
using davivived::Instant;
using davivived::Totp;

namespace {

// The Base32 reading of a bare secret, for ASCII text only (Unicode upper-casing can turn
// other characters into Base32 letters, which this model leaves to the library).
std::optional<Bytes> referenceBase32(std::string_view text) {
    Bytes out;
    std::uint64_t accumulator = 0;
    int pending = 0;
    for (const char raw : text) {
        char c = raw;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '=' || c == ' ' || c == '-') continue;
        unsigned value = 0;
        if (c >= 'A' && c <= 'Z') {
            value = static_cast<unsigned>(c - 'A');
        } else if (c >= '2' && c <= '7') {
            value = static_cast<unsigned>(c - '2' + 26);
        } else {
            return std::nullopt;
        }
        accumulator = ((accumulator << 5) | value) & 0xFFFFu;
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> pending));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string base32(davivived::ByteView bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const std::uint8_t byte : bytes) {
        accumulator = (accumulator << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += alphabet[(accumulator >> bits) & 0x1Fu];
        }
        accumulator &= 0xFFu;
    }
    if (bits > 0) out += alphabet[(accumulator << (5 - bits)) & 0x1Fu];
    return out;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view trimmedAscii(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

void checkCodes(const Totp::Config& config, std::int64_t milliseconds) {
    const Instant at{std::chrono::milliseconds{milliseconds}};
    const std::string code = Totp::code(config, at);
    FUZZ_CHECK(code.size() == static_cast<std::size_t>(config.digits()));
    FUZZ_CHECK(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
    const std::int64_t remaining = Totp::secondsRemaining(config, at);
    if (milliseconds >= 0) {
        FUZZ_CHECK(remaining >= 1 && remaining <= config.period());
    } else {
        FUZZ_CHECK(remaining >= config.period());
        // Every moment before 1970 has the code of counter 0.
        FUZZ_CHECK(code == Totp::code(config, Instant{}));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzsupport::asText(data, size);
    const auto config = Totp::config(text);
    const std::string_view trimmed = trimmedAscii(text);
    const bool isLink = trimmed.size() >= 10 && std::equal(trimmed.begin(), trimmed.begin() + 10, "otpauth://",
                                                           [](char a, char b) { return (a | 0x20) == b || a == b; });
    if (isAscii(text) && !isLink) {
        const auto expected = referenceBase32(trimmed);
        FUZZ_CHECK(config.has_value() == expected.has_value());
        if (config) {
            FUZZ_CHECK(
                std::equal(config->secret().begin(), config->secret().end(), expected->begin(), expected->end()));
            FUZZ_CHECK(config->digits() == 6 && config->period() == 30 && config->algorithm() == Totp::Algorithm::sha1);
        }
    }
    if (!config) return 0;

    FUZZ_CHECK(!config->secret().empty());
    FUZZ_CHECK(config->digits() >= 1 && config->digits() <= 9);
    FUZZ_CHECK(config->period() >= 1);

    // Written back as a link, the configuration reads the same.
    const std::string link = "otpauth://totp/Fuzz:me?secret=" + base32(config->secret()) +
                             "&digits=" + std::to_string(config->digits()) +
                             "&period=" + std::to_string(config->period()) +
                             "&algorithm=" + std::string(Totp::rawValue(config->algorithm()));
    const auto reread = Totp::config(link);
    FUZZ_CHECK(reread.has_value() && *reread == *config);
    FUZZ_CHECK(reread->hashValue() == config->hashValue());

    // Codes at the start of time, now-ish, a moment taken from the input and the ends of the clock.
    std::uint64_t mix = 1469598103934665603u;
    for (std::size_t i = 0; i < size; ++i) mix = (mix ^ data[i]) * 1099511628211u;
    checkCodes(*config, 0);
    checkCodes(*config, 1'700'000'000'000);
    checkCodes(*config, static_cast<std::int64_t>(mix));
    checkCodes(*config, std::numeric_limits<std::int64_t>::max());
    checkCodes(*config, std::numeric_limits<std::int64_t>::min());
    return 0;
}
