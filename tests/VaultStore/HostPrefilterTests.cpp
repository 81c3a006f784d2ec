#include "fill/HostPrefilter.hpp"
#include "vaultstore/fill/HostExtractor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vaultstore::HostExtractor;
using vaultstore::detail::HostPrefilter;

namespace {

// Websites whose host is related to a given host in many ways: subdomains either way, "www."
// written in capitals or escaped, escaped dots, ports, user information, blanks around.
const std::vector<std::string> kWebsites = {
    "https://example.co.uk",
    "WWW.EXAMPLE.CO.UK/login",
    "https://www.co.uk",
    "co.uk",
    "https://%63o.uk",
    "https://co%2Euk/",
    "https://%77ww.co.uk",
    "user@co.uk",
    "jane:pw@login.co.uk:443",
    "//co.uk/x",
    "\u00a0co.uk\n",
    "https://www.uk",
    "https://x.co.uk.",
    "http://a.b.example.co.uk",
    "localhost:8080",
    "https://www.localhost",
    "https://Localhost",
    "https://%E2%84%AAo.uk",
    "https://sub.%45xample.co.uk",
    "mailto:me@co.uk",
    "https://other.co.uk",
    "https://uk",
    "https://example.com/?u=example.co.uk",
    "androidapp://uk.co.example",
    "10.0.0.1",
    "https://[::1]/",
    // Hosts outside ASCII, raw or escaped, take an ASCII form the text does not hold.
    "https://b\u00fccher.co.uk/",
    "shop.b\u00fccher.co.uk",
    "https://b%C3%BCcher.co.uk",
    "https://ex\u0430mple.co.uk",
    "example\u3002co.uk",
    // A trailing dot is dropped before the dot test: "uk." is no host, "www.uk." is "uk".
    "uk.",
    "www.uk.",
    "https://co.uk.",
    "https://www.example.co.uk.:443/",
    "localhost.",
};

const std::vector<std::vector<std::string>> kHostLists = {
    {"example.co.uk"},
    {"co.uk"},
    {"uk"},
    {"login.co.uk"},
    {"a.localhost"},
    {"www.co.uk"},
    {"x.co.uk"},
    {"deep.example.co.uk"},
    {"10.0.0.1"},
    {"0.1"},
    {"other.co.uk", "example.co.uk"},
    {"localhost"},
    {"ko.uk"},
    {"xn--bcher-kva.co.uk"},
    {"shop.xn--bcher-kva.co.uk"},
    {"xn--exmple-4nf.co.uk"},
};

bool relatedToAny(const std::string& website, const std::vector<std::string>& hosts) {
    const auto host = HostExtractor::host(website);
    if (!host) return false;
    for (const auto& given : hosts) {
        if (HostExtractor::related(given, *host)) return true;
    }
    return false;
}

}  // namespace

TEST(HostPrefilter, NeverPassesOverARelatedWebsite) {
    for (const auto& hosts : kHostLists) {
        const HostPrefilter prefilter(hosts);
        for (const auto& website : kWebsites) {
            SCOPED_TRACE(hosts.front() + " / " + website);
            if (relatedToAny(website, hosts)) {
                EXPECT_TRUE(prefilter.mayMatch(website));
            }
        }
    }
}

TEST(HostPrefilter, PassesOverWebsitesThatCannotBeRelated) {
    struct Case {
        std::string host;
        std::string website;
        bool mayMatch;
    };
    const Case cases[] = {
        {"example.co.uk", "https://other.co.uk/", false},  // "co.uk" is not where a host starts
        {"example.co.uk", "https://mail.example.com", false},
        {"example.co.uk", "https://www.co.uk", true},
        {"example.co.uk", "https://x.org/?next=%2Fco.uk", true},  // a host may start after "/"
        {"example.co.uk", "https://other.co.uk/?next=%2Faccount", false},
        {"example.co.uk", "https://%E2%84%AA.example.org", true},  // escapes beyond ASCII: let through
        {"example.com", "androidapp://com.example.app", false},
        {"example.com", "https://www.com", true},
        {"example.com", "https://com./", false},     // "com." is no host
        {"example.com", "https://www.com./", true},  // "www.com." is the host "com"
        {"example.com", "https://com.example.org/", false},
        {"example.com", "https://b\u00fccher.org", true},  // outside ASCII: let through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " / " + c.website);
        EXPECT_EQ(HostPrefilter({c.host}).mayMatch(c.website), c.mayMatch);
    }
}

TEST(HostPrefilter, HostsItCannotReasonAboutLetEverythingThrough) {
    for (const std::string host : {"", ".co.uk", "co.uk.", "a..b", "\u00e9cole.fr"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(HostPrefilter({"example.com", host}).mayMatch("https://unrelated.org"));
    }
    EXPECT_FALSE(HostPrefilter({"example.com"}).mayMatch("https://unrelated.org"));
    EXPECT_FALSE(HostPrefilter({"example.com"}).mayMatch(std::string(100000, 'A')));
}
