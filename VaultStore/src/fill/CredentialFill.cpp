/*
 * Serves fill requests from a vector of vault items: finding the item behind a record identifier,
 * computing one-time codes, finding passkeys and building the filtered list offered to the user.
 * Every lookup skips archived items through fillableLogin. The list is narrowed as pointers into
 * the caller's vector, and only the survivors are copied. Ids, usernames and relying parties
 * compare by canonical equivalence, so differently composed Unicode spellings of one text match.
 */
#include "vaultstore/fill/CredentialFill.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "vaultstore/fill/ServiceHostFilter.hpp"

#include <algorithm>

namespace vaultstore {
namespace {

using davivived::VaultItem;
using davivived::text::canonicallyEquivalent;

// An archived item is never offered, filled or counted by the fill lists.
const VaultItem::Login* fillableLogin(const VaultItem& item) {
    return item.isArchived() ? nullptr : item.login();
}

bool hasUsableSeed(const VaultItem& item) {
    const auto* login = fillableLogin(item);
    // A seed that Totp::config cannot parse counts as no seed, so such an item is left out of
    // every one-time-code list.
    return login != nullptr && login->totpSeed &&
           davivived::Totp::config(std::string_view(*login->totpSeed)).has_value();
}

/// The passkeys for a relying party, as item and passkey pointers into `in`.
template <typename Visit>
void forEachPasskeyOf(std::string_view relyingParty, const std::vector<VaultItem>& in, Visit visit) {
    for (const auto& item : in) {
        const auto* login = fillableLogin(item);
        if (login == nullptr) continue;
        for (const auto& passkey : login->passkeys) {
            // An item holding several passkeys for the same relying party is visited once for each
            // of them.
            if (canonicallyEquivalent(passkey.rpID(), relyingParty)) visit(item, passkey);
        }
    }
}

bool matchesQuery(const VaultItem& item, const davivived::text::FoldedSearch& query) {
    if (query.occursIn(item.name)) return true;
    const auto* login = item.login();
    return login != nullptr && login->username && query.occursIn(*login->username);
}

std::vector<VaultItem> copies(const std::vector<const VaultItem*>& items) {
    std::vector<VaultItem> result;
    result.reserve(items.size());
    for (const auto* item : items) result.push_back(*item);
    return result;
}

}  // namespace

std::optional<std::string> CredentialFill::itemID(std::optional<std::string_view> fromRecordIdentifier) {
    if (!fromRecordIdentifier) return std::nullopt;
    const std::string_view text = *fromRecordIdentifier;
    // Leading '|' characters are skipped and the id runs up to the next '|', so "abc|example.com"
    // and "|abc|x" both give "abc", while "" and "|||" give nothing.
    const std::size_t begin = text.find_first_not_of('|');
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = text.find('|', begin);
    return std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

std::optional<VaultItem> CredentialFill::item(std::optional<std::string_view> recordIdentifier,
                                              std::optional<std::string_view> username,
                                              const std::vector<VaultItem>& in) {
    const auto id = itemID(recordIdentifier);
    if (!id) return std::nullopt;
    // With a username given, an item whose id and username both match comes first; an empty
    // username skips this pass.
    if (username && !username->empty()) {
        for (const auto& candidate : in) {
            const auto* login = fillableLogin(candidate);
            if (login != nullptr && login->username && canonicallyEquivalent(candidate.id, *id) &&
                canonicallyEquivalent(*login->username, *username))
                return candidate;
        }
    }
    // Fallback: the first non-archived item with the id, whatever its username or whether it has a
    // login at all.
    for (const auto& candidate : in) {
        if (!candidate.isArchived() && canonicallyEquivalent(candidate.id, *id)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> CredentialFill::oneTimeCode(const VaultItem& item, davivived::Instant at) {
    const auto* login = item.login();
    // Nothing when there is no login, no seed, or a seed that does not parse; otherwise the code
    // for the instant `at`.
    if (login == nullptr || !login->totpSeed) return std::nullopt;
    const auto config = davivived::Totp::config(std::string_view(*login->totpSeed));
    if (!config) return std::nullopt;
    return davivived::Totp::code(*config, at);
}

std::vector<VaultItem> CredentialFill::itemsWithOneTimeCodes(const std::vector<VaultItem>& items) {
    std::vector<VaultItem> result;
    // The kept items stay in their input order.
    std::copy_if(items.begin(), items.end(), std::back_inserter(result), hasUsableSeed);
    return result;
}

std::optional<CredentialFill::PasskeyMatch> CredentialFill::passkey(davivived::ByteView credentialID,
                                                                    const std::vector<VaultItem>& in) {
    for (const auto& item : in) {
        const auto* login = fillableLogin(item);
        if (login == nullptr) continue;
        for (const auto& stored : login->passkeys) {
            // The credential ID is compared byte for byte, with lengths included, and the first
            // item in `in` that holds it wins.
            if (std::equal(stored.credentialID().begin(), stored.credentialID().end(), credentialID.begin(),
                           credentialID.end()))
                return PasskeyMatch{item, stored};
        }
    }
    return std::nullopt;
}

std::vector<CredentialFill::PasskeyMatch> CredentialFill::passkeys(std::string_view forRelyingParty,
                                                                   const std::vector<VaultItem>& in) {
    std::vector<PasskeyMatch> matches;
    forEachPasskeyOf(forRelyingParty, in, [&](const VaultItem& item, const davivived::Passkey& passkey) {
        matches.push_back(PasskeyMatch{item, passkey});
    });
    return matches;
}

std::vector<VaultItem> CredentialFill::listResults(const std::vector<VaultItem>& in,
                                                   const std::vector<std::string>& serviceHosts, std::string_view query,
                                                   bool requiresOneTimeCode,
                                                   std::optional<std::string_view> requiresPasskeyFor) {
    // The narrowing works on pointers into `in`; only the result is copied.
    std::vector<const VaultItem*> candidates;
    // With a relying party, only items holding a passkey for it are candidates; otherwise every
    // non-archived login is.
    if (requiresPasskeyFor) {
        forEachPasskeyOf(*requiresPasskeyFor, in,
                         [&](const VaultItem& item, const davivived::Passkey&) { candidates.push_back(&item); });
    } else {
        for (const auto& item : in) {
            if (fillableLogin(item) != nullptr) candidates.push_back(&item);
        }
    }
    if (requiresOneTimeCode) {
        std::erase_if(candidates, [](const VaultItem* item) { return !hasUsableSeed(*item); });
    }

    const std::string trimmed = davivived::text::trimmingWhitespaceAndNewlines(query);
    // An empty or whitespace-only query lists by service host, except for passkey requests, where
    // the relying party has already narrowed the list and the hosts are not applied.
    if (trimmed.empty()) {
        if (requiresPasskeyFor) return copies(candidates);
        return copies(ServiceHostFilter::filter(candidates, serviceHosts));
    }
    // Folded once, looked for in every candidate: letter case only, accents must match.
    const davivived::text::FoldedSearch search(trimmed, davivived::text::Folding::caseOnly);
    // A query matches when it occurs in the item's name or in its username; the service hosts play
    // no part once a query is given.
    std::erase_if(candidates, [&](const VaultItem* item) { return !matchesQuery(*item, search); });
    return copies(candidates);
}

}  // namespace vaultstore
