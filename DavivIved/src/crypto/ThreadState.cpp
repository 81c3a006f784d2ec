/*
 * Releases the calling thread's OpenSSL per-thread state.
 */
#include "davivived/crypto/ThreadState.hpp"

#include <openssl/crypto.h>

namespace davivived::crypto {

void releaseThreadState() noexcept {
    OPENSSL_thread_stop();
}

}  // namespace davivived::crypto
