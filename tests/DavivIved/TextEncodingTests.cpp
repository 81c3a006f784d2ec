#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
                            "====", "Zm9v Zm9v", "Zm\x80v"}) {
        EXPECT_EQ(base64::decode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(base64::decodeUrl("Z"), std::nullopt);
    EXPECT_EQ(base64::decodeUrl("Zm9v!"), std::nullopt);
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
