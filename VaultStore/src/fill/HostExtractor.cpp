#include "vaultstore/fill/HostExtractor.hpp"

#include "HostRelation.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "vaultstore/fill/WebAddress.hpp"

namespace vaultstore {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kDefaultScheme = "https://";
constexpr std::string_view kWwwPrefix = "www.";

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
    return detail::sameOrSubdomain(a, b) || detail::sameOrSubdomain(b, a);
}

}  // namespace vaultstore
