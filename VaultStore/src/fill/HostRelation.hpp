#pragma once
// The subdomain test behind the host relation, shared by the relation itself and by passkey
// registration matching (which applies it in one direction only). Hosts compare as the model
// compares texts: canonically equivalent Unicode is the same host.

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/Utf8.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace vaultstore::detail {

/// Whether the host rule takes `host` (lower case, without its root dot) as a host: a name
/// with a dot inside, or "localhost". A single label ("com") would relate to every website
/// under it.
inline bool isQualifiedHost(std::string_view host) noexcept {
    return host.find('.') != std::string_view::npos || host == "localhost";
}

/// `host` is `parent`, or `parent` with at least one label and a "." in front.
inline bool sameOrSubdomainBytes(std::string_view host, std::string_view parent) noexcept {
    if (host.size() == parent.size()) return host == parent;
    return host.size() > parent.size() && host.ends_with(parent) && host[host.size() - parent.size() - 1] == '.';
}

inline bool isAsciiText(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// True when the two need comparing in NFC: both are UTF-8 and one is not plain ASCII.
/// Different ASCII texts stay different under normalisation; bytes that are not UTF-8 equal
/// only the same bytes.
inline bool needsNormalising(std::string_view a, std::string_view b) {
    return !(isAsciiText(a) && isAsciiText(b)) && davivived::utf8::isValid(a) && davivived::utf8::isValid(b);
}

inline bool sameOrSubdomain(std::string_view host, std::string_view parent) {
    if (sameOrSubdomainBytes(host, parent)) return true;
    if (!needsNormalising(host, parent)) return false;
    return sameOrSubdomainBytes(davivived::text::nfc(host), davivived::text::nfc(parent));
}

}  // namespace vaultstore::detail
