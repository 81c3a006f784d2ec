#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace davivived;

TEST(Base64, EncodesWithPaddingAndUrlFormWithout) {
    struct Case {
        std::string plain;
        std::string standard;
        std::string url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(asBytes(c.plain)), c.standard);
        EXPECT_EQ(base64::encodeUrl(asBytes(c.plain)), c.url);
        EXPECT_EQ(base64::decode(c.standard), toBytes(c.plain)) << c.standard;
        EXPECT_EQ(base64::decodeUrl(c.url), toBytes(c.plain)) << c.url;
        EXPECT_EQ(base64::decodeUrl(c.standard), toBytes(c.plain)) << "padded input to the url decoder";
    }
}

TEST(Base64, StrictDecodingRefusesEverythingElse) {
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v=", "Z===", "Zg==Zg==", "Zm=v", "Zm9-", "Zm9_",
                            "====", "Zm9v Zm9v", "Zm\x80v", "Zm9vYg=A", "Zm9v=mFy", "Z=9v"}) {
        EXPECT_EQ(base64::decode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(base64::decodeUrl("Z"), std::nullopt);
    EXPECT_EQ(base64::decodeUrl("Zm9v!"), std::nullopt);
}

// Decoding checks every character of a text once, at the end: a character outside the
// alphabet (a high byte or "=" included) must be caught at any place of any group, whole
// or padded, and the bytes of valid text must come out whatever their length.
TEST(Base64, RefusesAnInvalidCharacterAtEveryPlace) {
    std::string alphabet;
    for (int i = 0; i < 64; ++i) alphabet += base64::encode(Bytes{static_cast<std::uint8_t>(i << 2)})[0];
    for (const std::string valid : {"Zm9vYmFyYmF6", "Zm9vYmFyYg==", "Zm9vYmFyYmE="}) {
        for (std::size_t place = 0; place < valid.size(); ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                const char c = static_cast<char>(byte);
                std::string text = valid;
                text[place] = c;
                // Still base64: another symbol, or "=" that only lengthens the padding.
                if (alphabet.find(c) != std::string::npos) continue;
                if (c == '=' && text.find_first_not_of('=', place) == std::string::npos) continue;
                EXPECT_EQ(base64::decode(text), std::nullopt) << valid << " with " << byte << " at " << place;
                std::vector<std::uint8_t> buffer(base64::decodedSize(text) + 1);
                EXPECT_FALSE(base64::decodeInto(text, buffer.data())) << valid << " with " << byte << " at " << place;
            }
        }
    }
}

TEST(Base64, DecodesEveryLengthBackToTheSameBytes) {
    for (std::size_t size = 0; size <= 40; ++size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 67 + size * 13 + 255);
        const std::string text = base64::encode(bytes);
        SCOPED_TRACE(text);
        EXPECT_EQ(base64::decodedSize(text), size);
        EXPECT_EQ(base64::decode(text), bytes);
        // decodeInto writes exactly decodedSize bytes and nothing past them.
        Bytes buffer(size + 4, 0xA5);
        ASSERT_TRUE(base64::decodeInto(text, buffer.data()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), bytes);
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end()), Bytes(4, 0xA5));
    }
}

TEST(Utf8, AcceptsOnlyWellFormedText) {
    for (const char* good :
         {"", "abc", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf"}) {
        EXPECT_TRUE(utf8::isValid(good)) << good;
    }
    const std::string bad[] = {
        "\x80",              // lone continuation
        "\xc0\xaf",          // overlong "/"
        "\xe0\x80\xaf",      // overlong
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xc3",              // truncated
        "\xe2\x82",          // truncated
        "\xff",
        std::string("a\xc3(", 3),
    };
    for (const auto& b : bad) EXPECT_FALSE(utf8::isValid(b));
    EXPECT_EQ(utf8::decode("a\xc3\xa9"), std::u32string(U"a\u00e9"));
}

// ASCII is skipped eight bytes at a time: a sequence must be judged the same wherever it
// falls against those blocks, straddling one or after a long ASCII run.
TEST(Utf8, JudgesASequenceTheSameAtEveryOffset) {
    const std::pair<std::string, bool> sequences[] = {
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\x80", false},
        {"\xc0\xaf", false},
        {"\xe0\x80\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\xc3", false},
        {"\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xff", false},
        {"\xc3(", false},
    };
    for (const auto& [sequence, valid] : sequences) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
                const std::string text = std::string(before, 'a') + sequence + std::string(after, 'z');
                EXPECT_EQ(utf8::isValid(text), valid) << before << " + " << sequence.size() << " + " << after;
            }
        }
    }
}

TEST(Uuid, TextFormsAndParsing) {
    const auto uuid = Uuid::random();
    const std::string upper = uuid.uppercaseString();
    ASSERT_EQ(upper.size(), 36u);
    EXPECT_EQ(upper[14], '4');
    EXPECT_NE(std::string("89AB").find(upper[19]), std::string::npos);
    EXPECT_EQ(Uuid::parse(upper), uuid);
    EXPECT_EQ(Uuid::parse(uuid.lowercaseString()), uuid);
    EXPECT_NE(Uuid::random(), uuid);
    for (const char* bad :
         {"", "not-a-uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->uppercaseString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(UnicodeText, TrimmingAndCaseMapping) {
    EXPECT_EQ(text::trimmingWhitespaceAndNewlines(" \t\n User@Example.COM\r\n\u00a0\u2028"), "User@Example.COM");
    EXPECT_EQ(text::trimmingWhitespaceAndNewlines("\n\n"), "");
    EXPECT_EQ(text::trimmingWhitespaceAndNewlines("a b"), "a b");
    EXPECT_EQ(text::trimmingWhitespace(" \tword\n "), "word\n");
    EXPECT_EQ(text::lowercased("User@Example.COM"), "user@example.com");
    EXPECT_EQ(text::lowercased("\u00c9COLE \u0130"), "\u00e9cole i\u0307");  // full mapping of dotted capital I
    EXPECT_EQ(text::lowercased("\u03a3"), "\u03c3");                         // no final-sigma context
    EXPECT_EQ(text::uppercased("stra\u00dfe"), "STRASSE");
    EXPECT_EQ(text::uppercasingFirst("\u00dfword"), "SSword");
    EXPECT_EQ(text::uppercasingFirst("revisionDate"), "RevisionDate");
    EXPECT_EQ(text::uppercasingFirst("1abc"), "1abc");
    EXPECT_EQ(text::uppercasingFirst(""), "");
    EXPECT_TRUE(text::isLetterMarkOrNumber(U'\u00e9'));
    EXPECT_FALSE(text::isLetterMarkOrNumber(U'+'));
}

// Protocol names (HTTP header names, "localhost") compare with only A-Z folded: a letter
// outside ASCII, or a byte that is not text, must match itself exactly.
TEST(UnicodeText, EqualityIgnoringAsciiCase) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // clang-format off
    const Case cases[] = {
        {"Content-Type", "content-type", true},
        {"LOCALHOST",    "localhost",    true},
        {"",             "",             true},
        {"Host",         "Hosts",        false},  // a prefix is not the name
        {"Host",         "Ho st",        false},
        {"a@",           "A`",           false},  // the bytes either side of the letters are not folded
        {"[z",           "{Z",           false},
        {"\u00c9",       "\u00e9",       false},  // no folding beyond ASCII
        {"stra\u00dfe",  "STRASSE",      false},
        {"x\xffy",       "X\xffY",       true},   // bytes that are not text match themselves
        {"x\xffy",       "x\xdfy",       false},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(text::equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(text::equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(UnicodeText, ContainmentIgnoringCaseOrCaseAndDiacritics) {
    struct Case {
        const char* haystack;
        const char* needle;
        bool ignoringCase;
        bool ignoringCaseAndDiacritics;
    };
    // clang-format off
    const Case cases[] = {
        {"GitHub Account",        "github",       true,  true},
        {"GitHub Account",        "ACCOUNT",      true,  true},
        {"GitHub Account",        "hub a",        true,  true},
        {"GitHub Account",        "gitlab",       false, false},
        {"Stra\u00dfe",           "STRASSE",      true,  true},   // full case folding
        {"Caf\u00e9",             "cafe",         false, true},   // accents must match unless ignored
        {"Cafe",                  "caf\u00e9",    false, true},
        {"Cafe\u0301",            "caf\u00e9",    true,  true},   // canonically equivalent spellings
        {"CAF\u00c9",             "caf\u00e9",    true,  true},
        {"Cafe\u0301 Noir",       "cafe",         false, true},   // no match that splits a character
        {"\u00c5ngstr\u00f6m",    "\u212bngstr",  true,  true},   // the Angstrom sign is an A with ring
        {"\u039f\u0394\u039f\u03a3","\u03bf\u03b4\u03bf\u03c2", true, true},
        {"abc",                   "",             false, false},  // an empty needle is found nowhere
        {"",                      "a",            false, false},
        {"x\xff\xfey",            "\xff\xfe",     true,  true},   // bytes that are not text match themselves
        {"x\xff\xfey",            "\xfe\xff",     false, false},
        {"\xef\xbf\xbd",          "\xff",         false, false},  // and never the replacement character
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
        EXPECT_EQ(text::containsIgnoringCase(c.haystack, c.needle), c.ignoringCase);
        EXPECT_EQ(text::containsIgnoringCaseAndDiacritics(c.haystack, c.needle), c.ignoringCaseAndDiacritics);
    }
}
