#include "vaultstore/fill/HostExtractor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vaultstore::HostExtractor;

namespace {

struct HostCase {
    const char* input;
    std::optional<std::string> host;
};

// clang-format off
const std::vector<HostCase> kHostCases = {
    // Trimming and the added scheme.
    {"example.com",                                      "example.com"},
    {"  \t\nexample.com\r\n ",                           "example.com"},
    {"\u00a0example.com\u2028",                          "example.com"},
    {"HTTPS://WWW.Example.COM:8443/Path?q=1#frag",       "example.com"},
    {"https://user:secret@login.example.com/",           "login.example.com"},
    {"example.com/some/path",                            "example.com"},
    {"example.com:8080/login",                           "example.com"},
    {"ftp://files.example.org",                          "files.example.org"},
    {"custom-scheme://app.example.net/x",                "app.example.net"},
    // localhost and hosts without a dot.
    {"localhost",                                        "localhost"},
    {"LOCALHOST:8080",                                   "localhost"},
    {"http://localhost:3000/app",                        "localhost"},
    {"intranet",                                         std::nullopt},
    {"http://intranet/",                                 std::nullopt},
    {"localhost2",                                       std::nullopt},
    // IP addresses pass the dot test; IPv6 literals have none.
    {"192.168.1.10",                                     "192.168.1.10"},
    {"http://10.0.0.1:8080/admin",                       "10.0.0.1"},
    {"http://[::1]:8080/",                               std::nullopt},
    // "www." handling: after lower-casing, once, with no test after it.
    {"WWW.Example.com",                                  "example.com"},
    {"www.www.example.com",                              "www.example.com"},
    {"www.intranet",                                     "intranet"},
    {"www.",                                             ""},
    {"wwwexample.com",                                   "wwwexample.com"},
    // "://" anywhere means no scheme is added; then a bare host has none.
    {"example.com/redirect?to=https://other.com",        std::nullopt},
    {"example.com:8080/x?u=a://b",                       std::nullopt},
    // Percent-decoded, lower-cased hosts.
    {"https://ex%41mple.com",                            "example.com"},
    {"https://%FF.example.com",                          std::nullopt},
    {"https://\u00c9COLE.fr",                            std::nullopt},  // raw non-ASCII is not RFC 3986
    {"https://%C3%89cole.fr",                            "\u00e9cole.fr"},
    // Nothing usable.
    {"",                                                 std::nullopt},
    {" \n\t\r ",                                         std::nullopt},
    {"https://",                                         std::nullopt},
    {"https:",                                           std::nullopt},
    {"mailto:someone@example.com",                      "example.com"},  // "mailto:someone" reads as user information
    {"https://example.com:80a/",                         std::nullopt},
    {"exa mple.com",                                     std::nullopt},
    {"https://exa mple.com",                             std::nullopt},
    {"https://example.com/%zz",                          std::nullopt},
    {"https://example.com:port/",                        std::nullopt},
};
// clang-format on

struct RelationCase {
    const char* a;
    const char* b;
    bool related;
};

// clang-format off
const std::vector<RelationCase> kRelationCases = {
    {"example.com",          "example.com",        true},
    {"login.example.com",    "example.com",        true},
    {"a.b.example.com",      "example.com",        true},
    {"example.com",          "example.co",         false},  // differ in the last label
    {"example.com",          "example.org",        false},
    {"badexample.com",       "example.com",        false},  // suffix without a "." boundary
    {"Example.com",          "example.com",        false},  // case-sensitive
    {"",                     "",                   true},
    {".example.com",         "example.com",        true},
    {"com",                  "example.com",        true},
    {"xcom",                 "example.com",        false},
    // Canonically equivalent spellings are the same text.
    {"\u00e9cole.fr",        "e\u0301cole.fr",     true},
    {"www.e\u0301cole.fr",   "\u00e9cole.fr",      true},
    {"\xff.example.com",     "example.com",        true},
    {"\xff",                 "\xfe",               false},
};
// clang-format on

}  // namespace

TEST(HostExtractor, HostRuleTable) {
    for (const auto& c : kHostCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(HostExtractor::host(c.input), c.host);
    }
}

TEST(HostExtractor, RelationTableIsSymmetric) {
    for (const auto& c : kRelationCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(HostExtractor::related(c.a, c.b), c.related);
        EXPECT_EQ(HostExtractor::related(c.b, c.a), c.related);
    }
}

TEST(HostExtractor, BadInputNeverThrowsAndLongInputStillWorks) {
    const std::string longHost = std::string(100000, 'a') + ".example.com";
    EXPECT_EQ(HostExtractor::host(longHost), longHost);
    constexpr char kBytes[] = "\x00\xff\xc3(https://\x80.com";
    const std::string bytes(kBytes, sizeof kBytes - 1);
    EXPECT_EQ(HostExtractor::host(bytes), std::nullopt);
    EXPECT_EQ(HostExtractor::host(std::string(1, '\0')), std::nullopt);
    EXPECT_FALSE(HostExtractor::related(std::string("a\0b", 3), "b"));
}
