// The master-password confirmation: the account's own derivation and protected user key
// decide, for PBKDF2 and Argon2id accounts, and what keeps the check from being made is
// thrown rather than taken for a wrong password.

#include "vaultstore/session/MasterPasswordCheck.hpp"

#include "ErrorCapture.hpp"
#include "FixtureCache.hpp"
#include "VaultFixture.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/DerivationGate.hpp"
#include "davivived/crypto/KdfConfig.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

using corvanta::testing::VaultFixture;
using davivived::CryptoError;
using davivived::KdfConfig;

namespace {

std::string password() {
    return VaultFixture::load().text("password");
}

TEST(MasterPasswordCheck, OnlyTheAccountsOwnPasswordConfirmsForEachDerivation) {
    struct Case {
        const char* name;
        vaultstore::VaultMetadata metadata;
    };
    const Case accounts[] = {
        {"PBKDF2", corvanta::testing::fixtureMetadata("https://vault.example")},
        {"Argon2id", corvanta::testing::fixtureMetadata("https://vault.example", KdfConfig::argon2(2, 15, 1))},
    };
    for (const auto& account : accounts) {
        SCOPED_TRACE(account.name);
        EXPECT_TRUE(vaultstore::confirmsMasterPassword(account.metadata, password()));
        EXPECT_FALSE(vaultstore::confirmsMasterPassword(account.metadata, password() + "x"));
        EXPECT_FALSE(vaultstore::confirmsMasterPassword(account.metadata, ""));
        // The e-mail is the salt as the login typed it: case and surrounding spaces aside.
        auto typedOtherwise = account.metadata;
        typedOtherwise.email = "  " + typedOtherwise.email + " ";
        for (auto& c : typedOtherwise.email) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(vaultstore::confirmsMasterPassword(typedOtherwise, password()));
    }
}

TEST(MasterPasswordCheck, TheOtherAccountsSettingsDoNotConfirm) {
    // The same password under the other account's settings derives another key.
    auto mixed = corvanta::testing::fixtureMetadata("https://vault.example");
    mixed.kdf = KdfConfig::argon2(2, 15, 1);
    EXPECT_FALSE(vaultstore::confirmsMasterPassword(mixed, password()));
}

TEST(MasterPasswordCheck, WhatKeepsTheCheckFromBeingMadeIsThrownNotCalledAWrongPassword) {
    auto damaged = corvanta::testing::fixtureMetadata("https://vault.example");
    damaged.protectedUserKey = "2.not|a|key";
    EXPECT_NE(corvanta::testing::thrownBy<CryptoError>([&] {
                  static_cast<void>(vaultstore::confirmsMasterPassword(damaged, password()));
              }).kind(),
              CryptoError::Case::macMismatch);

    auto unsupported = corvanta::testing::fixtureMetadata("https://vault.example", KdfConfig::argon2(2, 15, 1));
    unsupported.kdf = KdfConfig::argon2(2, 4096, 1);
    EXPECT_EQ(corvanta::testing::thrownBy<CryptoError>([&] {
                  static_cast<void>(vaultstore::confirmsMasterPassword(unsupported, password()));
              }).kind(),
              CryptoError::Case::unsupportedKdfSetting);

    const auto gate = std::make_shared<davivived::DerivationGate>();
    gate->close();
    const davivived::DerivationGate::Scope scope(gate);
    EXPECT_THROW(static_cast<void>(vaultstore::confirmsMasterPassword(
                     corvanta::testing::fixtureMetadata("https://vault.example"), password())),
                 davivived::DerivationAbandoned);
}

}  // namespace
