// The session's check of the master password for items that ask for it: on the machine, for
// one item until it is deselected or the vault locks, and never counting once it was overtaken.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "FixtureCache.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace vaultstore;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using Confirmation = AppSession::Confirmation;
using State = AppSession::State;

namespace {

// The one item these tests confirm; "item-b" below is any other item, whose confirmation must stay
// false throughout.
const std::string kItem = "item-a";

// Each test gets a fresh temporary folder, loopback server and cache, so no confirmation or file
// carries over between tests.
struct RepromptSessionTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::unique_ptr<AppSession> session;

    void SetUp() override {
        // The usage log and the refresh-token store are left out (the two nullopt arguments),
        // since the password check uses neither.
        session = std::make_unique<AppSession>(cache, std::make_shared<InMemoryKeyStore>(),
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<corvanta::testing::RecordingIdentityPublisher>(),
                                               std::nullopt, std::nullopt, davivived::UrlSession::shared());
        // The cache must be on disk before restoreFromCache reads it; without it the session stays
        // logged out and the unlock below has no vault to open.
        corvanta::testing::saveFixtureCache(cache, server.url());
        session->restoreFromCache();
        bool done = false;
        // The unlock ends on a worker and reports through the event loop, so waitUntil keeps the
        // loop running until the completion has set done.
        session->unlock(password(), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // Every test starts unlocked; those that need another state lock or delete files
        // themselves.
        ASSERT_EQ(session->state(), State::unlocked);
    }

    // The fixture's master password, which both the unlock and the confirmations type.
    static std::string password() { return VaultFixture::load().text("password"); }

    /// Asks and waits for the answer.
    Confirmation confirm(const std::string& typed, std::optional<std::string> item = kItem) {
        // Empty until the completion runs; confirm relies on that to tell an answer that came
        // through the event loop from one given inside the call.
        std::optional<Confirmation> answer;
        session->confirmMasterPassword(typed, std::move(item), [&](Confirmation c) { answer = c; });
        // The answer must come later, through the event loop; a completion run synchronously would
        // let a lock or deselection made right after the call arrive too late to overtake it.
        EXPECT_FALSE(answer.has_value()) << "answered inside the call";
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        // If the wait times out, dropped is returned only so the test can go on; the failed EXPECT
        // above already marks the test as failed.
        return answer.value_or(Confirmation::dropped);
    }
};

TEST_F(RepromptSessionTest, TheRightPasswordConfirmsItsItemAndAWrongOneNothing) {
    EXPECT_FALSE(session->isConfirmed(kItem));
    // A wrong password answers incorrect and leaves the item unconfirmed, so the session's
    // confirmed set is untouched by a failed check.
    EXPECT_EQ(confirm("not the password"), Confirmation::incorrect);
    EXPECT_FALSE(session->isConfirmed(kItem));
    EXPECT_EQ(confirm(password()), Confirmation::confirmed);
    EXPECT_TRUE(session->isConfirmed(kItem));
    EXPECT_FALSE(session->isConfirmed("item-b"));
    // A wrong answer for another item leaves the confirmed one alone (that prompt shows nothing).
    EXPECT_EQ(confirm("not the password", "item-b"), Confirmation::incorrect);
    EXPECT_TRUE(session->isConfirmed(kItem));
    // No server is asked: the check is the machine's own.
    EXPECT_TRUE(server.requests().empty());
    // The session's error line is the screens' for other things.
    EXPECT_FALSE(session->errorMessage().has_value());
}

TEST_F(RepromptSessionTest, AConfirmationForOneActionConfirmsNoItem) {
    // An empty optional asks for a confirmation of one action: the password is checked, but no
    // item is remembered, not even under the empty id.
    EXPECT_EQ(confirm(password(), std::nullopt), Confirmation::confirmed);
    EXPECT_FALSE(session->isConfirmed(kItem));
    EXPECT_FALSE(session->isConfirmed(""));
}

TEST_F(RepromptSessionTest, TheConfirmationEndsAtDeselectionAndAtALock) {
    ASSERT_EQ(confirm(password()), Confirmation::confirmed);
    // forgetConfirmation stands for the item being deselected and clears the confirmation at once,
    // without waiting for the event loop.
    session->forgetConfirmation();
    EXPECT_FALSE(session->isConfirmed(kItem));

    ASSERT_EQ(confirm(password()), Confirmation::confirmed);
    // A lock forgets the confirmation too; the unlock that follows starts with nothing confirmed.
    session->lock(AppSession::LockReason::userRequested);
    EXPECT_FALSE(session->isConfirmed(kItem));
    // Unlocked again, the item asks again.
    bool done = false;
    session->unlock(password(), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(session->state(), State::unlocked);
    EXPECT_FALSE(session->isConfirmed(kItem));
}

TEST_F(RepromptSessionTest, AnAnswerThatComesAfterALockOrADeselectionConfirmsNothing) {
    struct Case {
        const char* what;
        // The step that overtakes the pending check: a lock or a deselection, run before the
        // check's answer can arrive.
        std::function<void(AppSession&)> overtake;
        std::optional<std::string> item;
    };
    // Both kinds of lock are tried, with an item and without one, so a check for one action is
    // dropped as well.
    const Case cases[] = {
        {"a lock", [](AppSession& s) { s.lock(AppSession::LockReason::automatic); }, kItem},
        {"a lock, for one action", [](AppSession& s) { s.lock(AppSession::LockReason::automatic); }, std::nullopt},
        {"the item deselected", [](AppSession& s) { s.forgetConfirmation(); }, kItem},
    };
    for (const Case& c : cases) {
        std::optional<Confirmation> answer;
        // The check is started and overtaken right away, with no wait between the two; its answer
        // comes through the event loop, so it always arrives after the overtaking step.
        session->confirmMasterPassword(password(), c.item, [&](Confirmation a) { answer = a; });
        c.overtake(*session);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << c.what;
        EXPECT_EQ(*answer, Confirmation::dropped) << c.what;
        // kItem is checked even in the case that named no item, to show that a dropped answer
        // records nothing at all.
        EXPECT_FALSE(session->isConfirmed(kItem)) << c.what;
        // The lock cases leave the session locked and need a new unlock for the next case; the
        // deselection case stays unlocked and skips it.
        if (session->state() != State::unlocked) {
            bool done = false;
            session->unlock(password(), [&] { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }));
        }
    }
}

TEST_F(RepromptSessionTest, ALockedSessionChecksNothing) {
    session->lock(AppSession::LockReason::userRequested);
    // While locked the check is not made at all, and the answer is dropped, not incorrect.
    EXPECT_EQ(confirm(password()), Confirmation::dropped);
    EXPECT_FALSE(session->isConfirmed(kItem));
}

TEST_F(RepromptSessionTest, WithoutAReadableVaultFileNothingIsConfirmed) {
    // The vault file is removed after the unlock, so the check finds no saved vault to compare the
    // password against.
    std::filesystem::remove(folder.path() / "vault.json");
    EXPECT_EQ(confirm(password()), Confirmation::dropped);
    EXPECT_FALSE(session->isConfirmed(kItem));
}

TEST_F(RepromptSessionTest, ACheckThatCannotBeMadeIsNotCalledAWrongPassword) {
    // Key settings this machine refuses to derive with: no answer about the password at all.
    VaultMetadata metadata = corvanta::testing::fixtureMetadata(server.url());
    // Argon2 with memory 4096, above the 1024 limit named in the refusal sentence of the other
    // tests here, so no key can be derived for the check.
    metadata.kdf = davivived::KdfConfig::argon2(2, 4096, 1);
    // The cache is rewritten beneath the unlocked session; the check then reads the new key
    // settings rather than the ones the session unlocked with.
    cache.save(CachedVault{std::move(metadata), davivived::toBytes(std::string_view(VaultFixture::load().syncBody))});
    // failed says the check could not be made at all, which a screen can show differently from
    // incorrect.
    EXPECT_EQ(confirm(password()), Confirmation::failed);
    EXPECT_FALSE(session->isConfirmed(kItem));
}

}  // namespace
