#pragma once
// The logins that carry a usable one-time-code seed, narrowed by a search text and
// ordered by name: the rows of the codes list.
//
// This search differs from the vault filter on purpose, and users see it: it ignores
// letter case only (accents must match) and looks only at the name and the user name.

#include "davivived/auth/Totp.hpp"
#include "davivived/model/VaultItem.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

/// One row of the codes list; its identity is the item's id.
struct OneTimeCodeEntry {
    std::string id;
    std::string name;
    /// The login's user name exactly as stored (absent, empty or not).
    std::optional<std::string> username;
    /// The login's websites exactly as stored.
    std::vector<std::string> uris;
    davivived::Totp::Config config;
    /// The login asks for the master password before its secrets show: its code is not shown
    /// in the list, and every copy asks.
    bool reprompt = false;

    friend bool operator==(const OneTimeCodeEntry& a, const OneTimeCodeEntry& b) = default;
};

class OneTimeCodeList {
public:
    OneTimeCodeList() = delete;

    /// The logins of `from` whose seed gives a configuration and, when the trimmed search
    /// text is not empty, whose name or user name holds it (letter case ignored); in name
    /// order under the collation of `locale` (nullptr: the user's) with letter case ignored,
    /// names that compare the same in vault order. Pure; never fails.
    static std::vector<OneTimeCodeEntry> entries(const std::vector<davivived::VaultItem>& from,
                                                 std::string_view matching, const char* locale = nullptr);
};

}  // namespace vaultstore
