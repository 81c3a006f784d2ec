// The plug-in's unlock screen over a real cache file: its messages for each failure, the
// field and button states, and the stored-key path behind a scripted device-owner check.

#include "AutoFillTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>

using namespace autofill;
using namespace autofill::testing;
using platform::AuthPolicy;
using platform::ScriptedAuthenticator;

namespace {

// Per-test state: each test gets its own vault folder, and the two fields record what the view's
// unlock callback received, so a test can tell no unlock (count 0) from exactly one.
struct UnlockViewTest : ::testing::Test {
    VaultFolder vault;
    std::optional<std::vector<davivived::VaultItem>> unlocked;
    int unlockCount = 0;

    // Builds a view over the fixture vault's unlocker whose callback stores the handed-over items
    // and bumps the count; the tests below see an automatic owner prompt only when autoBiometrics
    // is true and a key is stored. The view is shown before it is returned, because several tests
    // wait on work that starts once it is up.
    std::unique_ptr<VaultUnlockView> makeView(bool autoBiometrics, std::shared_ptr<platform::Authenticator> auth) {
        auto view = std::make_unique<VaultUnlockView>(
            vault.unlocker(),
            [this](std::vector<davivived::VaultItem> items) {
                unlocked = std::move(items);
                ++unlockCount;
            },
            autoBiometrics, std::move(auth));
        view->resize(440, 500);
        view->show();
        return view;
    }

    // Presses Return on the inner line entry rather than calling unlock(), so submission takes the
    // same key path a user would, then waits for the unlock attempt to finish before the caller
    // checks the outcome.
    static void typeAndSubmit(VaultUnlockView& view, const std::string& password) {
        view.passwordField()->setText(QString::fromStdString(password));
        QTest::keyClick(view.passwordField()->lineEntry(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    }
};

// An authenticator that can evaluate no policy at all (empty set), so the view has no device-owner
// route to offer and never prompts.
std::shared_ptr<ScriptedAuthenticator> noPolicies() {
    return std::make_shared<ScriptedAuthenticator>(std::set<AuthPolicy>{});
}

// No cache is written here, so the missing-vault message is set at construction; the 50 ms wait
// gives an automatic prompt time to appear before the prompt count is checked.
TEST_F(UnlockViewTest, WithoutAVaultTheScreenSaysSoAtOnceAndKeepsSayingSo) {
    auto auth = std::make_shared<ScriptedAuthenticator>();
    auto view = makeView(true, auth);
    EXPECT_EQ(view->errorMessage(), QString("Open Corvanta and log in first."));
    QTest::qWait(50);
    EXPECT_EQ(auth->promptCount(), 0U);  // no prompt without a vault

    // A typed password cannot help: the message names the real cause.
    typeAndSubmit(*view, "anything");
    EXPECT_EQ(view->errorMessage(), QString("Open Corvanta and log in first."));
    EXPECT_EQ(unlockCount, 0);
}

// Expected cycle: the button is disabled on an empty field and enabled once text is in it; a
// refused password clears the field and disables the button again, yet Return still submits; a
// correct password hands over as many items as the fixture lists.
TEST_F(UnlockViewTest, AWrongPasswordSaysSoEmptiesTheFieldAndACorrectOneHandsOverEveryItem) {
    vault.writeCache();
    auto view = makeView(true, noPolicies());
    EXPECT_FALSE(view->errorMessage().has_value());
    EXPECT_EQ(view->storedKeyButton(), nullptr);
    EXPECT_FALSE(view->unlockButton()->isEnabled());

    view->passwordField()->setText("wrong");
    EXPECT_TRUE(view->unlockButton()->isEnabled());
    QTest::mouseClick(view->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
    EXPECT_EQ(view->errorMessage(), QString("Incorrect master password."));
    EXPECT_TRUE(view->passwordField()->text().isEmpty());
    EXPECT_FALSE(view->unlockButton()->isEnabled());

    // Return in the empty field still tries, and fails the same way.
    QTest::keyClick(view->passwordField()->lineEntry(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
    EXPECT_EQ(view->errorMessage(), QString("Incorrect master password."));
    EXPECT_EQ(unlockCount, 0);

    typeAndSubmit(*view, fixture().text("password"));
    EXPECT_EQ(unlockCount, 1);
    ASSERT_TRUE(unlocked.has_value());
    EXPECT_EQ(unlocked->size(), fixture().expected.at("items").as_array().size());
    EXPECT_FALSE(view->errorMessage().has_value());
    EXPECT_TRUE(view->passwordField()->text().isEmpty());
}

// Each case saves a cache whose metadata is built for argon2(2, 15, 1) and then has its KDF
// settings replaced, so the view reads settings the account did not derive with; 11 iterations
// fall outside the 2 to 10 range named in the message.
TEST_F(UnlockViewTest, AnArgon2idAccountUnlocksAndUnusableSettingsAreNamed) {
    struct Case {
        davivived::KdfConfig kdf;
        std::optional<QString> message;  // nothing: unlocked
    };
    const davivived::KdfConfig argon = davivived::KdfConfig::argon2(2, 15, 1);
    const std::vector<Case> cases = {
        {davivived::KdfConfig::argon2(11, 15, 1),
         QString("This account's key settings are not supported here: iterations 11 (2 to 10).")},
        {argon, std::nullopt},
    };
    for (const auto& c : cases) {
        auto metadata = corvanta::testing::fixtureMetadata(vault.serverURL, argon);
        metadata.kdf = c.kdf;  // as a changed file would hold them
        vaultstore::VaultCache(vault.folder.path())
            .save(vaultstore::CachedVault{metadata, davivived::toBytes(std::string_view(fixture().syncBody))});
        // The fixture outlives the loop, so the count is reset to measure each case on its own.
        unlockCount = 0;
        auto view = makeView(false, noPolicies());
        typeAndSubmit(*view, fixture().text("password"));
        EXPECT_EQ(view->errorMessage(), c.message);
        EXPECT_EQ(unlockCount, c.message ? 0 : 1);
    }
}

TEST_F(UnlockViewTest, ADamagedCacheIsNotCalledAWrongPassword) {
    // Writing malformed JSON where the cache is read makes the unlock fail for a reason other than
    // the password, which must get the generic message.
    std::ofstream(vault.folder / "vault.json") << "{ not json";
    auto view = makeView(false, noPolicies());
    typeAndSubmit(*view, fixture().text("password"));
    EXPECT_EQ(view->errorMessage(), QString("Could not unlock the vault."));
}

// A button appears only when a key is stored and the authenticator can evaluate at least one
// policy; with both policies available the label stays the same. autoBiometrics is false, so no
// case may prompt.
TEST_F(UnlockViewTest, TheStoredKeyButtonNeedsAStoredKeyAndFollowsThePolicyTheDeviceCanEvaluate) {
    struct Case {
        const char* name;
        std::set<AuthPolicy> available;
        bool keyStored;
        const char* label;  // nullptr: no button
    };
    const std::set<AuthPolicy> owner{AuthPolicy::deviceOwnerAuthentication};
    const std::set<AuthPolicy> both{AuthPolicy::deviceOwnerAuthenticationWithBiometrics,
                                    AuthPolicy::deviceOwnerAuthentication};
    // clang-format off
    const Case cases[] = {
        {"nothing to evaluate with", {},    true,  nullptr},
        {"device owner, no key",     owner, false, nullptr},
        {"device owner, a key",      owner, true,  "Use system password"},
        {"biometrics, no key",       both,  false, nullptr},
        {"biometrics, a key",        both,  true,  "Use system password"},
    };
    // clang-format on
    vault.writeCache();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The vault persists across cases, so each case sets key presence explicitly instead of
        // relying on the previous one.
        if (c.keyStored) {
            vault.storeUserKey();
        } else {
            vault.userKeys->remove();
        }
        auto auth = std::make_shared<ScriptedAuthenticator>(c.available);
        auto view = makeView(false, auth);
        // The key store is asked on a worker; waiting until the view is idle lets that answer
        // arrive before the button is checked.
        ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
        if (c.label == nullptr) {
            EXPECT_EQ(view->storedKeyButton(), nullptr);
        } else {
            ASSERT_NE(view->storedKeyButton(), nullptr);
            EXPECT_EQ(view->storedKeyButton()->text(), c.label);
        }
        EXPECT_EQ(auth->promptCount(), 0U);  // not automatic here
    }
}

// Three phases share one vault: a refusing authenticator with a key and no automatic prompt, then
// an accepting one without a key, then the same accepting one with a key and the automatic prompt.
TEST_F(UnlockViewTest, TheStoredKeyUnlockAsksTheOwnerFirstAndEndsSilentlyOnEveryRefusal) {
    vault.writeCache();

    // Not automatic: nothing happens until the button is pressed; a refusal changes nothing.
    auto refusing = std::make_shared<ScriptedAuthenticator>();
    refusing->setAcceptByDefault(false);
    vault.storeUserKey();
    {
        auto view = makeView(false, refusing);
        // The button comes once the key store has answered, on a worker.
        ASSERT_TRUE(waitFor([&] { return view->storedKeyButton() != nullptr; }));
        EXPECT_EQ(refusing->promptCount(), 0U);
        QTest::mouseClick(view->storedKeyButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
        EXPECT_EQ(refusing->promptCount(), 1U);
        EXPECT_EQ(unlockCount, 0);
        EXPECT_FALSE(view->errorMessage().has_value());
    }

    // No key is stored: the owner is never asked, even when the check would pass, and only
    // the master password is offered.
    vault.userKeys->remove();
    auto accepting = std::make_shared<ScriptedAuthenticator>();
    {
        auto view = makeView(true, accepting);
        ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
        // Gives an automatic prompt a moment to fire after the view is idle, so a zero count means
        // none was made.
        QTest::qWait(30);
        EXPECT_EQ(accepting->promptCount(), 0U);
        EXPECT_EQ(view->storedKeyButton(), nullptr);
        EXPECT_EQ(unlockCount, 0);
        EXPECT_FALSE(view->errorMessage().has_value());
    }

    // Automatic, accepted, with the key: the items arrive without a password.
    vault.storeUserKey();
    {
        auto view = makeView(true, accepting);
        // The accepting authenticator was already used by the previous view, so prompts().back()
        // is read to inspect the latest prompt, whose reason and policy the view chose.
        ASSERT_TRUE(waitFor([&] { return unlockCount == 1; }));
        EXPECT_EQ(accepting->prompts().back().reason, "Unlock your vault");
        EXPECT_EQ(accepting->prompts().back().policy, AuthPolicy::deviceOwnerAuthentication);
        EXPECT_EQ(unlocked->size(), fixture().expected.at("items").as_array().size());
    }
}

// A device-owner check whose prompt stays up until the test answers it.
class HeldAuthenticator final : public platform::Authenticator {
public:
    // Only the device-owner policy is evaluable, so the view takes that route for its automatic
    // prompt.
    bool canEvaluate(AuthPolicy policy) const override { return policy == AuthPolicy::deviceOwnerAuthentication; }
    void answer() { answered_.set_value(); }

protected:
    // Blocks until answer() fulfils the promise, then reports a user cancel, so the test decides
    // when the pending prompt ends and how.
    std::optional<platform::AuthRefusal> performEvaluation(AuthPolicy, std::string_view) override {
        shown_.wait();
        return platform::AuthRefusal{platform::AuthRefusal::Reason::userCancel, {}};
    }

private:
    std::promise<void> answered_;
    // Initialised from answered_, which is declared first and so already constructed; the shared
    // future lets performEvaluation wait without consuming it.
    std::shared_future<void> shown_ = answered_.get_future().share();
};

// The automatic prompt keeps the view busy, yet the field and button stay usable; after the
// password unlock, the late refusal must neither add an unlock nor show a message.
TEST_F(UnlockViewTest, APendingPromptLeavesTheMasterPasswordUsable) {
    vault.writeCache();
    vault.storeUserKey();
    auto held = std::make_shared<HeldAuthenticator>();
    auto view = makeView(true, held);
    ASSERT_TRUE(view->isBusy());  // the automatic prompt is up
    EXPECT_TRUE(view->passwordField()->isEnabled());
    view->passwordField()->setText(QString::fromStdString(fixture().text("password")));
    EXPECT_TRUE(view->unlockButton()->isEnabled());
    view->unlock();
    ASSERT_TRUE(waitFor([&] { return unlockCount == 1; }));
    held->answer();  // the user dismisses the prompt afterwards: nothing more happens
    ASSERT_TRUE(waitFor([&] { return !view->isBusy(); }));
    EXPECT_EQ(unlockCount, 1);
    EXPECT_FALSE(view->errorMessage().has_value());
}

// A key store whose "is a key there?" answer hangs until the test lets it go, as a Secret
// Service that stopped answering would.
class HangingKeyStore final : public vaultstore::KeyStore {
public:
    // Storing and removing do nothing and retrieval finds no key; only the presence check matters
    // here.
    void store(davivived::ByteView) override {}
    using KeyStore::retrieve;
    std::optional<davivived::SecureBytes> retrieve() override { return std::nullopt; }
    void remove() override {}
    // Records that it was asked, then blocks until release() or for at most 30 seconds, and
    // answers that no key is stored.
    bool hasKey() const override {
        asked_ = true;
        released_.wait_for(std::chrono::seconds(30));  // a hang guard, not a timing
        return false;
    }
    void release() { release_.set_value(); }
    bool asked() const { return asked_; }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    // Atomic because hasKey writes it from the thread that asks the key store while the test
    // thread polls asked(); mutable because hasKey is const.
    mutable std::atomic<bool> asked_ = false;
};

TEST_F(UnlockViewTest, AKeyStoreThatDoesNotAnswerNeverHoldsUpTheScreen) {
    vault.writeCache();
    auto hanging = std::make_shared<HangingKeyStore>();
    auto auth = std::make_shared<ScriptedAuthenticator>();
    // Built by hand rather than through makeView so that the unlocker's key store is the hanging
    // one.
    VaultUnlockView view(
        vaultstore::ExtensionVaultUnlocker(vaultstore::VaultCache(vault.folder.path()), hanging, std::nullopt,
                                           std::nullopt, davivived::UrlSession::shared(), vault.publisher),
        [this](std::vector<davivived::VaultItem> items) {
            unlocked = std::move(items);
            ++unlockCount;
        },
        true, auth);
    view.show();
    // Once the question is open the presence check is stuck, so the busy state and the missing
    // button below come from the hang, not from a finished answer.
    ASSERT_TRUE(waitFor([&] { return hanging->asked(); }));
    // The question is still open, and the master password works meanwhile.
    EXPECT_TRUE(view.isBusy());
    EXPECT_EQ(view.storedKeyButton(), nullptr);
    view.passwordField()->setText(QString::fromStdString(fixture().text("password")));
    view.unlock();
    ASSERT_TRUE(waitFor([&] { return unlockCount == 1; }));
    // Released only after the password unlock, so the stuck check cannot have helped it; its "no
    // key" answer leads to no prompt and no second unlock.
    hanging->release();
    ASSERT_TRUE(waitFor([&] { return !view.isBusy(); }));
    EXPECT_EQ(auth->promptCount(), 0U);
    EXPECT_EQ(unlockCount, 1);
}

}  // namespace
