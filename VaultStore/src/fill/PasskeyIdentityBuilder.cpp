/*
 * Turns vault items into the passkey descriptors published for AutoFill: one for each passkey,
 * with a user handle, of each login that is not archived.
 */
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"

#include "davivived/text/UnicodeText.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {
namespace {

bool isPresentAndNotBlank(const std::optional<std::string>& text) {
    return text && !davivived::text::trimmingWhitespaceAndNewlines(*text).empty();
}

}  // namespace

std::vector<PasskeyDescriptor> PasskeyIdentityBuilder::descriptors(const std::vector<davivived::VaultItem>& from) {
    std::vector<PasskeyDescriptor> result;
    for (const auto& item : from) {
        const auto* login = item.login();
        if (login == nullptr || item.isArchived()) continue;
        for (const auto& passkey : login->passkeys) {
            // A passkey without a user handle is skipped, because the descriptor needs one.
            if (!passkey.userHandle()) continue;
            // Takes the first of user name, user display name and item name that is not blank. For
            // example, user name "  " and display name "Ann" give "Ann".
            const std::string_view shownName = isPresentAndNotBlank(passkey.userName()) ? *passkey.userName()
                                               : isPresentAndNotBlank(passkey.userDisplayName())
                                                   ? *passkey.userDisplayName()
                                                   : item.name;
            // Item id, a bar, then the relying party id, e.g. id "abc" and rp "example.com" give
            // "abc|example.com".
            std::string recordIdentifier;
            recordIdentifier.reserve(item.id.size() + 1 + passkey.rpID().size());
            recordIdentifier.append(item.id).append(1, '|').append(passkey.rpID());
            result.push_back(PasskeyDescriptor{passkey.rpID(), std::string(shownName), passkey.credentialID(),
                                               *passkey.userHandle(), std::move(recordIdentifier)});
        }
    }
    return result;
}

}  // namespace vaultstore
