#include "vaultstore/items/WebsiteLink.hpp"

#include "vaultstore/fill/WebAddress.hpp"

#include "davivived/text/UnicodeText.hpp"

#include <exception>

namespace vaultstore {
namespace {

bool hasHost(const WebAddress& address) {
    return address.host() && !address.host()->empty();
}

std::optional<std::string> linkOf(std::string_view stored) {
    const std::string_view text = davivived::text::trimmedWhitespaceAndNewlinesView(stored);
    if (text.empty()) return std::nullopt;
    if (const auto address = WebAddress::parse(text); address && address->scheme()) {
        // An address with a scheme is taken as it is or refused; no second reading.
        const std::string scheme = davivived::text::lowercased(*address->scheme());
        if ((scheme == "http" || scheme == "https") && hasHost(*address)) return std::string(text);
        return std::nullopt;
    }
    if (text.find(' ') != std::string_view::npos) return std::nullopt;
    std::string withScheme = "https://";
    withScheme += text;
    const auto address = WebAddress::parse(withScheme);
    if (address && hasHost(*address)) return withScheme;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WebsiteLink::browserURL(std::string_view from) noexcept {
    try {
        return linkOf(from);
    } catch (const std::exception&) {
        return std::nullopt;  // only memory exhaustion could get here: no link then
    }
}

}  // namespace vaultstore
