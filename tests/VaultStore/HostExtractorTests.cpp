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
    {"wwwexample.com",                                   "wwwexample.com"},
    // "://" anywhere means no scheme is added; then a bare host has none.
    {"example.com/redirect?to=https://other.com",        std::nullopt},
    {"example.com:8080/x?u=a://b",                       std::nullopt},
    // Percent-decoded, lower-cased hosts.
    {"https://ex%41mple.com",                            "example.com"},
    {"https://%FF.example.com",                          std::nullopt},
    // Hosts outside ASCII take their ASCII form (UTS #46), however they were written;
    // ASCII hosts, punycode included, stay exactly as they are.
    {"https://b\u00fccher.de",                            "xn--bcher-kva.de"},
    {"b\u00fccher.de/pfad?q=\u00fc",                      "xn--bcher-kva.de"},
    {"https://b%C3%BCcher.de",                           "xn--bcher-kva.de"},
    {"HTTPS://WWW.B\u00dcCHER.DE:8443/",                  "xn--bcher-kva.de"},
    {"https://bu\u0308cher.de",                           "xn--bcher-kva.de"},  // decomposed "\u00fc"
    {"xn--bcher-kva.de",                                 "xn--bcher-kva.de"},
    {"https://\u00c9COLE.fr",                            "xn--cole-9oa.fr"},
    {"https://%C3%89cole.fr",                            "xn--cole-9oa.fr"},
    {"b\u00fccher\u3002de",                               "xn--bcher-kva.de"},  // ideographic full stop
    {"example\u3002com",                                 "example.com"},
    {"ab--c\u00fc.de",                                   "xn--ab--c-ova.de"},  // hyphen rules are not applied
    {"r3---sn-abc.example.com",                          "r3---sn-abc.example.com"},
    // A look-alike keeps an ASCII form of its own: "\u0430" is Cyrillic.
    {"https://ex\u0430mple.com",                          "xn--exmple-4nf.com"},
    {"\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444",      "xn--e1afmkfd.xn--p1ai"},
    // Names UTS #46 refuses, or whose ASCII form is no host, give none.
    {"https://a\u200db\u00fc.de",                         std::nullopt},  // joiner out of context
    {"https://\u05d0b\u00fc.de",                          std::nullopt},  // mixed directions in a label
    {"https://b\u00fccher.de\uff0fevil.com",               std::nullopt},  // full-width "/" maps to "/"
    {"https://b\u00fccher.de\uff03x",                      std::nullopt},  // full-width "#"
    {"https://exa\u00a0mple.com",                         std::nullopt},  // no-break space maps to " "
    {"https://.b\u00fccher.de",                           std::nullopt},  // empty label
    {"https://b\u00fccher..de",                           std::nullopt},
    {"https://%F0%9F%92%A9.de",                          "xn--ls8h.de"},
    {"https://\xc3(.de",                                 std::nullopt},  // not UTF-8
    // A fully qualified name loses one trailing dot before the dot test: a single label
    // with a root dot is no host, as the label alone is none; nothing left is no host.
    {"www.",                                             std::nullopt},
    {"WWW.",                                             std::nullopt},
    {"https://www./path",                                std::nullopt},
    {".",                                                std::nullopt},
    {"www..",                                            std::nullopt},
    {"example.com.",                                     "example.com"},
    {"https://WWW.Example.COM.:443/x",                   "example.com"},
    {"localhost.",                                       "localhost"},
    {"www.intranet.",                                    "intranet"},
    {"example.com..",                                    "example.com."},  // one dot only
    {"com.",                                             std::nullopt},
    {"https://COM.:443/login",                           std::nullopt},
    {"intranet.",                                        std::nullopt},
    {"www.com.",                                         "com"},  // as "www.com" gives
    {"www.com",                                          "com"},
    {"b\u00fccher.de.",                                   "xn--bcher-kva.de"},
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
