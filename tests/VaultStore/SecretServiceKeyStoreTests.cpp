// The key store against the session's real Secret Service: the test command runs every
// test inside a private D-Bus session with gnome-keyring (scripts/with-secret-service.sh)
// and says so through CORVANTA_SECRET_SERVICE=1; then a missing service fails these tests.
// Run outside it, they are skipped with a message saying why.

#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/RefreshTokenStore.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include "storage/SecretServiceConnection.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include "ErrorCapture.hpp"
#include "SecretServiceCheck.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using corvanta::testing::thrownBy;
using davivived::SecureBytes;
using platform::AuthContext;
using platform::AuthPolicy;
using platform::AuthRefusal;
using platform::ScriptedAuthenticator;
using vaultstore::KeyStoreError;
using vaultstore::RefreshTokenStore;
using vaultstore::SecretServiceKeyStore;
using vaultstore::SharedContainer;

namespace {

// Turns literal text into SecureBytes so it can be compared directly with what retrieve returns.
SecureBytes secure(std::string_view text) {
    return davivived::toSecureBytes(davivived::asBytes(text));
}

class SecretServiceKeyStoreTest : public ::testing::Test {
protected:
    // The account is the hex of the test's name plus the process id, so the same test run by two
    // processes still uses two different items.
    void SetUp() override {
        // This must come first. Without a service the test stops here, and TearDown then finds
        // made_ empty.
        CORVANTA_REQUIRE_SECRET_SERVICE();
        // Each test names its own items, so tests running side by side never meet.
        account_ = "test-" +
                   corvanta::testing::toHex(
                       davivived::asBytes(::testing::UnitTest::GetInstance()->current_test_info()->name())) +
                   "-" + std::to_string(::getpid());
    }

    // Removes the item of every store the test made and swallows any error, so a failing test
    // neither leaves items behind nor has its first failure hidden by a cleanup error.
    void TearDown() override {
        for (const auto& store : made_) {
            try {
                store->remove();
            } catch (...) {
            }
        }
    }

    // Each store gets the test's account plus suffix and the fixture's authenticator, and is
    // recorded for TearDown. A store built directly, as in
    // WithoutAnAuthenticatorAGatedItemIsNeverRead, must remove its own item.
    std::shared_ptr<SecretServiceKeyStore> makeStore(
        bool requireBiometry,
        std::optional<std::string> accessGroup = std::string(SharedContainer::keychainAccessGroup),
        std::string suffix = "") {
        auto store = std::make_shared<SecretServiceKeyStore>(std::string(SharedContainer::keychainService),
                                                             std::move(accessGroup), requireBiometry, account_ + suffix,
                                                             true, authenticator_);
        made_.push_back(store);
        return store;
    }

    // One authenticator serves every store of a test, so promptCount totals the prompts across all
    // of them; the shared-prompt test relies on this to count 1.
    std::shared_ptr<ScriptedAuthenticator> authenticator_ = std::make_shared<ScriptedAuthenticator>();
    std::string account_;
    std::vector<std::shared_ptr<SecretServiceKeyStore>> made_;
};

}  // namespace

// The second store must overwrite the first rather than add a second item; retrieve() and
// retrieve(nullptr) both give "second".
TEST_F(SecretServiceKeyStoreTest, StoringTwiceReplacesTheFirstBytes) {
    auto store = makeStore(false);
    EXPECT_FALSE(store->hasKey());
    store->store(davivived::asBytes("first"));
    store->store(davivived::asBytes("second"));
    EXPECT_TRUE(corvanta::testing::isPresent(*store));
    EXPECT_EQ(store->retrieve(), secure("second"));
    EXPECT_EQ(store->retrieve(nullptr), secure("second"));
}

TEST_F(SecretServiceKeyStoreTest, KeepsEveryByteExactly) {
    // Sets 0xff at indices 0, 3, …, 63 (22 bytes) and 0x00 elsewhere. Together with a high-bit
    // byte and a 4096-byte value, this covers zero bytes and size, all stored in the same item one
    // after another.
    SecureBytes userKey(64, 0x00);
    for (std::size_t i = 0; i < 64; i += 3) userKey[i] = 0xff;
    const SecureBytes cases[] = {userKey, SecureBytes{0x80, 0x00, 0xc3}, SecureBytes(4096, 0x5a)};
    auto store = makeStore(false);
    for (const auto& bytes : cases) {
        store->store(bytes);
        EXPECT_EQ(store->retrieve(), bytes) << bytes.size() << " bytes";
    }
}

// Removing an item that is already gone is not an error, and retrieve afterwards gives nullopt
// rather than throwing.
TEST_F(SecretServiceKeyStoreTest, RemovingTwiceSucceedsAndLeavesNothing) {
    auto store = makeStore(false);
    store->store(davivived::asBytes("token"));
    store->remove();
    store->remove();
    EXPECT_FALSE(store->hasKey());
    EXPECT_EQ(store->retrieve(nullptr), std::nullopt);
}

TEST_F(SecretServiceKeyStoreTest, AnAbsentAccessGroupIsLeftOutOfTheItem) {
    auto grouped = makeStore(false, std::string(SharedContainer::keychainAccessGroup), "-grouped");
    auto ungrouped = makeStore(false, std::nullopt, "-ungrouped");
    grouped->store(davivived::asBytes("a"));
    ungrouped->store(davivived::asBytes("b"));

    // Reads the raw attributes through a separate connection, finding each item by service and
    // account.
    vaultstore::detail::SecretServiceConnection connection;
    const std::string service(SharedContainer::keychainService);
    const auto withGroup = connection.attributesOfFirst({service, {{"account", account_ + "-grouped"}}});
    const auto withoutGroup = connection.attributesOfFirst({service, {{"account", account_ + "-ungrouped"}}});
    EXPECT_EQ(withGroup.at("accessGroup"), "com.corvanta.shared");
    EXPECT_EQ(withGroup.at("service"), "com.corvanta.userkey");
    // The ungrouped item has no accessGroup key at all, not an empty one.
    EXPECT_EQ(withoutGroup.count("accessGroup"), 0u);
    EXPECT_EQ(withoutGroup.at("account"), account_ + "-ungrouped");
}

// Two accounts share one service and group; storing into or removing one leaves the other
// untouched.
TEST_F(SecretServiceKeyStoreTest, ItemsOfOtherAccountsAreSeparate) {
    auto userKey = makeStore(false, std::string(SharedContainer::keychainAccessGroup), "-userKey");
    auto refreshToken = makeStore(false, std::string(SharedContainer::keychainAccessGroup), "-refreshToken");
    userKey->store(davivived::asBytes("key"));
    EXPECT_FALSE(refreshToken->hasKey());
    refreshToken->store(davivived::asBytes("token"));
    userKey->remove();
    EXPECT_EQ(refreshToken->retrieve(), secure("token"));
}

TEST_F(SecretServiceKeyStoreTest, TheGateAsksOnceForAContextAndNeverForPresence) {
    // Storing and checking presence on a gated store never prompt.
    auto store = makeStore(true);
    store->store(davivived::asBytes("key"));
    EXPECT_TRUE(corvanta::testing::isPresent(*store));
    EXPECT_EQ(authenticator_->promptCount(), 0u);

    // The first read with a context prompts once, with the device-owner policy and the store's
    // reason, and marks the context evaluated. The second read reuses it without asking.
    AuthContext context;
    EXPECT_EQ(store->retrieve(&context), secure("key"));
    EXPECT_TRUE(context.isEvaluated());
    EXPECT_EQ(store->retrieve(&context), secure("key"));
    const std::vector<ScriptedAuthenticator::Prompt> once{
        {AuthPolicy::deviceOwnerAuthentication, SecretServiceKeyStore::promptReason}};
    EXPECT_EQ(authenticator_->prompts(), once);

    // Without a context every read asks.
    EXPECT_EQ(store->retrieve(), secure("key"));
    EXPECT_EQ(authenticator_->promptCount(), 2u);
}

// A context already evaluated by a different authenticator, under either policy, is accepted as it
// is, and the fixture's authenticator never prompts.
TEST_F(SecretServiceKeyStoreTest, AContextEvaluatedBeforehandUnderEitherPolicyOpensTheGate) {
    auto store = makeStore(true);
    store->store(davivived::asBytes("key"));
    for (const auto policy :
         {AuthPolicy::deviceOwnerAuthentication, AuthPolicy::deviceOwnerAuthenticationWithBiometrics}) {
        ScriptedAuthenticator elsewhere({policy});
        auto evaluated = elsewhere.evaluate(policy, "Unlock your vault");
        ASSERT_TRUE(std::holds_alternative<AuthContext>(evaluated));
        EXPECT_EQ(store->retrieve(&std::get<AuthContext>(evaluated)), secure("key"));
    }
    EXPECT_EQ(authenticator_->promptCount(), 0u);
}

TEST_F(SecretServiceKeyStoreTest, ARefusedGateReadsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::optional<AuthRefusal> scripted;
        bool interactionAllowed;
        std::int32_t status;
    };
    // clang-format off
    const Case cases[] = {
        {"dismissed",  AuthRefusal{AuthRefusal::Reason::userCancel, {}},           true,  KeyStoreError::userCanceled},
        {"failed",     AuthRefusal{AuthRefusal::Reason::authenticationFailed, {}}, true,  KeyStoreError::authFailed},
        {"no agent",   AuthRefusal{AuthRefusal::Reason::systemError, {}},          true,  KeyStoreError::authFailed},
        {"no prompts", std::nullopt,                                               false, KeyStoreError::interactionNotAllowed},
    };
    // clang-format on
    auto store = makeStore(true);
    store->store(davivived::asBytes("key"));
    // Each case queues one scripted answer. userCancel maps to userCanceled, while
    // authenticationFailed and systemError both map to authFailed. The no-prompts case queues
    // nothing usable and forbids interaction, so the store must refuse before asking.
    for (const auto& c : cases) {
        authenticator_->enqueue(c.scripted);
        AuthContext context;
        context.setInteractionAllowed(c.interactionAllowed);
        const auto error = thrownBy<KeyStoreError>([&] { store->retrieve(&context); });
        EXPECT_EQ(error, KeyStoreError::unexpectedStatus(c.status)) << c.name;
        // After any refusal the context stays unevaluated, so it cannot open the gate on a later
        // read.
        EXPECT_FALSE(context.isEvaluated()) << c.name;
    }
    // Only the cases that allowed a prompt showed one.
    EXPECT_EQ(authenticator_->promptCount(), 3u);
}

// An absent item is answered before the gate: nullopt with or without a context, no prompt, and
// the context left unevaluated.
TEST_F(SecretServiceKeyStoreTest, AnAbsentItemIsReportedWithoutAPrompt) {
    auto store = makeStore(true);
    AuthContext context;
    EXPECT_EQ(store->retrieve(&context), std::nullopt);
    EXPECT_EQ(store->retrieve(), std::nullopt);
    EXPECT_EQ(authenticator_->promptCount(), 0u);
    EXPECT_FALSE(context.isEvaluated());
}

// A gated item with no authenticator fails with authFailed instead of returning its bytes. This
// store does not come from makeStore, so it removes its own item.
TEST_F(SecretServiceKeyStoreTest, WithoutAnAuthenticatorAGatedItemIsNeverRead) {
    SecretServiceKeyStore store(std::string(SharedContainer::keychainService), std::nullopt, true, account_, true,
                                nullptr);
    store.store(davivived::asBytes("key"));
    EXPECT_EQ(thrownBy<KeyStoreError>([&] { store.retrieve(); }).status(), KeyStoreError::authFailed);
    store.remove();
}

// Both stores share the fixture's authenticator. Passing the same context to both reads prompts
// only once, because the first read evaluates it.
TEST_F(SecretServiceKeyStoreTest, TheUserKeyAndTheRefreshTokenShareOnePrompt) {
    auto userKey = makeStore(true, std::string(SharedContainer::keychainAccessGroup), "-userKey");
    RefreshTokenStore tokens(makeStore(true, std::string(SharedContainer::keychainAccessGroup), "-refreshToken"));
    userKey->store(SecureBytes(64, 0x11));
    tokens.store("refresh-token-\xc3\xa9");
    EXPECT_TRUE(tokens.hasToken());

    AuthContext context;
    EXPECT_EQ(userKey->retrieve(&context), SecureBytes(64, 0x11));
    EXPECT_EQ(tokens.retrieve(&context), davivived::SecureString("refresh-token-\xc3\xa9"));
    EXPECT_EQ(authenticator_->promptCount(), 1u);
}

// Reads through a RefreshTokenStore over a plain store. Per the test's name, bytes that are not
// valid UTF-8 still count as a token yet read as nullopt. An empty item reads as empty text rather
// than nullopt, and after remove both presence and reading report absent.
TEST_F(SecretServiceKeyStoreTest, TheRefreshTokenReadsBadUtf8AsAbsentAndEmptyBytesAsEmptyText) {
    auto backing = makeStore(false);
    RefreshTokenStore tokens(backing);
    backing->store(davivived::Bytes{0x74, 0xff, 0x6f});
    EXPECT_TRUE(tokens.hasToken());
    EXPECT_EQ(tokens.retrieve(nullptr), std::nullopt);
    backing->store(davivived::ByteView());
    EXPECT_EQ(tokens.retrieve(nullptr), davivived::SecureString());
    tokens.remove();
    EXPECT_FALSE(tokens.hasToken());
    EXPECT_EQ(tokens.retrieve(nullptr), std::nullopt);
}
