#pragma once
// Whether a stored website may be opened in the web browser, and as which address. Only
// http and https addresses with a host are offered; a bare host (with or without a path)
// is read as https. Nothing else is normalised: the address is the stored text, trimmed,
// with "https://" in front for a bare host.

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

class WebsiteLink {
public:
    WebsiteLink() = delete;

    /// The address to open, or nothing: for text without content, for any other scheme
    /// (RFC 3986 also reads "host:port" as the scheme "host"), for an address without a host,
    /// and for a bare text holding a space. Never throws, whatever the bytes.
    static std::optional<std::string> browserURL(std::string_view from) noexcept;
};

}  // namespace vaultstore
