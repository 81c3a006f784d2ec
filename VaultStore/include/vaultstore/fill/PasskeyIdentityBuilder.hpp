#pragma once
// Turns the decrypted items into the passkey identities of the AutoFill store.

#include "davivived/model/VaultItem.hpp"
#include "vaultstore/fill/PasskeyDescriptor.hpp"

#include <vector>

namespace vaultstore {

class PasskeyIdentityBuilder final {
public:
    PasskeyIdentityBuilder() = delete;

    /// One descriptor per stored passkey with a user handle, in item order and then passkey
    /// order, without de-duplication; logins without a user name still give theirs. The name
    /// shown is the passkey's user name when it is not blank (white space and line breaks),
    /// else its display name under the same test, else the item's name (even empty); the
    /// chosen text is used as stored, untrimmed.
    static std::vector<PasskeyDescriptor> descriptors(const std::vector<davivived::VaultItem>& from);
};

}  // namespace vaultstore
