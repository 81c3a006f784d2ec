// The item picker after an unlock with the fixture's master password: what it lists for each
// kind of request, its search, its empty states, its rows, and its two callbacks.

#include "AutoFillTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "screens/AutoFillRootView.hpp"
#include "screens/ContentUnavailableView.hpp"
#include "screens/ItemListModel.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/UnsupportedRequestView.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace autofill;
using namespace autofill::testing;

namespace {

// Each test gets its own vault folder, whose cache is written in SetUp. It also gets a record of
// what the picker's two callbacks received: the id of each picked item in order, and the number of
// cancels.
struct PickerTest : ::testing::Test {
    VaultFolder vault;
    std::vector<std::string> picked;
    int cancels = 0;

    void SetUp() override { vault.writeCache(); }

    // Builds a shown picker over the folder's unlocker, and the arguments choose the request kind:
    // a password request lists logins for `hosts`, `oneTimeCode` asks for codes, and `passkeyFor`
    // names a relying party. Both callbacks capture `this`, so the returned picker must be dropped
    // before the fixture.
    std::unique_ptr<AutoFillRootView> makePicker(std::vector<std::string> hosts, bool oneTimeCode,
                                                 std::optional<std::string> passkeyFor) {
        AutoFillRootView::Inputs inputs{
            .unlocker = vault.unlocker(),
            .serviceHosts = std::move(hosts),
            .requiresOneTimeCode = oneTimeCode,
            .requiresPasskeyFor = std::move(passkeyFor),
            .onPick = [this](const davivived::VaultItem& item) { picked.push_back(item.id); },
            .onCancel = [this] { ++cancels; },
            .authenticator = std::make_shared<platform::ScriptedAuthenticator>(std::set<platform::AuthPolicy>{}),
        };
        auto picker = std::make_unique<AutoFillRootView>(std::move(inputs));
        // A real size gives the list rows geometry, so the clicks at `visualRect` centres below
        // land on a row.
        picker->resize(440, 560);
        // Showing matters: `isVisible` stays false for any child of a widget that was never shown,
        // so the empty-state checks depend on it.
        picker->show();
        return picker;
    }

    static void unlock(AutoFillRootView& picker) {
        auto* view = picker.unlockView();
        ASSERT_NE(view, nullptr);
        // The text is set on the field rather than typed with key events.
        view->passwordField()->setText(QString::fromStdString(fixture().text("password")));
        view->unlock();
        // The unlock finishes asynchronously, so the event loop runs until `isUnlocked` turns
        // true, for at most `waitFor`'s five seconds.
        ASSERT_TRUE(waitFor([&] { return picker.isUnlocked(); }));
    }

    // Returns the ids in row order, so comparing the vector checks order as well as membership.
    // The list view exists only after an unlock, so call this on an unlocked picker.
    static std::vector<std::string> listedIDs(const AutoFillRootView& picker) {
        std::vector<std::string> ids;
        auto* model = picker.listView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            ids.push_back(model->index(row, 0).data(ItemListModel::kIdRole).toString().toStdString());
        }
        return ids;
    }
};

TEST_F(PickerTest, ThePasswordPickerShowsTheSitesLoginsAndSearchReachesEveryOther) {
    // "nowhere.example" matches none of the fixture's logins, so the unlocked list starts empty
    // and shows the "No Matches" state that points to search.
    auto picker = makePicker({"nowhere.example"}, false, std::nullopt);
    EXPECT_EQ(picker->frame()->title(), "Corvanta");
    EXPECT_EQ(picker->searchField(), nullptr);  // no list and no search while locked
    unlock(*picker);

    EXPECT_TRUE(listedIDs(*picker).empty());
    ASSERT_TRUE(picker->emptyState()->isVisible());
    EXPECT_EQ(picker->emptyState()->title(), "No Matches");
    EXPECT_EQ(picker->emptyState()->symbol(), "magnifyingglass");
    EXPECT_EQ(picker->emptyState()->description(), "Search to use a login saved for another site.");
    EXPECT_EQ(picker->searchField()->placeholderText(), "Search all items");

    // Every keystroke filters; a query of spaces is no query; the search ignores letter case.
    QTest::keyClicks(picker->searchField(), "PASSKEY");
    EXPECT_EQ(listedIDs(*picker), (std::vector<std::string>{kPasskeyLogin}));
    EXPECT_FALSE(picker->emptyState()->isVisible());
    // With only spaces the query counts as empty, and the list falls back to the site's
    // candidates, which here are none.
    picker->searchField()->setText("   ");
    EXPECT_TRUE(listedIDs(*picker).empty());
    // A user name counts too.
    picker->searchField()->setText("alice@");
    EXPECT_EQ(listedIDs(*picker), (std::vector<std::string>{kAliceLogin}));
}

TEST_F(PickerTest, EachRequestKindHasItsCandidatesAndItsOwnEmptyState) {
    struct Case {
        const char* name;
        bool oneTimeCode;
        std::optional<std::string> passkeyFor;
        std::vector<std::string> listed;
        const char* emptyTitle;
        const char* emptySymbol;
        const char* emptyDescription;
    };
    // Only kAliceLogin carries a verification-code seed, and only kPasskeyLogin has a passkey for
    // passkeys.example. The third case changes only the letter case of the relying party, and it
    // lists nothing.
    const Case cases[] = {
        {"codes",
         true,
         std::nullopt,
         {kAliceLogin},
         "No One-Time Codes",
         "clock.badge.questionmark",
         "No item here has a verification-code secret."},
        {"passkeys",
         false,
         std::string("passkeys.example"),
         {kPasskeyLogin},
         "No Passkeys",
         "person.badge.key",
         "This vault has no passkey for this site."},
        {"passkeys of another site",
         false,
         std::string("PASSKEYS.example"),
         {},
         "No Passkeys",
         "person.badge.key",
         "This vault has no passkey for this site."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no service hosts, the candidates come only from the code or passkey requirement.
        auto picker = makePicker({}, c.oneTimeCode, c.passkeyFor);
        unlock(*picker);
        EXPECT_EQ(listedIDs(*picker), c.listed);
        EXPECT_EQ(picker->emptyState()->title(), c.emptyTitle);
        EXPECT_EQ(picker->emptyState()->symbol(), c.emptySymbol);
        EXPECT_EQ(picker->emptyState()->description(), c.emptyDescription);
        // A search that finds nothing keeps the request's own empty state.
        picker->searchField()->setText("zzz-nothing");
        EXPECT_TRUE(picker->emptyState()->isVisible());
        EXPECT_EQ(picker->emptyState()->title(), c.emptyTitle);
        // A login without a passkey of the relying party is never listed, not even by search.
        if (c.passkeyFor) {
            // "Caf" matches kAliceLogin's name "Café ☕ 日本", so the empty result shows that search
            // stays inside the passkey candidates.
            picker->searchField()->setText("Caf");
            EXPECT_TRUE(listedIDs(*picker).empty());
        }
    }
}

// With no hosts and no requirement, the three fixture logins are listed, and the card item is not.
TEST_F(PickerTest, RowsShowTheNameAndOnlyAPresentUserNameAndEveryActivationPicks) {
    auto picker = makePicker({}, false, std::nullopt);
    unlock(*picker);
    auto* model = picker->listView()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 0).data().toString(), QString::fromUtf8("Café ☕ 日本"));
    EXPECT_EQ(model->index(0, 0).data(ItemListModel::kSubtitleRole).toString(), "alice@example.com");
    // A missing name and a missing user name both show as empty strings, with no placeholder text.
    EXPECT_EQ(model->index(2, 0).data().toString(), "");  // the fixture's nameless login
    EXPECT_EQ(model->index(2, 0).data(ItemListModel::kSubtitleRole).toString(), "");

    // Row 1 holds kPasskeyLogin, as the expected picks below show.
    const QRect row = picker->listView()->visualRect(model->index(1, 0));
    QTest::mouseClick(picker->listView()->viewport(), Qt::LeftButton, {}, row.center());
    // Each click is a separate pick, and so is the Return key below. The picker does not guard
    // against repeats: ending the request only once is the controller's job.
    QTest::mouseClick(picker->listView()->viewport(), Qt::LeftButton, {}, row.center());
    picker->listView()->setFocus();
    QTest::keyClick(picker->listView(), Qt::Key_Return);
    EXPECT_EQ(picked, (std::vector<std::string>{kPasskeyLogin, kPasskeyLogin, kPasskeyLogin}));
    // Picking neither locks the picker nor closes it.
    EXPECT_TRUE(picker->isUnlocked());
}

TEST_F(PickerTest, CancelWorksWhileLockedAndAfterUnlocking) {
    auto picker = makePicker({}, false, std::nullopt);
    // The frame's cancel button works before any unlock. The second press shows that it still
    // calls `onCancel` afterwards, and no pick is made.
    QTest::mouseClick(picker->frame()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    unlock(*picker);
    QTest::mouseClick(picker->frame()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(picked.empty());
}

TEST(UnsupportedRequestView, ShowsTheGivenTextsVerbatimAndOnlyCancels) {
    int cancels = 0;
    // Markup and an ampersand check that both texts come back exactly as given.
    UnsupportedRequestView view("Title with <b>markup</b>", "A message & more", [&] { ++cancels; });
    view.show();
    EXPECT_EQ(view.content()->title(), "Title with <b>markup</b>");
    EXPECT_EQ(view.content()->description(), "A message & more");
    // With no action button, the frame's cancel is the view's only way out.
    EXPECT_EQ(view.content()->actionButton(), nullptr);
    QTest::mouseClick(view.frame()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

}  // namespace
