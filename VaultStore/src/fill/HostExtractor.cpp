#include "vaultstore/fill/HostExtractor.hpp"

#include "AsciiHostName.hpp"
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

/// The text with every byte outside ASCII written as a percent escape, as an address with
/// letters outside ASCII is carried in a URI: the reader admits only ASCII, and gives the
/// host back decoded.
void appendEscapingNonAscii(std::string& to, std::string_view text) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            to.push_back(c);
        } else {
            to.push_back('%');
            to.push_back(kHex[byte >> 4U]);
            to.push_back(kHex[byte & 0x0FU]);
        }
    }
}

}  // namespace

std::optional<std::string> HostExtractor::host(std::string_view from) {
    const std::string_view trimmed = davivived::text::trimmedWhitespaceAndNewlinesView(from);
    if (trimmed.empty()) return std::nullopt;

    const bool hasScheme = trimmed.find(kSchemeSeparator) != std::string_view::npos;
    std::optional<std::string> host;
    if (!hasScheme || !detail::isAsciiText(trimmed)) {
        // One buffer per thread for the text with the added scheme: this runs for every
        // website of every login, and most of them are typed without a scheme.
        thread_local std::string withScheme;
        withScheme.clear();
        if (!hasScheme) withScheme.assign(kDefaultScheme);
        appendEscapingNonAscii(withScheme, trimmed);
        host = WebAddress::hostOf(withScheme);
    } else {
        host = WebAddress::hostOf(trimmed);
    }
    if (!host) return std::nullopt;

    std::optional<std::string> lower;
    if (detail::isAsciiText(*host)) {
        lower = asciiLowercased(std::move(*host));
    } else {
        lower = detail::AsciiHostName::of(davivived::text::lowercased(*host));
        if (!lower) return std::nullopt;
    }
    // A fully qualified name ("example.com.") is the same host as without its root dot. The
    // dot is dropped before the dot test, so that "com." is no host, as "com" is none.
    if (lower->ends_with('.')) lower->pop_back();
    if (!detail::isQualifiedHost(*lower)) return std::nullopt;
    // The dot test ran before this, so "www." followed by one label gives that label.
    if (lower->starts_with(kWwwPrefix)) lower->erase(0, kWwwPrefix.size());
    if (lower->empty()) return std::nullopt;
    return lower;
}

bool HostExtractor::related(std::string_view a, std::string_view b) {
    return detail::sameOrSubdomain(a, b) || detail::sameOrSubdomain(b, a);
}

}  // namespace vaultstore
