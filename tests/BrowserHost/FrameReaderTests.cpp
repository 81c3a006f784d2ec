/*
 * Tests the reader that cuts frames out of a byte stream, each frame being a four-byte
 * little-endian length followed by that many body bytes, and frameReply, which builds such a
 * frame. The reader keeps an unfinished frame buffered across append calls and returns the whole
 * frames of each chunk in order. A declared length above maxFrameLength throws FrameError as soon
 * as its four bytes have arrived.
 */
#include "messaging/FrameReader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krvhost::FrameError;
using krvhost::FrameReader;

std::string frame(std::string_view body) {
    return krvhost::frameReply(body);
}

// Turns the reader's byte frames into strings so the results compare as text.
std::vector<std::string> texts(const std::vector<davivived::SecureBytes>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.emplace_back(f.begin(), f.end());
    return out;
}

std::vector<std::string> feed(FrameReader& reader, std::string_view chunk) {
    return texts(reader.append(davivived::asBytes(chunk)));
}

// Only the four length bytes, least significant first: 0x00100001 becomes 01 00 10 00.
std::string lengthOnly(std::uint32_t length) {
    std::string bytes(4, '\0');
    for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFFU);
    return bytes;
}

TEST(FrameReaderTests, CutsFramesFromArbitraryChunks) {
    FrameReader reader;
    // Three bytes of a length: nothing yet.
    const std::string first = frame(R"({"a":1})");
    // The frame of {"a":1} is 4 + 7 = 11 bytes; it is fed in pieces of 3, 3, 4 and the last 1
    // byte.
    EXPECT_TRUE(feed(reader, first.substr(0, 3)).empty());
    EXPECT_EQ(reader.bufferedSize(), 3U);
    // The body split over several chunks arrives with its last byte.
    EXPECT_TRUE(feed(reader, first.substr(3, 3)).empty());
    EXPECT_TRUE(feed(reader, first.substr(6, 4)).empty());
    EXPECT_EQ(feed(reader, first.substr(10)), std::vector<std::string>{R"({"a":1})"});
    EXPECT_EQ(reader.bufferedSize(), 0U);

    // Two and a half frames in one chunk: two frames in order, the half stays.
    const std::string third = frame("[3]");
    // frame("") is four zero bytes and still counts as a whole, empty frame; the five bytes kept
    // of third are its length and its opening bracket.
    EXPECT_EQ(feed(reader, frame("{}") + frame("") + third.substr(0, 5)), (std::vector<std::string>{"{}", ""}));
    EXPECT_EQ(reader.bufferedSize(), 5U);
    EXPECT_EQ(feed(reader, third.substr(5)), std::vector<std::string>{"[3]"});
}

TEST(FrameReaderTests, LengthsAreLittleEndianAndTheLimitIsOneMebibyte) {
    // clang-format off
    const struct { std::uint32_t length; bool accepted; } cases[] = {
        {0, true}, {1, true}, {0x0100, true}, {FrameReader::maxFrameLength, true},
        {FrameReader::maxFrameLength + 1, false}, {0x01000000, false}, {0xFFFFFFFF, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        FrameReader reader;
        if (!c.accepted) {
            // Refused as soon as the four length bytes are there, before any body.
            try {
                feed(reader, lengthOnly(c.length));
                ADD_FAILURE() << c.length << " was accepted";
            } catch (const FrameError& error) {
                EXPECT_EQ(error, FrameError::oversized(c.length));
                EXPECT_EQ(error.declaredLength(), c.length);
            }
            continue;
        }
        // A nonzero length alone yields nothing yet, while a zero length is already a whole empty
        // frame, so the result is empty exactly when the length is above zero.
        EXPECT_TRUE(feed(reader, lengthOnly(c.length)).empty() == (c.length > 0)) << c.length;
        if (c.length == 0) continue;
        const auto frames = feed(reader, std::string(c.length, 'x'));
        ASSERT_EQ(frames.size(), 1U) << c.length;
        EXPECT_EQ(frames[0].size(), c.length);
    }
}

TEST(FrameReaderTests, AnOversizedFrameAfterAGoodOneInTheSameChunkDropsBoth) {
    FrameReader reader;
    // Because append throws instead of returning, the good frame cut just before the oversized
    // length is never handed out either.
    EXPECT_THROW(feed(reader, frame("{}") + lengthOnly(FrameReader::maxFrameLength + 1)), FrameError);
}

TEST(FrameReaderTests, ReplyFrameIsTheLengthThenTheBody) {
    const std::string body(17, 'b');
    const std::string framed = krvhost::frameReply(body);
    ASSERT_EQ(framed.size(), 21U);
    // 17 is 0x11, written least significant byte first.
    EXPECT_EQ(framed.substr(0, 4), std::string("\x11\0\0\0", 4));
    EXPECT_EQ(framed.substr(4), body);
    // 0x010203 is written as the bytes 03 02 01 00.
    EXPECT_EQ(krvhost::frameReply(std::string(0x010203, 'z')).substr(0, 4), std::string("\x03\x02\x01\0", 4));
}

}  // namespace
