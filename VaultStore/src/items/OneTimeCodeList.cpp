/*
 * Builds the list of one-time code entries from unarchived logins whose stored seed yields a code
 * configuration. A case-folded search of name and username can narrow the list. The entries are
 * then ordered by name for the given locale.
 */
#include "vaultstore/items/OneTimeCodeList.hpp"

#include "davivived/text/UnicodeText.hpp"

#include "items/TextFields.hpp"

namespace vaultstore {

namespace text = davivived::text;
using davivived::VaultItem;

std::vector<OneTimeCodeEntry> OneTimeCodeList::entries(const std::vector<VaultItem>& from, std::string_view matching,
                                                       const char* locale) {
    const text::FoldedSearch search(text::trimmedWhitespaceAndNewlinesView(matching), text::Folding::caseOnly);
    std::vector<OneTimeCodeEntry> found;
    for (const VaultItem& item : from) {
        const VaultItem::Login* login = item.login();
        if (login == nullptr || item.isArchived() || !login->totpSeed) continue;
        auto config = davivived::Totp::config(*login->totpSeed);
        if (!config) continue;
        // An empty or all-blank query keeps every item; otherwise the query must occur in the name
        // or the username.
        if (!search.isEmpty() && !search.occursIn(item.name) &&
            !(login->username && search.occursIn(*login->username))) {
            continue;
        }
        found.push_back(OneTimeCodeEntry{
            .id = item.id,
            .name = item.name,
            .username = login->username ? std::optional<std::string>(items::textOf(login->username)) : std::nullopt,
            .uris = login->uris,
            .config = std::move(*config),
            .reprompt = item.reprompt,
        });
    }

    std::vector<std::string_view> names;
    names.reserve(found.size());
    for (const OneTimeCodeEntry& entry : found) names.push_back(entry.name);
    // The order is a list of positions into found. The name views point into found, so the order
    // is computed before any entry is moved out.
    const std::vector<std::size_t> order = text::localizedCaseInsensitiveOrder(names, locale);
    std::vector<OneTimeCodeEntry> sorted;
    sorted.reserve(found.size());
    for (const std::size_t position : order) sorted.push_back(std::move(found[position]));
    return sorted;
}

}  // namespace vaultstore
