#pragma once
// The confirmation an item that asks for the master password waits for: the password is
// checked on the machine, with no network, by deriving the master key from it with the
// account's settings and opening the protected user key under the stretched key. The
// application and the AutoFill plug-in both ask here.

#include "vaultstore/storage/VaultCache.hpp"

#include <string_view>

namespace vaultstore {

/// Whether `password` is the master password of the account `metadata` describes: true only
/// when the protected user key opens under the key derived from it, false when it does not
/// (a wrong password). Blocks for the derivation (seconds for an Argon2id account): call it
/// off the interface thread. The derivation runs on a wiped private stack, behind the calling
/// thread's davivived::DerivationGate, if any. Throws what keeps the check from being made:
/// davivived::DerivationAbandoned once that gate closes, the CryptoError of settings this
/// machine cannot derive with or of a protected key that cannot be read.
bool confirmsMasterPassword(const VaultMetadata& metadata, std::string_view password);

}  // namespace vaultstore
