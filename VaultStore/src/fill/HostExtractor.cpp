#include "vaultstore/fill/HostExtractor.hpp"

#include "HostRelation.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "vaultstore/fill/WebAddress.hpp"

namespace vaultstore {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kDefaultScheme = "https://";
constexpr std::string_view kWwwPrefix = "www.";

/// Full lower-casing of ASCII text is ASCII lower-casing, done in place.
std::string asciiLowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::optional<std::string> HostExtractor::host(std::string_view from) {
    const std::string_view trimmed = davivived::text::trimmedWhitespaceAndNewlinesView(from);
    if (trimmed.empty()) return std::nullopt;

    std::optional<std::string> host;
    if (trimmed.find(kSchemeSeparator) == std::string_view::npos) {
        // One buffer per thread for the text with the added scheme: this runs for every
        // website of every login, and most of them are typed without a scheme.
        thread_local std::string withScheme;
        withScheme.assign(kDefaultScheme).append(trimmed);
        host = WebAddress::hostOf(withScheme);
    } else {
        host = WebAddress::hostOf(trimmed);
    }
    if (!host) return std::nullopt;

    std::string lower =
        detail::isAsciiText(*host) ? asciiLowercased(std::move(*host)) : davivived::text::lowercased(*host);
    if (lower.empty()) return std::nullopt;
    if (lower.find('.') == std::string::npos && lower != "localhost") return std::nullopt;
    // The dot test ran before this, so "www." alone leaves the empty host, as the rule says.
    if (lower.starts_with(kWwwPrefix)) lower.erase(0, kWwwPrefix.size());
    return lower;
}

bool HostExtractor::related(std::string_view a, std::string_view b) {
    return detail::sameOrSubdomain(a, b) || detail::sameOrSubdomain(b, a);
}

}  // namespace vaultstore
