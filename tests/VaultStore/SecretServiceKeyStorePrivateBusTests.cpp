// The key store where the Secret Service is missing, slow or locked: each test runs its
// own D-Bus session bus (and, where it needs one, its own gnome-keyring), so that what
// it does to the service never disturbs the other tests.

#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"

#include "storage/SecretServiceConnection.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include "EnvironmentOverride.hpp"
#include "ErrorCapture.hpp"
#include "PrivateSessionBus.hpp"
#include "SecretServiceCheck.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using corvanta::testing::EnvironmentOverride;
using corvanta::testing::PrivateSessionBus;
using corvanta::testing::thrownBy;
using vaultstore::KeyStoreError;
using vaultstore::SecretServiceKeyStore;

namespace {

// Builds the store every test here uses, with a fixed service, access group and account, so that
// only the gate flag and the authenticator differ from test to test.
SecretServiceKeyStore storeFor(bool requireBiometry, std::shared_ptr<platform::Authenticator> authenticator = nullptr) {
    return SecretServiceKeyStore("com.corvanta.userkey", std::string("com.corvanta.shared"), requireBiometry, "userKey",
                                 true, std::move(authenticator));
}

// Counts every file and folder anywhere under folder, so 0 means nothing at all was created; for
// example, one folder holding one file counts 2.
std::size_t entriesBelow(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(SecretServiceKeyStoreWithoutService, EveryOperationFailsWithItsCodeAndNothingIsWritten) {
    struct Case {
        const char* name;
        bool privateBus;
    };
    // Two runs. In the first, a private bus is live but has no Secret Service on it. In the
    // second, the session bus address points at a socket path inside the temporary home that
    // nothing listens on.
    for (const auto& c : {Case{"a bus without a Secret Service", true}, Case{"no bus at all", false}}) {
        corvanta::testing::TemporaryFolder home;
        // HOME moves to an empty temporary folder and XDG_DATA_HOME is overridden with no value,
        // so any file the store might write would land under home, where entriesBelow can see it.
        EnvironmentOverride homeOverride("HOME", home.path().string());
        EnvironmentOverride dataHome("XDG_DATA_HOME", std::nullopt);
        // Only one of the two is set in each case. Both are declared before the store, so the bus
        // or the override outlives every store call in the loop body.
        std::unique_ptr<PrivateSessionBus> bus;
        std::unique_ptr<EnvironmentOverride> noBus;
        if (c.privateBus) {
            bus = std::make_unique<PrivateSessionBus>();
        } else {
            noBus = std::make_unique<EnvironmentOverride>("DBUS_SESSION_BUS_ADDRESS",
                                                          "unix:path=" + (home / "no-bus").string());
        }
        auto store = storeFor(false);
        // All three calls must throw the same notAvailable status, wrapped as an unexpected
        // status, while hasKey answers false without throwing.
        const auto notAvailable = KeyStoreError::unexpectedStatus(KeyStoreError::notAvailable);
        EXPECT_EQ(thrownBy<KeyStoreError>([&] { store.store(davivived::Bytes(64, 0x42)); }), notAvailable) << c.name;
        EXPECT_EQ(thrownBy<KeyStoreError>([&] { store.retrieve(); }), notAvailable) << c.name;
        EXPECT_EQ(thrownBy<KeyStoreError>([&] { store.remove(); }), notAvailable) << c.name;
        EXPECT_FALSE(store.hasKey()) << c.name;
        EXPECT_EQ(entriesBelow(home.path()), 0u) << c.name << ": the secret must not fall back to a file";
    }
}

TEST(SecretServiceKeyStoreWithoutService, HasKeyGivesUpOnAServiceThatDoesNotAnswer) {
    // This bus has no keyring; its only entry is the activatable name added below.
    PrivateSessionBus bus;
    // Activation starts a program that never takes the name, as a keyring stuck at start-up.
    bus.addActivatableService("org.freedesktop.secrets", "exec sleep 4");
    const auto store = storeFor(false);
    // Only hasKey is timed. The activated program sleeps 4 seconds, so finishing in under 2 shows
    // the store stopped waiting long before that program exits.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.hasKey());
    // Not a speed target: the bus would keep the caller waiting for seconds without the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(SecretServiceKeyStoreLocked, ALockedItemIsPresentButNotReadWithoutAPrompt) {
    PrivateSessionBus bus;
    bus.startKeyring();
    auto authenticator = std::make_shared<platform::ScriptedAuthenticator>();
    // Two items are written before the lock: one gated by the scripted authenticator and one
    // plain, with no access group and no authenticator.
    auto gated = storeFor(true, authenticator);
    auto plain = SecretServiceKeyStore("com.corvanta.userkey", std::nullopt, false, "refreshToken", true, nullptr);
    gated.store(davivived::Bytes(64, 0x42));
    plain.store(davivived::asBytes("token"));

    vaultstore::detail::SecretServiceConnection connection;
    // A separate connection locks the default collection, so the reads below meet a locked item
    // rather than a missing one.
    connection.lockDefaultCollection();

    // Presence must still be reported for both items while the collection is locked, and the
    // authenticator must not be asked.
    EXPECT_TRUE(corvanta::testing::isPresent(gated));
    EXPECT_TRUE(corvanta::testing::isPresent(plain));
    EXPECT_EQ(authenticator->promptCount(), 0u);

    // This context forbids interaction, and unlocking would need a prompt, so both reads must fail
    // with interactionNotAllowed.
    platform::AuthContext silent;
    silent.setInteractionAllowed(false);
    const auto locked = KeyStoreError::unexpectedStatus(KeyStoreError::interactionNotAllowed);
    EXPECT_EQ(thrownBy<KeyStoreError>([&] { plain.retrieve(&silent); }), locked);
    EXPECT_EQ(thrownBy<KeyStoreError>([&] { gated.retrieve(&silent); }), locked);
    // The gated store never called its authenticator, so the lock refused the read before the gate
    // was reached.
    EXPECT_EQ(authenticator->promptCount(), 0u);
}
