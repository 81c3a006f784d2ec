#pragma once
// The vault fixture's account as the vault cache records it after a login, for tests that
// unlock from "vault.json" without logging in first.

#include "VaultFixture.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include <boost/json.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace corvanta::testing {

/// The metadata a login of the fixture's account at `serverURL` records: the e-mail as
/// typed, the account's PBKDF2 settings and its protected user key.
inline vaultstore::VaultMetadata fixtureMetadata(std::string serverURL) {
    const VaultFixture& fixture = VaultFixture::load();
    return vaultstore::VaultMetadata{
        .serverURL = std::move(serverURL),
        .email = fixture.text("typedEmail"),
        .kdf = davivived::KdfConfig{.algorithm = davivived::KdfConfig::Algorithm::pbkdf2Sha256,
                                    .iterations = fixture.account.at("kdfIterations").as_int64()},
        .protectedUserKey = fixture.text("protectedUserKey")};
}

/// The same for the fixture's account made with other settings (VaultFixture::serverAccount).
inline vaultstore::VaultMetadata fixtureMetadata(std::string serverURL, const davivived::KdfConfig& kdf) {
    const VaultFixture& fixture = VaultFixture::load();
    return vaultstore::VaultMetadata{.serverURL = std::move(serverURL),
                                     .email = fixture.text("typedEmail"),
                                     .kdf = kdf,
                                     .protectedUserKey = fixture.serverAccount(kdf).key};
}

/// Saves the fixture's sync body under that metadata.
inline void saveFixtureCache(const vaultstore::VaultCache& cache, std::string serverURL) {
    cache.save(vaultstore::CachedVault{fixtureMetadata(std::move(serverURL)),
                                       davivived::toBytes(std::string_view(VaultFixture::load().syncBody))});
}

/// The same under the metadata of the account made with other settings.
inline void saveFixtureCache(const vaultstore::VaultCache& cache, std::string serverURL,
                             const davivived::KdfConfig& kdf) {
    cache.save(vaultstore::CachedVault{fixtureMetadata(std::move(serverURL), kdf),
                                       davivived::toBytes(std::string_view(VaultFixture::load().syncBody))});
}

/// The fixture's sync body with the cipher `id` marked to ask for the master password
/// ("reprompt" 1), saved under the fixture's metadata.
inline void saveFixtureCacheAskingForPassword(const vaultstore::VaultCache& cache, std::string serverURL,
                                              std::string_view id) {
    boost::json::value sync = boost::json::parse(VaultFixture::load().syncBody);
    for (auto& cipher : sync.at("ciphers").as_array()) {
        const auto* cipherID = cipher.as_object().if_contains("id");
        if (cipherID != nullptr && cipherID->is_string() && cipherID->get_string() == id)
            cipher.as_object()["reprompt"] = 1;
    }
    cache.save(vaultstore::CachedVault{fixtureMetadata(std::move(serverURL)),
                                       davivived::toBytes(std::string_view(boost::json::serialize(sync)))});
}

/// The fixture's sync as an account in a newer key format has it (the profile's
/// "accountKeys" with a signature key pair and a security state), saved under the fixture's
/// metadata: what a cache holds when the account changed format after its last login.
inline void saveNewerFormatFixtureCache(const vaultstore::VaultCache& cache, std::string serverURL) {
    boost::json::value sync = boost::json::parse(VaultFixture::load().syncBody);
    sync.as_object()["profile"].as_object()["accountKeys"] = boost::json::object{
        {"signatureKeyPair", boost::json::object{{"wrappedSigningKey", "7.AAAA"}, {"verifyingKey", "AAAA"}}},
        {"securityState", boost::json::object{{"securityVersion", 2}}}};
    cache.save(vaultstore::CachedVault{fixtureMetadata(std::move(serverURL)),
                                       davivived::toBytes(std::string_view(boost::json::serialize(sync)))});
}

}  // namespace corvanta::testing
