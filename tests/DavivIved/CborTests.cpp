/*
 * Tests the CBOR encoder's heads, in which the top three bits of the first byte give the major
 * type and the rest give the argument or announce 1, 2, 4 or 8 argument bytes. Unsigned and
 * negative integers, byte and text strings, and maps are each checked at every point where the
 * head grows, by comparing hex. Maps are shown to keep the caller's order, duplicates and raw
 * value bytes as given.
 */
#include "davivived/text/Cbor.hpp"

#include "TestData.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace davivived;
using corvanta::testing::fromHex;
using corvanta::testing::toHex;

struct UnsignedCase {
    std::uint64_t value;
    const char* hex;
};

// Arguments up to 23 sit in the first byte. Then 0x18 adds one byte, 0x19 two, 0x1a four and 0x1b
// eight, so 24 gives 1818 and 2^32 gives 1b0000000100000000.
TEST(CborTest, UnsignedHeadsUseTheShortestFormAtEveryBoundary) {
    const UnsignedCase cases[] = {
        {0, "00"},
        {1, "01"},
        {23, "17"},
        {24, "1818"},
        {255, "18ff"},
        {256, "190100"},
        {65535, "19ffff"},
        {65536, "1a00010000"},
        {4294967295ull, "1affffffff"},
        {4294967296ull, "1b0000000100000000"},
        {std::numeric_limits<std::uint64_t>::max(), "1bffffffffffffffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(Cbor::unsignedInteger(c.value)), c.hex) << c.value;
    }
}

struct NegativeCase {
    std::int64_t value;
    const char* hex;
};

// A negative value n is written as major type 1 with argument -1-n. So -1 gives 20, -25 gives
// argument 24 (3818), and the int64 minimum gives argument 2^63-1 (3b7fffffffffffffff).
TEST(CborTest, NegativeHeadsCarryTheComplementAtEveryBoundary) {
    const NegativeCase cases[] = {
        {-1, "20"},
        {-7, "26"},
        {-24, "37"},
        {-25, "3818"},
        {-256, "38ff"},
        {-257, "390100"},
        {-65536, "39ffff"},
        {-65537, "3a00010000"},
        {-4294967296ll, "3affffffff"},
        {-4294967297ll, "3b0000000100000000"},
        {std::numeric_limits<std::int64_t>::min(), "3b7fffffffffffffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(Cbor::negative(c.value)), c.hex) << c.value;
        // integer writes every negative value the same way negative does.
        EXPECT_EQ(Cbor::integer(c.value), Cbor::negative(c.value)) << c.value;
    }
}

// negative accepts only values below zero, while integer takes zero and positive values through
// the unsigned heads.
TEST(CborTest, NegativeRefusesZeroAndPositiveValues) {
    EXPECT_THROW(Cbor::negative(0), std::invalid_argument);
    EXPECT_THROW(Cbor::negative(5), std::invalid_argument);
    EXPECT_EQ(Cbor::integer(0), fromHex("00"));
    EXPECT_EQ(Cbor::integer(24), fromHex("1818"));
}

struct LengthCase {
    std::size_t length;
    const char* head;
};

// Byte strings (major type 2) and texts (3) at the length boundaries: the head
// is followed by exactly the given bytes.
TEST(CborTest, ByteAndTextStringHeadsAtTheLengthBoundaries) {
    const LengthCase cases[] = {
        {0, "40"},     {1, "41"},       {23, "57"},        {24, "5818"},
        {255, "58ff"}, {256, "590100"}, {65535, "59ffff"}, {65536, "5a00010000"},
    };
    for (const auto& c : cases) {
        Bytes content(c.length);
        // Fills with i*7+1 cut to a byte, so the content varies and a misplaced copy would not
        // compare equal.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const Bytes head = fromHex(c.head);

        const Bytes encodedBytes = Cbor::bytes(content);
        ASSERT_EQ(encodedBytes.size(), head.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(encodedBytes.begin(), encodedBytes.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
        EXPECT_EQ(Bytes(encodedBytes.begin() + static_cast<std::ptrdiff_t>(head.size()), encodedBytes.end()), content);

        // The same length as text: major type 3 is 0x20 above major type 2.
        const std::string text(c.length, 'a');
        Bytes textHead = head;
        // For example, 58 becomes 78 and 40 becomes 60; the text's bytes are not compared, only
        // its length and head.
        textHead[0] = static_cast<std::uint8_t>(textHead[0] + 0x20);
        const Bytes encodedText = Cbor::text(text);
        ASSERT_EQ(encodedText.size(), textHead.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(encodedText.begin(), encodedText.begin() + static_cast<std::ptrdiff_t>(textHead.size())),
                  textHead);
    }
}

TEST(CborTest, TextCountsUtf8BytesNotCharacters) {
    EXPECT_EQ(toHex(Cbor::text("none")), "646e6f6e65");
    EXPECT_EQ(toHex(Cbor::text("")), "60");
    // "é" is two UTF-8 bytes: the head counts bytes.
    EXPECT_EQ(toHex(Cbor::text("\xC3\xA9")), "62c3a9");
    // 12 two-byte characters are 24 bytes: the one-byte-argument head.
    std::string twentyFourBytes;
    for (int i = 0; i < 12; ++i) twentyFourBytes += "\xC3\xA9";
    // 24 bytes need the one-byte argument, 78 18, even though there are only 12 characters.
    EXPECT_EQ(toHex(Cbor::text(twentyFourBytes)).substr(0, 4), "7818");
}

// The seven entries give head a7. Key -300 is 39 012b (argument 299), and key 1000 is 19 03e8. The
// lone ff value byte is copied unchecked.
TEST(CborTest, MapWritesEntriesInTheCallersOrderWithoutChecks) {
    EXPECT_EQ(toHex(Cbor::map({})), "a0");
    EXPECT_EQ(toHex(Cbor::map({{Cbor::Key::text("fmt"), Cbor::text("none")}})), "a163666d74646e6f6e65");

    // Integer keys take the integer heads; the order is kept (not canonical),
    // duplicates are kept, and value bytes are copied as given.
    const Bytes encoded = Cbor::map({
        {Cbor::Key::integer(3), Cbor::negative(-7)},
        {Cbor::Key::integer(1), Cbor::unsignedInteger(2)},
        {Cbor::Key::integer(-1), Cbor::unsignedInteger(1)},
        {Cbor::Key::integer(1), fromHex("ff")},
        {Cbor::Key::text("b"), Cbor::map({})},
        {Cbor::Key::integer(-300), Cbor::bytes(fromHex("00"))},
        {Cbor::Key::integer(1000), Cbor::text("x")},
    });
    // clang-format off
    EXPECT_EQ(toHex(encoded), "a7" "0326" "0102" "2001" "01ff" "6162a0" "39012b4100" "1903e86178");
    // clang-format on
}

TEST(CborTest, MapCountHeadsAtTheBoundaries) {
    const LengthCase cases[] = {{23, "b7"}, {24, "b818"}, {255, "b8ff"}, {256, "b90100"}};
    for (const auto& c : cases) {
        std::vector<Cbor::Entry> entries;
        for (std::size_t i = 0; i < c.length; ++i) {
            entries.emplace_back(Cbor::Key::integer(0), Cbor::unsignedInteger(0));
        }
        const Bytes encoded = Cbor::map(entries);
        const Bytes head = fromHex(c.head);
        // Each entry is the key byte 00 and the value byte 00, so the size is the head plus two
        // bytes per entry; 24 entries need b818.
        ASSERT_EQ(encoded.size(), head.size() + 2 * c.length);
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    }
}

}  // namespace
