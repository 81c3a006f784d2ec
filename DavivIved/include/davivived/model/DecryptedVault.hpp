#pragma once
// The decryption of one sync: items in server order, folders sorted by name.

#include "davivived/crypto/OrganizationKeys.hpp"
#include "davivived/model/Folder.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/model/VaultSharing.hpp"

#include <vector>

namespace davivived {

struct DecryptedVault {
    std::vector<VaultItem> items;
    std::vector<Folder> folders;
    /// The organisations, collections and policies, and what could not be opened.
    VaultSharing sharing{};
    /// The keys of the organisations that opened, for the writes of their items.
    OrganizationKeys organizationKeys{};
    // No equality: a decrypted vault is consumed, never compared.
};

}  // namespace davivived
