#pragma once
// One password identity, and with it one one-time-code identity when the login has a usable
// seed, for one login and one website host: what the AutoFill store offers before the plug-in
// runs. Its record identifier is the key by which the plug-in finds the item again.

#include <string>

namespace vaultstore {

struct CredentialDescriptor {
    /// The host of one of the login's websites, by the host rule (lower case, no leading "www.").
    std::string serviceHost;
    /// The login's user name exactly as stored: never empty, not trimmed.
    std::string username;
    /// The item id, "|", then `serviceHost`.
    std::string recordIdentifier;
    /// The login's seed gives a one-time-code configuration.
    bool hasOneTimeCode = false;

    friend bool operator==(const CredentialDescriptor&, const CredentialDescriptor&) = default;
};

}  // namespace vaultstore
