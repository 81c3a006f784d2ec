// Which stored websites may be opened in the web browser, and as which address.

#include "vaultstore/items/WebsiteLink.hpp"

#include <gtest/gtest.h>

using vaultstore::WebsiteLink;

namespace {

TEST(WebsiteLinkTests, HttpAndHttpsWithAHostOrABareHost) {
    struct Case {
        std::string_view stored;
        std::optional<std::string> url;
    };
    // clang-format off
    const Case cases[] = {
        {"https://example.com/login?next=%2F",  "https://example.com/login?next=%2F"},
        {"  HTTP://Example.COM  \n",            "HTTP://Example.COM"},        // as stored, trimmed
        {"HtTpS://a.example",                   "HtTpS://a.example"},
        {"example.com",                         "https://example.com"},
        {"example.com/path/page",               "https://example.com/path/page"},
        {" localhost ",                         "https://localhost"},
        {"ftp://example.com",                   std::nullopt},               // another scheme
        {"javascript:alert(1)",                 std::nullopt},
        {"mailto:ann@example.com",              std::nullopt},
        {"example.com:8080",                    std::nullopt},               // read as the scheme "example.com"
        {"https:",                              std::nullopt},               // no host
        {"https://",                            std::nullopt},               // an empty host
        {"http:///path",                        std::nullopt},
        {"example .com",                        std::nullopt},               // a space
        {"https://exa mple.com",                std::nullopt},               // no second reading
        {"",                                    std::nullopt},
        {" \t\r\n",                             std::nullopt},
        {"//example.com",                       std::nullopt},               // https:////example.com has no host
        {"\xFF\xFE",                            std::nullopt},
        {std::string_view("a\0b.com", 7),       std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(WebsiteLink::browserURL(c.stored), c.url) << c.stored;
}

}  // namespace
