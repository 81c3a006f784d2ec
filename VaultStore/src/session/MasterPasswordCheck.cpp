/*
 * Tells whether a typed password is the vault's master password.
 */
#include "vaultstore/session/MasterPasswordCheck.hpp"

#include "davivived/crypto/MasterKey.hpp"

#include <exception>

namespace vaultstore {

// Returns true only when the key derived from `password`, the stored e-mail and the KDF opens the
// protected user key. Any `std::exception`, such as one raised by a wrong password, gives false.
bool confirmsMasterPassword(const VaultMetadata& metadata, std::string_view password) {
    try {
        const davivived::MasterKey masterKey =
            davivived::MasterKey::deriveWithEmail(password, metadata.email, metadata.kdf);
        static_cast<void>(masterKey.openProtectedUserKey(metadata.protectedUserKey));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vaultstore
