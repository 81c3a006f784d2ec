#pragma once
// A website address as the fill and item rules read it: one strict RFC 3986 URI reference
// (an absolute URI or a relative reference), split into the parts those rules look at.
//
// The parsing itself is Boost.URL's; this type only turns its result into plain texts, so
// that every rule that reads an address (host matching, website links, scanned one-time-code
// links) sees the same scheme, host, path and query for the same text. Nothing is normalised:
// the scheme and the host keep their letter case, and no default port or path is filled in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

class WebAddress {
public:
    /// The text read as a URI reference; nothing when it is not one (a space, a character
    /// outside RFC 3986, a bad percent escape, a bad port or IP literal, ...). Never throws
    /// for bad input. The text is not trimmed: callers trim first where their rule says so.
    static std::optional<WebAddress> parse(std::string_view text);

    /// The host of `text` read as by `parse(text).host()`, without keeping anything else:
    /// the host rule asks only for this, for every website of every login.
    static std::optional<std::string> hostOf(std::string_view text);

    /// The text as parsed.
    const std::string& text() const noexcept { return text_; }

    /// The scheme as written (letter case kept), or nothing for a relative reference. A host
    /// followed by ":" and a port with nothing before it ("example.com:8080") is read by
    /// RFC 3986 as the scheme "example.com".
    const std::optional<std::string>& scheme() const noexcept { return scheme_; }

    /// The host, percent-decoded, letter case kept: nothing when the address has no
    /// authority ("//" after the scheme), or when the decoded host is not UTF-8 text; an
    /// empty text for an empty authority ("https://"). An IP literal keeps its brackets
    /// ("[::1]"). User information and port are not part of it.
    const std::optional<std::string>& host() const noexcept { return host_; }

    /// The port digits as written, or nothing when there is no port (or it is empty).
    const std::optional<std::string>& port() const noexcept { return port_; }

    /// The path, percent-decoded; empty when there is none. Nothing when the decoded path is
    /// not UTF-8 text.
    std::optional<std::string> path() const;

    /// One "name=value" piece of the query, percent-decoded ("+" stays "+"). A piece without
    /// "=" has no value; "name=" has an empty one.
    struct QueryItem {
        std::string name;
        std::optional<std::string> value;
        friend bool operator==(const QueryItem&, const QueryItem&) = default;
    };

    /// The query split at "&", in order (empty pieces included, as RFC 3986 keeps them);
    /// nothing when the address has no "?". A piece whose name or value does not decode to
    /// UTF-8 text is left out.
    std::optional<std::vector<QueryItem>> queryItems() const;

private:
    WebAddress() = default;

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> host_;
    std::optional<std::string> port_;
    std::string encodedPath_;
    std::optional<std::string> encodedQuery_;
};

}  // namespace vaultstore
