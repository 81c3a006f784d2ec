#pragma once
// The one rule that turns a website text into a host that can be compared, and the one
// relation that says whether two hosts belong together. The identity builder, the unlocker's
// service-host filter, passkey registration matching and the AutoFill plug-in all go through
// these two, so they agree on every website.

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

class HostExtractor final {
public:
    HostExtractor() = delete;

    /// The host of a URL or a bare host as typed or received:
    /// 1. white space and line breaks trimmed at both ends; nothing left gives nothing;
    /// 2. "https://" put in front when the text holds no "://" anywhere (a "://" inside a
    ///    query counts too, and then nothing is added); bytes outside ASCII are read as
    ///    their percent escapes, as in an address carried in a URI;
    /// 3. read as a URI reference (WebAddress); unreadable text or no host gives nothing;
    /// 4. the host lower-cased (full Unicode mapping, no locale); a host outside ASCII then
    ///    takes its ASCII form ("bücher.de" gives "xn--bcher-kva.de"), and one that has none
    ///    gives nothing; ASCII hosts are kept as they are; empty gives nothing;
    /// 5. one trailing dot of a fully qualified name dropped; then accepted only when it
    ///    holds "." or is exactly "localhost" ("com." gives nothing, "www.com." gives "com");
    /// 6. one leading "www." removed; nothing left ("www..") gives nothing.
    /// Any scheme is accepted; user information, port, path, query and fragment are ignored.
    static std::optional<std::string> host(std::string_view from);

    /// True when the hosts are equal or one ends with "." followed by the other (a subdomain
    /// in either direction). Exact and case-sensitive: callers pass lower-case hosts. Texts
    /// compare as canonically equivalent Unicode, as the rest of the model does.
    static bool related(std::string_view a, std::string_view b);
};

}  // namespace vaultstore
