#pragma once
// Whether a typed master password is the account's, checked on the machine alone: the master
// key is derived from it as an unlock derives it, and the protected user key must open under
// the stretched key. The application and the AutoFill driver ask it before they show the
// secrets of an item that asks for the master password, and the application before it writes
// a backup.

#include "vaultstore/storage/VaultCache.hpp"

#include <string_view>

namespace vaultstore {

/// True only when `password` opens `metadata`'s protected user key. A wrong password, settings
/// the derivation refuses, a derivation that could not start or was abandoned (its gate closed)
/// and a damaged key all give false. Blocks for as long as the derivation takes (a second or
/// more for an Argon2id account): call it off the interface thread. The derivation runs on the
/// library's own threads, on stacks wiped when they end, as an unlock's does; the keys it makes
/// live in wiped memory and are gone when it returns.
bool confirmsMasterPassword(const VaultMetadata& metadata, std::string_view password);

}  // namespace vaultstore
