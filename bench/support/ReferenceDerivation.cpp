/*
 * Times R, one 600,000-round PBKDF2-HMAC-SHA256 through OpenSSL, with the synthetic account's
 * fixed password and e-mail. A failure stops the benchmark with an error rather than timing an
 * incomplete derivation.
 */
#include "ReferenceDerivation.hpp"

#include "SyntheticAccount.hpp"

#include <openssl/evp.h>

namespace corvanta::bench {

bool deriveReferenceKey(std::string_view password, std::string_view salt) {
    unsigned char key[32];
    // OpenSSL returns 1 on success. The 32-byte output is the size of the derived key.
    const bool derived = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                           reinterpret_cast<const unsigned char*>(salt.data()),
                                           static_cast<int>(salt.size()), 600'000, EVP_sha256(), sizeof key, key) == 1;
    // Keeps the compiler from discarding the key and, with it, the derivation being timed.
    benchmark::DoNotOptimize(key);
    return derived;
}

void runReferenceDerivation(benchmark::State& state) {
    // The e-mail is already trimmed and lower-case: it is its own salt.
    const std::string_view password = SyntheticAccount::kPassword;
    const std::string_view salt = SyntheticAccount::kEmail;
    for (auto _ : state) {
        if (!deriveReferenceKey(password, salt)) {
            state.SkipWithError("the reference derivation failed");
            // After SkipWithError the loop must end, since no more iterations may be timed.
            break;
        }
    }
}

}  // namespace corvanta::bench
