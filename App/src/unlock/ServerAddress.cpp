#include "corvanta/unlock/ServerAddress.hpp"

#include "davivived/text/UnicodeText.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace corvanta {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::string> normalizedServerURL(std::string_view typed) {
    const std::string trimmed = davivived::text::trimmingWhitespaceAndNewlines(typed);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find(' ') != std::string::npos) return std::nullopt;

    // Only ASCII letters matter for the scheme test, so an ASCII lower-casing of the start is
    // enough (and keeps every other character as it is).
    std::string lower = trimmed.substr(0, 8);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool hasSchemeAndSlashes = startsWith(lower, "http://") || startsWith(lower, "https://");
    if (!hasSchemeAndSlashes && (startsWith(lower, "http:") || startsWith(lower, "https:"))) return std::nullopt;
    std::string candidate = hasSchemeAndSlashes ? trimmed : "https://" + trimmed;

    const auto parsed = boost::urls::parse_uri(boost::core::string_view(candidate.data(), candidate.size()));
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& url = *parsed;
    // Boost.URL ends a port at its first non-digit and reads the rest as the path
    // ("https://host:80a"); after an authority RFC 3986 allows only an empty path or one
    // starting with "/".
    const auto path = url.encoded_path();
    if (!path.empty() && path.front() != '/') return std::nullopt;

    std::string scheme(url.scheme());
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "http" && scheme != "https") return std::nullopt;

    if (!url.has_authority()) return std::nullopt;
    const std::string host = url.encoded_host().decode();
    if (host.empty() || host.find('@') != std::string::npos) return std::nullopt;
    if (url.has_userinfo() || url.has_query() || url.has_fragment()) return std::nullopt;
    return candidate;
}

}  // namespace corvanta
