#pragma once
// The questions the AutoFill plug-in asks of a freshly decrypted item list: which item an
// identity handed back by the store refers to, which items the picker shows for a request,
// which logins carry one-time codes, and which logins hold a passkey for a relying party.
// Pure functions: nothing is cached and nothing is written.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

class CredentialFill final {
public:
    CredentialFill() = delete;

    /// A login and one of its passkeys.
    struct PasskeyMatch {
        davivived::VaultItem item;
        davivived::Passkey passkey;
        friend bool operator==(const PasskeyMatch&, const PasskeyMatch&) = default;
    };

    /// The item id of a record identifier: the first piece when the text is split at every "|"
    /// and empty pieces are dropped ("|id|x" gives "id"). Nothing for an absent or empty
    /// identifier, or one of bars only.
    static std::optional<std::string> itemID(std::optional<std::string_view> fromRecordIdentifier);

    /// The item a record identifier refers to. With a user name (present and not empty, not
    /// trimmed), the first login with that id and exactly that user name; otherwise, or when
    /// there is none, the first item with that id of any kind. Only the id part of the
    /// identifier counts.
    static std::optional<davivived::VaultItem> item(std::optional<std::string_view> recordIdentifier,
                                                    std::optional<std::string_view> username,
                                                    const std::vector<davivived::VaultItem>& in);

    /// The login's one-time code at a moment; nothing for another kind, no seed or an unusable one.
    static std::optional<std::string> oneTimeCode(const davivived::VaultItem& item, davivived::Instant at);

    /// The logins whose seed gives a one-time-code configuration, in list order.
    static std::vector<davivived::VaultItem> itemsWithOneTimeCodes(const std::vector<davivived::VaultItem>& items);

    /// The first passkey, in item and then passkey order, with exactly these credential ID bytes.
    static std::optional<PasskeyMatch> passkey(davivived::ByteView credentialID,
                                               const std::vector<davivived::VaultItem>& in);

    /// Every passkey whose relying-party identifier equals the given one exactly (letter case
    /// counts, no host rule), in item and then passkey order; a login may appear more than once.
    static std::vector<PasskeyMatch> passkeys(std::string_view forRelyingParty,
                                              const std::vector<davivived::VaultItem>& in);

    /// What the picker lists. The logins; for a passkey request, the login of each passkey for
    /// the relying party (once per passkey); for a one-time-code request, of those the ones
    /// with a usable seed. Then, with a search text that is blank after trimming white space
    /// and line breaks: in passkey mode that list, else those related to the service hosts
    /// (every one with no hosts). With a search text: those whose name, or failing that user
    /// name, contains the trimmed text ignoring letter case only (accents must match); the
    /// service hosts play no part then.
    static std::vector<davivived::VaultItem> listResults(const std::vector<davivived::VaultItem>& in,
                                                         const std::vector<std::string>& serviceHosts,
                                                         std::string_view query, bool requiresOneTimeCode,
                                                         std::optional<std::string_view> requiresPasskeyFor);
};

}  // namespace vaultstore
