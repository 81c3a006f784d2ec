#pragma once
// The decryption of one sync: items in server order, folders sorted by name.

#include "davivived/model/Folder.hpp"
#include "davivived/model/VaultItem.hpp"

#include <vector>

namespace davivived {

struct DecryptedVault {
    std::vector<VaultItem> items;
    std::vector<Folder> folders;
    // No equality: a decrypted vault is consumed, never compared.
};

}  // namespace davivived
