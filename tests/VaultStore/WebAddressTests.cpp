/*
 * Table-driven tests of WebAddress parsing. Each accepted text must split into scheme, host, port
 * and path with percent-escapes decoded, and text() must return the input unchanged. hostOf must
 * agree with the host that parse finds, including when there is none. Each refused text must be
 * refused by both parse and hostOf, and query items must come back in order with '+' left as it
 * is.
 */
#include "vaultstore/fill/WebAddress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vaultstore::WebAddress;

namespace {

struct PartsCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> path;
};

// clang-format off
const std::vector<PartsCase> kParts = {
    {"HTTPS://User@WWW.Example.com:8443/a%20b?x=1#f", "HTTPS",       "WWW.Example.com", "8443", "/a b"},
    {"https://",                                      "https",       "",                std::nullopt, ""},
    {"https:",                                        "https",       std::nullopt,      std::nullopt, ""},
    {"example.com:8080",                              "example.com", std::nullopt,      std::nullopt, "8080"},
    {"example.com/path",                              std::nullopt,  std::nullopt,      std::nullopt, "example.com/path"},
    {"//example.com/x",                               std::nullopt,  "example.com",     std::nullopt, "/x"},
    {"http://[::1]:80/",                              "http",        "[::1]",           "80",         "/"},
    {"https://ex%2Dample.com/%FF",                    "https",       "ex-ample.com",    std::nullopt, std::nullopt},
    {"https://%FF/",                                  "https",       std::nullopt,      std::nullopt, "/"},
    {"otpauth://totp/ACME%20Co:jane@example.com",     "otpauth",     "totp",            std::nullopt, "/ACME Co:jane@example.com"},
    {"",                                              std::nullopt,  std::nullopt,      std::nullopt, ""},
};
// clang-format on

const std::vector<const char*> kUnreadable = {
    " https://example.com",
    "https://exa mple.com",
    "https://example.com/%zz",
    "https://example.com:80a/",
    "http://[::1/",
    "https://\u00e9.com",
    "1http://x",
};

}  // namespace

TEST(WebAddress, SplitsIntoDecodedParts) {
    for (const auto& c : kParts) {
        SCOPED_TRACE(c.text);
        const auto address = WebAddress::parse(c.text);
        ASSERT_TRUE(address.has_value());
        // text() gives back the input exactly as it was, even when it holds uppercase letters or
        // escapes.
        EXPECT_EQ(address->text(), c.text);
        EXPECT_EQ(address->scheme(), c.scheme);
        EXPECT_EQ(address->host(), c.host);
        EXPECT_EQ(address->port(), c.port);
        EXPECT_EQ(address->path(), c.path);
        // hostOf must give the same answer as parse(...)->host(), nullopt included.
        EXPECT_EQ(WebAddress::hostOf(c.text), c.host);
    }
}

// Covers a leading space, a space inside the host, a bad escape, a port with a letter, an unclosed
// bracket, a non-ASCII host and a scheme that starts with a digit.
TEST(WebAddress, RefusesTextOutsideTheSyntax) {
    for (const char* text : kUnreadable) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(WebAddress::parse(text).has_value());
        EXPECT_FALSE(WebAddress::hostOf(text).has_value());
    }
    // The explicit length of 15 keeps the embedded NUL, which a plain C string would cut off.
    EXPECT_FALSE(WebAddress::parse(std::string("https://a\0b.com", 15)).has_value());
}

TEST(WebAddress, QueryItemsInOrderDecodedWithPlusKept) {
    using Item = WebAddress::QueryItem;
    // Covers an escaped '=', a literal '+' kept as a plus sign rather than a space, a name without
    // '=', an empty value, an empty piece between "&&" and a repeated name.
    const auto address = WebAddress::parse("otpauth://totp/x?secret=AB%3D&issuer=A+B%20C&flag&empty=&&issuer=Second");
    ASSERT_TRUE(address.has_value());
    const std::vector<Item> expected = {
        {"secret", "AB="}, {"issuer", "A+B C"}, {"flag", std::nullopt},
        {"empty", ""},     {"", std::nullopt},  {"issuer", "Second"},
    };
    // Each item holds a name and an optional value; nullopt marks a piece with no '=', which is
    // not the same as an empty value.
    EXPECT_EQ(address->queryItems(), expected);

    // Without a '?' the result is nullopt, while a bare '?' gives one empty item with no value.
    EXPECT_EQ(WebAddress::parse("https://example.com/")->queryItems(), std::nullopt);
    EXPECT_EQ(WebAddress::parse("https://example.com/?")->queryItems(), std::vector<Item>({{"", std::nullopt}}));
    // A piece that does not decode to text is left out; the others stay.
    EXPECT_EQ(WebAddress::parse("https://h/?a=%FF&b=2")->queryItems(), std::vector<Item>({{"b", "2"}}));
}
