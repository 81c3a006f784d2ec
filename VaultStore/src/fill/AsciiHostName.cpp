#include "AsciiHostName.hpp"

#include "HostRelation.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

namespace vaultstore::detail {
namespace {

// Failures that ASCII hosts are not checked for either: "r3---sn-abc.example.com" is a host
// today, so its Unicode neighbours must not be refused for the same hyphens or lengths.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

struct IdnaCloser {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

/// The one converter, opened once; ICU allows it to be used from any thread.
const UIDNA* converter() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened =
            uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        if (U_FAILURE(status)) {
            uidna_close(opened);
            opened = nullptr;
        }
        return std::unique_ptr<UIDNA, IdnaCloser>(opened);
    }();
    return idna.get();
}

/// The characters of an RFC 3986 registered name, less the escape sign ("%") and upper case,
/// which the ASCII form never holds.
bool isHostCharacter(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

std::optional<std::string> toAscii(const std::string& host) {
    const UIDNA* idna = converter();
    if (idna == nullptr) return std::nullopt;
    std::string ascii(host.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()),
                                                      ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            ascii.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // ICU reports a refused name in the errors and leaves the status alone.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
        ascii.resize(static_cast<std::size_t>(length));
        if (!std::all_of(ascii.begin(), ascii.end(), isHostCharacter)) return std::nullopt;
        return ascii;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AsciiHostName::of(std::string host) {
    if (isAsciiText(host)) return host;
    if (host.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    return toAscii(host);
}

std::optional<std::string> AsciiHostName::ofGiven(std::string_view host) {
    std::string lower = davivived::text::lowercased(host);
    if (lower.ends_with('.')) {
        lower.pop_back();
        // As the host rule has it: a single label with its root dot ("com.") is no host, so
        // it never becomes a parent of every website under that label.
        if (!isQualifiedHost(lower)) return std::nullopt;
    }
    if (lower.empty()) return std::nullopt;
    return of(std::move(lower));
}

}  // namespace vaultstore::detail
