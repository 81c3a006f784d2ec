/*
 * Builds the error for a status code with a message that names the code; for example, status 5
 * gives "unexpectedStatus(5)".
 */
#include "vaultstore/storage/KeyStoreError.hpp"

namespace vaultstore {

KeyStoreError::KeyStoreError(std::int32_t status)
    : status_(status), message_("unexpectedStatus(" + std::to_string(status) + ")") {}

KeyStoreError KeyStoreError::unexpectedStatus(std::int32_t status) {
    return KeyStoreError(status);
}

}  // namespace vaultstore
