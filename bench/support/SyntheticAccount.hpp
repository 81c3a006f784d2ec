#pragma once
// Synthetic accounts for the benchmarks: a user key, the protected user key under a
// master key from a known password and e-mail, and the raw body of a sync answer with
// a chosen number of items, shaped like the vaults people really keep.
//
// Everything is a function of the seed: the same seed and size give the same bytes,
// IVs included, so that figures from different runs measure the same work.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvanta::bench {

/// What a generated body contains, for checking a decryption against it.
struct SyntheticCounts {
    std::size_t logins = 0;
    std::size_t secureNotes = 0;
    std::size_t cards = 0;
    std::size_t identities = 0;
    std::size_t deleted = 0;  // in the trash: skipped by the decryption
    std::size_t withItemKey = 0;
    std::size_t passkeys = 0;  // stored passkeys of live logins, each one usable
    std::size_t folders = 0;
    std::size_t encryptedStrings = 0;  // every encrypted member, the protected key apart

    std::size_t ciphers() const noexcept { return logins + secureNotes + cards + identities; }
    /// The items an unlock decrypts: every cipher that is not in the trash.
    std::size_t liveItems() const noexcept { return ciphers() - deleted; }
};

struct SyntheticAccount {
    static constexpr std::uint64_t kDefaultSeed = 0x436f7276616e7461ULL;
    static constexpr const char* kEmail = "bench.user@example.com";
    static constexpr const char* kPassword = "correct horse battery staple 42";

    std::string email = kEmail;
    std::string password = kPassword;
    davivived::KdfConfig kdf = davivived::KdfConfig::defaultPbkdf2();
    /// The 64-byte user key that every folder and every cipher without a key of its own
    /// is encrypted under.
    davivived::SymmetricCryptoKey userKey;
    /// The user key encrypted under the stretched master key of password and e-mail.
    std::string protectedUserKey;
    /// The server's JSON, camelCase members: {"object":"sync","profile":...,
    /// "folders":[...],"collections":[],"ciphers":[...],"domains":null}.
    std::string syncBody;
    /// Ids of the live logins, in body order (targets for single-item writes).
    std::vector<std::string> loginIds;
    SyntheticCounts counts;

    /// Builds an account with `items` ciphers. Costs one key derivation with the
    /// account's settings (600,000 PBKDF2 rounds) for the protected key.
    static SyntheticAccount generate(std::size_t items, std::uint64_t seed = kDefaultSeed);

    /// The account of `items` ciphers with the default seed, generated on first use (call it
    /// outside the timed loops) and kept for the life of the process. Safe on any thread.
    static const SyntheticAccount& shared(std::size_t items);
};

}  // namespace corvanta::bench
