// Inputs that broke a property of a fuzz target (fuzz/), kept so that the fault stays fixed.
// Each case names the target whose property it broke.
#include "davivived/DecodingError.hpp"
#include "davivived/JSONValue.hpp"
#include "davivived/JsonReader.hpp"
#include "davivived/JsonWriter.hpp"
#include "davivived/RawCipher.hpp"
#include "davivived/ServerDate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace davivived;
using namespace std::chrono;

namespace {

Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return Instant{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// ServerDateFuzzer: a zone offset carried year 0000 back into year -1 (and 9999 into 10000).
// The date was accepted but written as "-001-12-31T23:59:00.000Z" (or a five-digit year),
// which no reader takes back: an exported or re-stored date was lost.
TEST(FuzzRegression, ServerDateOutsideFourDigitYearsIsRefused) {
    EXPECT_EQ(parseServerDate("0000-01-01T00:00:00+00:01"), std::nullopt);
    EXPECT_EQ(parseServerDate("0000-01-01T00:00:00.5+23:59"), std::nullopt);
    EXPECT_EQ(parseServerDate("9999-12-31T23:59:59-00:01"), std::nullopt);
    EXPECT_EQ(parseServerDate("9999-12-31T23:30:00.1234567-01:00"), std::nullopt);
}

TEST(FuzzRegression, ServerDateAtTheEndsOfFourDigitYearsStillReadsAndWritesBack) {
    const struct {
        const char* text;
        Instant expected;
    } cases[] = {
        {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0)},
        {"0000-01-01T00:00:00-00:01", utc(0, 1, 1, 0, 1, 0)},
        {"9999-12-31T23:59:59.999Z", utc(9999, 12, 31, 23, 59, 59, 999)},
        {"9999-12-31T23:59:59+00:01", utc(9999, 12, 31, 23, 58, 59)},
    };
    for (const auto& c : cases) {
        const auto date = parseServerDate(c.text);
        ASSERT_EQ(date, c.expected) << c.text;
        EXPECT_EQ(parseServerDate(formatServerDateFractional(*date)), date) << c.text;
    }
}

// JsonFuzzer, RawCipherFuzzer: a number beyond every double was read as infinity, which the
// writer refuses, so a cipher carrying such a member in a field the system does not model
// could never be written back. It is now refused as the JSON is read.
TEST(FuzzRegression, NumberBeyondEveryDoubleIsRefused) {
    for (const char* text : {"[1e400]", "{\"a\": -1e400}", "{\"a\": [0, {\"b\": 2e308}]}"}) {
        try {
            (void)JSONValue::parse(text);
            ADD_FAILURE() << text << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Case::dataCorrupted) << text;
        }
    }
    // Numbers at the ends of the double range still read and write back.
    const JSONValue largest = JSONValue::parse("[1.7976931348623157e308, -1.7976931348623157e308, 5e-324]");
    EXPECT_EQ(JSONValue::parse(json::write(largest)), largest);
}

TEST(FuzzRegression, RawCipherWithInfiniteNumberNeverYieldsADocument) {
    // Refused as the body is read or as the cipher's document is built, never handed on.
    const std::string body = R"({"ciphers": [{"id": "a", "type": 1, "x": -1e400}]})";
    try {
        const auto index = RawCipher::index(body);
        (void)index.at("a").document();
        ADD_FAILURE() << "a document holding an infinite number was built";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Case::dataCorrupted);
    }
}

}  // namespace
