#include "vaultstore/fill/HostExtractor.hpp"

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"
#include "vaultstore/fill/WebAddress.hpp"

#include <algorithm>

namespace vaultstore {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kDefaultScheme = "https://";
constexpr std::string_view kWwwPrefix = "www.";

bool isAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// `longer` is `shorter` with at least one label and a "." in front.
bool isSubdomain(std::string_view longer, std::string_view shorter) noexcept {
    return longer.size() > shorter.size() && longer.ends_with(shorter) &&
           longer[longer.size() - shorter.size() - 1] == '.';
}

bool relatedBytes(std::string_view a, std::string_view b) noexcept {
    return a == b || isSubdomain(a, b) || isSubdomain(b, a);
}

}  // namespace

std::optional<std::string> HostExtractor::host(std::string_view from) {
    const std::string trimmed = davivived::text::trimmingWhitespaceAndNewlines(from);
    if (trimmed.empty()) return std::nullopt;

    std::optional<std::string> host;
    if (trimmed.find(kSchemeSeparator) == std::string::npos) {
        std::string withScheme;
        withScheme.reserve(kDefaultScheme.size() + trimmed.size());
        withScheme.append(kDefaultScheme).append(trimmed);
        host = WebAddress::hostOf(withScheme);
    } else {
        host = WebAddress::hostOf(trimmed);
    }
    if (!host) return std::nullopt;

    std::string lower = davivived::text::lowercased(*host);
    if (lower.empty()) return std::nullopt;
    if (lower.find('.') == std::string::npos && lower != "localhost") return std::nullopt;
    // The dot test ran before this, so "www." alone leaves the empty host, as the rule says.
    if (lower.starts_with(kWwwPrefix)) lower.erase(0, kWwwPrefix.size());
    return lower;
}

bool HostExtractor::related(std::string_view a, std::string_view b) {
    if (relatedBytes(a, b)) return true;
    // Different ASCII hosts stay different under normalisation; so do texts that are not UTF-8.
    if ((isAscii(a) && isAscii(b)) || !davivived::utf8::isValid(a) || !davivived::utf8::isValid(b)) return false;
    return relatedBytes(davivived::text::nfc(a), davivived::text::nfc(b));
}

}  // namespace vaultstore
