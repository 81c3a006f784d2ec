#pragma once
// A cheap test that passes over websites which cannot be related to any of a request's hosts,
// so that the service-host filter runs the host rule (a full URI parse) only on the few that
// might be. It never decides a match: a website it lets through still goes through the rule.
//
// Why it is sound. With its escapes decoded, and when neither it nor any escape holds a byte
// outside ASCII, a website text holds the host the rule gives, ASCII letter case aside (the
// parser admits only ASCII in a host, an ASCII host is never changed to another form, and
// nothing but trimming, one leading "www." and one trailing dot is taken away); in it a host
// is never preceded by a letter, digit, "-", ".", "_" or "~" (only by "/", "@", white space
// or nothing), except the rest of a removed "www.". A host outside ASCII takes an ASCII form
// the text does not hold, so such a website is always let through. A host h is related to a
// given host g when:
//  - h is g or ends with "." and g: then the text holds g;
//  - g ends with "." and h: then h is exactly one of g's shorter label suffixes. One with a
//    dot stands in the text at the start of the host, so not after one of the characters
//    above, or right after "www.". One without a dot can only come from the host "localhost"
//    (the same test) or from "www." and that label, which the text then holds (the rule
//    gives no host for a single label with a trailing dot).
// The text must therefore show one of these. This holds for every given host that is ASCII
// with no empty label; with any other given host the test lets every website through.

#include <string>
#include <string_view>
#include <vector>

namespace vaultstore::detail {

class HostPrefilter {
public:
    /// `hosts` are the given hosts already lower-cased.
    explicit HostPrefilter(const std::vector<std::string>& hosts);

    /// False only when no host the rule could take from `website` is related to a given host.
    bool mayMatch(std::string_view website) const;

private:
    bool active_ = true;
    /// Texts the website must hold somewhere: the given hosts, "www." and a last label.
    std::vector<std::string> anywhere_;
    /// Texts the website must hold where a host can begin: the shorter label suffixes.
    std::vector<std::string> atHostStart_;
};

}  // namespace vaultstore::detail
