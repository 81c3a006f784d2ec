#pragma once
// The one form in which hosts are compared and published: a host written with letters outside
// ASCII ("bücher.de", typed, escaped or sent by a browser) is taken in its ASCII form
// ("xn--bcher-kva.de", UTS #46), so that every spelling of one name is one host, while a
// look-alike ("exаmple.com" with a Cyrillic "а") keeps an ASCII form of its own and never
// meets the name it imitates. ASCII hosts are never touched.

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore::detail {

class AsciiHostName final {
public:
    AsciiHostName() = delete;

    /// `host` (lower-cased already) unchanged when it is ASCII. Otherwise its UTS #46 ASCII
    /// form (non-transitional, with the bidirectional and joiner checks), or nothing when the
    /// name fails any rule other than the hyphen and length ones (which ASCII hosts are not
    /// held to either), or when the form holds a character no host of an address can hold
    /// (a full-width "/" maps to "/").
    static std::optional<std::string> of(std::string host);

    /// A host a caller hands in for matching (a request's host, a relying party): lower-cased,
    /// one trailing dot of a fully qualified name dropped, then as `of`. Nothing when that
    /// fails or leaves nothing, or when the dot was dropped from a single label other than
    /// "localhost" ("com." is no host, as the host rule has it).
    static std::optional<std::string> ofGiven(std::string_view host);
};

}  // namespace vaultstore::detail
