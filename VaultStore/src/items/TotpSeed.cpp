/*
 * Reads a scanned or pasted authenticator seed. Any text that yields a one-time code configuration
 * is kept as the raw seed, and an otpauth address also supplies issuer and account. The issuer
 * comes from the first issuer query item, or else from the first piece of the label; the account
 * comes from the label's last piece.
 */
#include "vaultstore/items/TotpSeed.hpp"

#include "vaultstore/fill/WebAddress.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <exception>
#include <vector>

namespace vaultstore {
namespace {

namespace text = davivived::text;

bool startsWithOtpauth(std::string_view value) {
    constexpr std::string_view prefix = "otpauth://";
    if (value.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = value[i];
        // Only ASCII capitals are lowered, so the scheme matches in any case.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

// The label split at ":" into at most two pieces, empty pieces dropped without counting
// towards the two; the second piece keeps any further colons. Each piece then trimmed of
// white space (not line breaks).
std::vector<std::string> labelPieces(std::string_view label) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop stops once one piece is found, so ::Acme:a:b gives the pieces Acme and a:b.
    for (std::size_t i = 0; i < label.size() && pieces.empty(); ++i) {
        if (label[i] != ':') continue;
        if (i > start) pieces.push_back(label.substr(start, i - start));
        start = i + 1;
    }
    if (start < label.size()) pieces.push_back(label.substr(start));
    std::vector<std::string> trimmed;
    trimmed.reserve(pieces.size());
    for (const std::string_view piece : pieces) trimmed.push_back(text::trimmingWhitespace(piece));
    return trimmed;
}

std::optional<TotpSeed> seedOf(std::string_view scanned) {
    const std::string_view raw = text::trimmedWhitespaceAndNewlinesView(scanned);
    // Text that yields no code configuration is no seed at all.
    if (!davivived::Totp::config(raw)) return std::nullopt;
    TotpSeed seed{.raw = davivived::SecureString(raw.data(), raw.size()), .issuer = {}, .account = {}};
    if (!startsWithOtpauth(raw)) return seed;

    const auto address = WebAddress::parse(raw);
    // An otpauth address must also parse and have the host totp in any case; otherwise the whole
    // seed is rejected, even though its configuration parsed.
    if (!address || !address->host() || text::lowercased(*address->host()) != "totp") return std::nullopt;
    const auto path = address->path();
    if (!path) return std::nullopt;
    std::string_view label = *path;
    while (!label.empty() && label.front() == '/') label.remove_prefix(1);
    while (!label.empty() && label.back() == '/') label.remove_suffix(1);
    const std::vector<std::string> pieces = labelPieces(label);

    if (const auto items = address->queryItems()) {
        for (const WebAddress::QueryItem& item : *items) {
            if (text::lowercased(item.name) != "issuer") continue;
            // If the first issuer item has no value or a blank one, the search still ends there
            // and the issuer is left to the label.
            if (item.value) {
                std::string issuer = text::trimmingWhitespace(*item.value);
                if (!issuer.empty()) seed.issuer = std::move(issuer);
            }
            break;  // only the first issuer item counts
        }
    }
    if (!seed.issuer && pieces.size() == 2 && !pieces.front().empty()) seed.issuer = pieces.front();
    if (!pieces.empty() && !pieces.back().empty()) seed.account = pieces.back();
    return seed;
}

}  // namespace

std::optional<TotpSeed> TotpSeed::parse(std::string_view text) noexcept {
    try {
        return seedOf(text);
    } catch (const std::exception&) {
        return std::nullopt;  // only memory exhaustion could get here: no seed then
    }
}

}  // namespace vaultstore
