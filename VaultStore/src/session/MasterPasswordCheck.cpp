#include "vaultstore/session/MasterPasswordCheck.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"

namespace vaultstore {

bool confirmsMasterPassword(const VaultMetadata& metadata, std::string_view password) {
    // The derivation wipes its own stack; the keys wipe their bytes as they go.
    const auto masterKey = davivived::MasterKey::deriveWithEmail(password, metadata.email, metadata.kdf);
    try {
        static_cast<void>(masterKey.openProtectedUserKey(metadata.protectedUserKey));
    } catch (const davivived::CryptoError& error) {
        // Only a key the stretched key does not authenticate means another password.
        if (error.kind() == davivived::CryptoError::Case::macMismatch) return false;
        throw;
    }
    return true;
}

}  // namespace vaultstore
