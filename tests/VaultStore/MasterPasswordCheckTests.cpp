// The master-password check for items that ask for it: the account's password opens its
// protected user key, on the machine; anything else is refused.

#include "vaultstore/session/MasterPasswordCheck.hpp"

#include "FixtureCache.hpp"
#include "VaultFixture.hpp"

#include "davivived/crypto/KdfConfig.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using corvanta::testing::fixtureMetadata;
using corvanta::testing::VaultFixture;
using vaultstore::confirmsMasterPassword;
using vaultstore::VaultMetadata;

namespace {

std::string password() {
    return VaultFixture::load().text("password");
}

TEST(MasterPasswordCheck, OnlyTheAccountsOwnPasswordOpensItsKey) {
    const VaultMetadata metadata = fixtureMetadata("http://127.0.0.1:1");
    struct Case {
        const char* what;
        std::string typed;
        bool confirms;
    };
    const Case cases[] = {
        {"the password", password(), true},
        {"another password", "not the password", false},
        {"a trailing space (never trimmed)", password() + " ", false},
        {"nothing typed", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(confirmsMasterPassword(metadata, c.typed), c.confirms) << c.what;
}

// Wrapping the address in spaces and a newline and upper-casing it must still confirm, so the
// check trims and lower-cases the e-mail before using it as the salt; a different address gives a
// different salt, so the same password no longer opens the key.
TEST(MasterPasswordCheck, TheEmailIsTheSaltAsTheUnlockPreparesIt) {
    VaultMetadata metadata = fixtureMetadata("http://127.0.0.1:1");
    // Spaces around it and capitals change nothing, as at an unlock.
    metadata.email = "  " + metadata.email + "\n";
    // The cast to unsigned char keeps std::toupper defined for bytes above 127, which would be
    // negative as plain char.
    for (char& c : metadata.email) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(confirmsMasterPassword(metadata, password()));
    metadata.email = "someone.else@example.com";
    EXPECT_FALSE(confirmsMasterPassword(metadata, password()));
}

// The key is made under the first settings, so changing either of the first two values afterwards
// must refuse the right password as well as a wrong one.
TEST(MasterPasswordCheck, AnArgon2idAccountIsCheckedWithItsOwnSettings) {
    const davivived::KdfConfig kdf = davivived::KdfConfig::argon2(2, 15, 1);
    VaultMetadata metadata = fixtureMetadata("http://127.0.0.1:1", kdf);
    EXPECT_TRUE(confirmsMasterPassword(metadata, password()));
    EXPECT_FALSE(confirmsMasterPassword(metadata, "not the password"));
    // The same key under settings it was not made with, or settings nobody derives with.
    metadata.kdf = davivived::KdfConfig::argon2(3, 15, 1);
    EXPECT_FALSE(confirmsMasterPassword(metadata, password()));
    metadata.kdf = davivived::KdfConfig::argon2(2, 4096, 1);
    EXPECT_FALSE(confirmsMasterPassword(metadata, password()));
}

// Each damaged key, whether empty, an unknown body behind a "2." prefix, cut short by four
// characters, or given a "0." prefix in place of its first two, must give false rather than throw,
// since a throw would fail the expectation.
TEST(MasterPasswordCheck, ADamagedOrMissingProtectedKeyConfirmsNothing) {
    VaultMetadata metadata = fixtureMetadata("http://127.0.0.1:1");
    const std::string key = metadata.protectedUserKey;
    for (const std::string& damaged :
         {std::string(), std::string("2.garbage"), key.substr(0, key.size() - 4), std::string("0.") + key.substr(2)}) {
        metadata.protectedUserKey = damaged;
        EXPECT_FALSE(confirmsMasterPassword(metadata, password())) << damaged;
    }
}

}  // namespace
