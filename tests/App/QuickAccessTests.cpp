// The quick-access panel driven as a user drives it, offscreen, over the real session logged
// in to the loopback vault server: the navigation table, the pages by state, the list's rows
// and sizes, copying through the concealed clipboard with the use recorded, the generator
// page, the stored-key unlock with a scripted authenticator (and its tokens), the panel's
// placement and the "Quick Access" menu entry where the desktop has no tray.

#include "WidgetTestMain.hpp"

#include "QuickAccessFixture.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/quickaccess/QuickAccessGeneratorSection.hpp"
#include "corvanta/quickaccess/QuickAccessNavigation.hpp"
#include "corvanta/quickaccess/QuickAccessPanel.hpp"
#include "corvanta/quickaccess/QuickAccessTray.hpp"
#include "davivived/auth/Totp.hpp"
#include "quickaccess/QuickAccessRow.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <thread>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::depart;
using corvanta::testing::Departure;
using corvanta::testing::waitUntil;
using Mode = QuickAccessNavigation::Mode;
using Outcome = QuickAccessNavigation::UnlockOutcome;
using Page = QuickAccessView::Page;
using platform::AuthPolicy;
using platform::AuthRefusal;

namespace corvanta {
// Google Test looks for a PrintTo overload in the namespace of the printed type, so defining it in
// corvanta makes failed EXPECT_EQ checks on QuickAccessNavigation print, for example, "{mode
// generator, pending none, nextToken 3}" rather than raw bytes. Any mode other than list prints as
// "generator".
void PrintTo(const QuickAccessNavigation& navigation, std::ostream* out) {
    *out << "{mode " << (navigation.mode == Mode::list ? "list" : "generator") << ", pending "
         << (navigation.pending ? std::to_string(*navigation.pending) : std::string("none")) << ", nextToken "
         << navigation.nextToken << "}";
}
}  // namespace corvanta

namespace {

namespace ids = corvanta::testing;

// ---- Navigation -------------------------------------------------------------------------------

TEST(QuickAccessNavigationTable, EveryTransition) {
    using Step = std::function<void(QuickAccessNavigation&)>;
    // Each Step is one user event applied to a navigation value. The table below pairs a starting
    // state with a step and compares the whole result, so a step that changed an unexpected member
    // also fails.
    const Step generate = [](QuickAccessNavigation& n) { n.show(Mode::generator); };
    const Step backToList = [](QuickAccessNavigation& n) { n.show(Mode::list); };
    // "Unlock to Generate" starts an unlock request and takes a token. It does not switch the
    // mode: the generator opens only once a matching answer arrives.
    const Step unlockToGenerate = [](QuickAccessNavigation& n) { n.beginUnlock(); };
    // Builds a Step for an unlock answer. The token and outcome are captured by value, so one
    // table row can answer token 3 and another an older token without sharing state.
    const auto answer = [](int token, Outcome outcome) {
        return Step([token, outcome](QuickAccessNavigation& n) { n.finishUnlock(token, outcome); });
    };
    // Idle means no request is awaited, with two tokens already handed out. In waiting, pending
    // equals nextToken because beginUnlock raises the counter and then awaits the new value: from
    // idle (next 2) it gives pending 3, next 3.
    const QuickAccessNavigation idle{Mode::list, std::nullopt, 2};
    const QuickAccessNavigation waiting{Mode::list, 3, 3};
    const QuickAccessNavigation onGenerator{Mode::generator, std::nullopt, 2};
    // Both states are compared with EXPECT_EQ, which needs QuickAccessNavigation's equality
    // operator. The PrintTo above is what shows both sides of a mismatch.
    struct Case {
        const char* event;
        QuickAccessNavigation before;
        Step step;
        QuickAccessNavigation after;
    };
    // clang-format off
    const Case cases[] = {
        {"view built",                                   {},          [](QuickAccessNavigation&) {}, {Mode::list, std::nullopt, 0}},
        {"Generate",                                     idle,        generate,                 {Mode::generator, std::nullopt, 2}},
        {"Generate while an unlock is awaited",          waiting,     generate,                 {Mode::generator, std::nullopt, 3}},
        {"Back or Copy Password",                        onGenerator, backToList,               {Mode::list, std::nullopt, 2}},
        {"the panel closes (or the session locks)",      onGenerator, backToList,               {Mode::list, std::nullopt, 2}},
        {"the panel closes while an unlock is awaited",  waiting,     backToList,               {Mode::list, std::nullopt, 3}},
        {"Unlock to Generate with the probe succeeding", idle,        unlockToGenerate,         {Mode::list, 3, 3}},
        {"Unlock to Generate again before the answer",   waiting,     unlockToGenerate,         {Mode::list, 4, 4}},
        {"Unlock to Generate without biometric unlock",  waiting,     backToList,               {Mode::list, std::nullopt, 3}},
        {"answer for the pending token: unlocked",       waiting,     answer(3, Outcome::unlocked), {Mode::generator, std::nullopt, 3}},
        {"answer for the pending token: failed",         waiting,     answer(3, Outcome::failed),   {Mode::list, std::nullopt, 3}},
        {"answer for an older token",                    {Mode::list, 4, 4}, answer(3, Outcome::unlocked), {Mode::list, 4, 4}},
        {"answer with nothing awaited",                  idle,        answer(2, Outcome::unlocked), idle},
        {"answer on the generator page, nothing awaited", onGenerator, answer(2, Outcome::failed),  onGenerator},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The event text labels every failure, so a wrong row in the loop is named rather than
        // reported only by its place in the loop.
        SCOPED_TRACE(c.event);
        // Each case starts from a copy of its own "before" state. Cases never chain, so their
        // order in the table does not matter.
        QuickAccessNavigation navigation = c.before;
        c.step(navigation);
        EXPECT_EQ(navigation, c.after);
    }
}

// The token counter starts at zero and only rises. Two requests take 1 and 2, and switching to the
// generator clears any pending request without resetting the counter, so the third request takes 3
// and is the pending one.
TEST(QuickAccessNavigationTable, EachRequestTakesTheNextToken) {
    QuickAccessNavigation navigation;
    EXPECT_EQ(navigation.beginUnlock(), 1);
    EXPECT_EQ(navigation.beginUnlock(), 2);
    navigation.show(Mode::generator);
    EXPECT_EQ(navigation.beginUnlock(), 3);
    EXPECT_EQ(navigation.pending, 3);
}

// ---- The panel over the real session ----------------------------------------------------------

class QuickAccessViewTest : public corvanta::testing::QuickAccessFixture {
protected:
    // Builds the view over services() as the fixture's members stand at this call. Tests that
    // replace authenticator_ do so before calling open(), so that the view built here is handed
    // the new one. The view is shown and activated so that focus checks can succeed. The caller
    // owns it, and it is destroyed when the returned pointer goes.
    std::unique_ptr<QuickAccessView> open() {
        auto view = std::make_unique<QuickAccessView>(services());
        view->show();
        view->activateWindow();
        return view;
    }

    // A missing control is recorded as a non-fatal failure naming the control, and nullptr is
    // returned, so the rest of the test still runs and reports.
    template <typename T = QPushButton>
    static T* control(QWidget& parent, const char* name) {
        auto* found = parent.findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) ADD_FAILURE() << "no control " << name;
        return found;
    }

    // Several pages can hold buttons with the same object name, such as lock or openCorvanta. Only
    // a visible one is what the user could click, and the first visible match is returned.
    static QPushButton* visibleButton(QWidget& page, const char* name) {
        for (auto* button : page.findChildren<QPushButton*>(QString::fromLatin1(name))) {
            if (button->isVisible()) return button;
        }
        ADD_FAILURE() << "no visible button " << name;
        return nullptr;
    }

    // Row ids in the order the list shows them, read from each row's "itemId" property. Tests use
    // this order to check the most recently used item comes first.
    static std::vector<std::string> rowIds(const QuickAccessView& view) {
        std::vector<std::string> result;
        for (QWidget* row : view.resultRows()) result.push_back(row->property("itemId").toString().toStdString());
        return result;
    }

    // The row showing item `id`, or nullptr when the list holds no such row, for instance once the
    // vault has been left.
    static QWidget* row(const QuickAccessView& view, const std::string& id) {
        for (QWidget* candidate : view.resultRows()) {
            if (candidate->property("itemId").toString().toStdString() == id) return candidate;
        }
        return nullptr;
    }

    // Selecting everything first makes the typed text replace the old query, as a user retyping
    // would. An empty query is reached with Backspace on the selection, because typing an empty
    // string would leave the old text in place. The closing check confirms the field holds exactly
    // `text`.
    static void search(QuickAccessView& view, const QString& text) {
        view.searchField()->selectAll();
        view.searchField()->setFocus();
        if (text.isEmpty()) {
            QTest::keyClick(view.searchField(), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(view.searchField(), text);
        }
        EXPECT_EQ(view.searchField()->text(), text);
    }

    // Reads a login member (such as "password" or "totpSeed") of the fixture's expected item with
    // that id. It throws when the id is absent, so a mistyped id fails the test loudly instead of
    // comparing against an empty value.
    static std::string expectedLoginText(const char* id, const char* member) {
        for (const auto& item : fixture().expected.at("items").as_array()) {
            if (item.at("id").as_string() == id) return std::string(item.at("login").at(member).as_string());
        }
        throw std::runtime_error("no such fixture item");
    }
};

// Which locked-page controls appear depends on three inputs: whether an account is logged in,
// whether the user key is kept for the stored-key unlock, and which policies the authenticator
// reports. Per the table, Unlock needs all three, while Unlock to Generate needs only a logged-in
// account.
TEST_F(QuickAccessViewTest, TheLockedPageOffersWhatTheStateAndTheAuthenticatorAllow) {
    struct Case {
        const char* name;
        bool loggedIn;
        bool biometricUnlock;
        std::set<AuthPolicy> available;
        const char* headline;
        const char* unlockLabel;  // nullptr: no unlock button
        bool unlockToGenerate;
    };
    const std::set<AuthPolicy> deviceOwner{AuthPolicy::deviceOwnerAuthentication};
    const std::set<AuthPolicy> both{AuthPolicy::deviceOwnerAuthentication,
                                    AuthPolicy::deviceOwnerAuthenticationWithBiometrics};
    const Case cases[] = {
        {"logged out", false, false, deviceOwner, "Not logged in", nullptr, false},
        {"locked, biometric unlock off", true, false, deviceOwner, "Vault locked", nullptr, true},
        {"locked, biometric unlock on", true, true, deviceOwner, "Vault locked", "Unlock", true},
        {"locked, biometric unlock on, an authenticator that reports biometrics", true, true, both, "Vault locked",
         "Unlock", true},
        {"locked, biometric unlock on, no check possible", true, true, {}, "Vault locked", nullptr, true},
    };
    serveAccount();
    // Every case rebuilds the session from scratch. It drops the old session, removes the stored
    // user key and deletes the vault cache file. makeSession then restores either logged out or,
    // after logIn and lock, locked with or without the stored key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_.reset();
        userKeys_->remove();
        std::filesystem::remove(folder_ / "vault.json");
        makeSession();
        if (c.loggedIn) {
            logIn();
            lockWithBiometricUnlock(c.biometricUnlock);
        }
        // Replaced before open(), so the view built there asks this authenticator which policies
        // are available. An empty set means no check is possible here.
        authenticator_ = std::make_shared<platform::ScriptedAuthenticator>(c.available);
        auto view = open();
        EXPECT_EQ(view->page(), Page::locked);
        EXPECT_EQ(view->lockedHeadline()->text(), QString::fromUtf8(c.headline));
        EXPECT_EQ(view->unlockButton()->isVisible(), c.unlockLabel != nullptr);
        if (c.unlockLabel != nullptr) {
            EXPECT_EQ(view->unlockButton()->text(), QString::fromUtf8(c.unlockLabel));
        }
        EXPECT_EQ(view->unlockToGenerateButton()->isVisible(), c.unlockToGenerate);
        EXPECT_NE(visibleButton(*view, "openCorvanta"), nullptr);
        EXPECT_FALSE(view->searchField()->isVisible());
    }
}

// Nine "Shop" and three "Bank" logins are added on top of the fixture's items. A query matching
// more than eight still shows eight rows.
TEST_F(QuickAccessViewTest, TheListShowsAtMostEightRowsAndSizesItself) {
    serveAccount();
    for (int n = 1; n <= 9; ++n) addLogin("Shop " + std::to_string(n));
    for (int n = 1; n <= 3; ++n) addLogin("Bank " + std::to_string(n));
    logIn();
    auto view = open();
    ASSERT_EQ(view->page(), Page::list);
    ASSERT_TRUE(waitUntil([&] { return view->searchField()->hasFocus(); })) << "the search has no focus";

    struct Case {
        const char* query;
        int rows;
        int height;
    };
    // The expected heights fit 52 pixels per row plus 16, up to 300. For example, 3 rows give
    // 3*52+16 = 172 and 1 row gives 68. Eight rows would exceed the ceiling and so give 300, and
    // the empty query lists more than eight items, so it too gives 8 rows at 300.
    const Case cases[] = {{"shop", 8, 300}, {"bank", 3, 3 * 52 + 16}, {"visa", 1, 68}, {"", 8, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        search(*view, QString::fromUtf8(c.query));
        EXPECT_EQ(view->resultRows().size(), c.rows);
        EXPECT_TRUE(view->resultList()->isVisible());
        EXPECT_FALSE(view->emptyText()->isVisible());
        // Lets the pending layout work run, so the list's height is read after it has been resized
        // for the new row count.
        QApplication::processEvents();
        EXPECT_EQ(view->resultList()->height(), c.height);
    }
    EXPECT_EQ(QuickAccessView::listHeight(9), 300);
    EXPECT_EQ(QuickAccessView::listHeight(0), 16);
    EXPECT_EQ(view->width(), QuickAccessView::kWidth);
}

// The fixture also holds a note, a passport and an identity. None of them is listed, even when a
// query names them exactly.
TEST_F(QuickAccessViewTest, OnlyLoginsAndCardsAreListedWhateverTheSearch) {
    serveAccount();
    logIn();
    auto view = open();
    const std::set<std::string> loginsAndCards{ids::kCafeLogin, ids::kPasskeyLogin, ids::kVisaCard, ids::kUnnamedLogin,
                                               ids::kEmptyCard};
    const std::vector<std::string> listed = rowIds(*view);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), loginsAndCards);
    for (const char* query : {"passport", "wi-fi", "empty identity"}) {
        SCOPED_TRACE(query);
        search(*view, QString::fromUtf8(query));
        EXPECT_TRUE(view->resultRows().isEmpty());
        EXPECT_TRUE(view->emptyText()->isVisible());
        EXPECT_EQ(view->emptyText()->text(), QStringLiteral("No matches."));
    }
    // "empty" matches both the empty card and the empty identity by name, but only the card is
    // listed, because identities are filtered out before the search applies.
    search(*view, QStringLiteral("empty"));
    EXPECT_EQ(rowIds(*view), std::vector<std::string>{ids::kEmptyCard});
}

// The two empty texts tell an empty vault apart from a query that finds nothing. A query of only a
// space is not treated as blank: it yields "No matches." rather than the empty-vault text.
TEST_F(QuickAccessViewTest, AnEmptyVaultSaysSoAndASearchOfABlankFindsNoMatches) {
    serveAccount(/*withItems=*/false);
    logIn();
    auto view = open();
    const std::pair<const char*, const char*> cases[] = {
        {"", "No logins or cards yet."}, {" ", "No matches."}, {"x", "No matches."}};
    for (const auto& [query, text] : cases) {
        SCOPED_TRACE(query);
        search(*view, QString::fromUtf8(query));
        EXPECT_FALSE(view->resultList()->isVisible());
        EXPECT_TRUE(view->emptyText()->isVisible());
        EXPECT_EQ(view->emptyText()->text(), QString::fromUtf8(text));
    }
}

TEST_F(QuickAccessViewTest, RowsShowASubtitleAndACopyButtonOnlyForValuesThatArePresent) {
    serveAccount();
    // The seed text cannot be read as a one-time-code seed. Its row must therefore offer no
    // copyCode button, while still offering the username and password taken from the fixture's
    // first login.
    const std::string badSeed = addLogin("Bad seed", std::string("not a seed!"));
    logIn();
    auto view = open();
    struct Case {
        std::string id;
        const char* symbol;
        const char* subtitle;  // nullptr: no subtitle line
        std::vector<std::string> buttons;
    };
    // The card's subtitle shows only the last four digits of "4111 1111 1111 1234". Items with no
    // user name or number get no subtitle label at all, not an empty one.
    const Case cases[] = {
        {ids::kCafeLogin, "person.badge.key", "alice@example.com", {"copyUsername", "copyPassword", "copyCode"}},
        {ids::kPasskeyLogin, "person.badge.key", "bob", {"copyUsername"}},
        {ids::kUnnamedLogin, "person.badge.key", nullptr, {}},
        {badSeed, "person.badge.key", "alice@example.com", {"copyUsername", "copyPassword"}},
        {ids::kVisaCard, "creditcard", "•••• 1234", {"copyNumber", "copySecurityCode"}},
        {ids::kEmptyCard, "creditcard", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* shown = row(*view, c.id);
        ASSERT_NE(shown, nullptr);
        auto* symbol = shown->findChild<QLabel*>(QStringLiteral("kindSymbol"));
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->property("symbol").toString(), QString::fromLatin1(c.symbol));
        auto* subtitle = shown->findChild<QLabel*>(QStringLiteral("subtitle"));
        EXPECT_EQ(subtitle != nullptr, c.subtitle != nullptr);
        if (subtitle != nullptr && c.subtitle != nullptr) {
            EXPECT_EQ(subtitle->text(), QString::fromUtf8(c.subtitle));
        }
        std::vector<std::string> buttons;
        // Buttons are collected in child order, so the expected lists also fix the order they
        // appear in. Each button's accessible name must equal its tooltip, so screen readers
        // announce the same help text.
        for (auto* button : shown->findChildren<QToolButton*>()) {
            buttons.push_back(button->objectName().toStdString());
            EXPECT_EQ(button->accessibleName(), button->toolTip());
        }
        EXPECT_EQ(buttons, c.buttons);
    }
    const std::map<std::string, QString> help{{"copyUsername", QStringLiteral("Copy username")},
                                              {"copyPassword", QStringLiteral("Copy password")},
                                              {"copyCode", QStringLiteral("Copy one-time code")}};
    for (const auto& [name, text] : help) {
        EXPECT_EQ(control<QToolButton>(*row(*view, ids::kCafeLogin), name.c_str())->toolTip(), text);
    }
}

TEST_F(QuickAccessViewTest, CopyingPutsTheValueOnTheConcealedClipboardAndMovesTheItemToTheTop) {
    serveAccount();
    logIn();
    auto view = open();
    // The login must not start at the top, otherwise moving it there would prove nothing.
    ASSERT_NE(rowIds(*view).front(), ids::kCafeLogin);
    EXPECT_TRUE(usage().empty());

    // The clipboard gets the text together with a "secret" hint format, so clipboard managers that
    // honour it can skip storing the value. The use is recorded before the list is reordered by
    // it.
    QTest::mouseClick(control<QToolButton>(*row(*view, ids::kCafeLogin), "copyPassword"), Qt::LeftButton);
    EXPECT_EQ(display_.clipboard.text(), expectedLoginText(ids::kCafeLogin, "password"));
    const std::vector<std::pair<std::string, std::string>> concealed{
        {"text/plain", expectedLoginText(ids::kCafeLogin, "password")}, {"x-kde-passwordManagerHint", "secret"}};
    EXPECT_EQ(display_.clipboard.formats, concealed);
    EXPECT_TRUE(usage().contains(ids::kCafeLogin));
    ASSERT_TRUE(waitUntil([&] { return rowIds(*view).front() == ids::kCafeLogin; }));
    EXPECT_EQ(view->page(), Page::list);

    // The card's number next: it takes the top, the login follows.
    std::this_thread::sleep_for(5ms);
    // The most recent use comes first. After this copy the card leads and the login that was used
    // just before follows in second place.
    QTest::mouseClick(control<QToolButton>(*row(*view, ids::kVisaCard), "copyNumber"), Qt::LeftButton);
    EXPECT_EQ(display_.clipboard.text(), "4111 1111 1111 1234");
    ASSERT_TRUE(waitUntil([&] { return rowIds(*view).front() == ids::kVisaCard; }));
    EXPECT_EQ(rowIds(*view).at(1), ids::kCafeLogin);

    // Thirty seconds later the clipboard is empty again.
    display_.scheduler.advance(30s);
    // The fake scheduler's clearing runs only when the test advances it. Thirty seconds after the
    // last copy the clipboard holds no text at all.
    EXPECT_FALSE(display_.clipboard.text().has_value());
}

// The fixture's manual clock advances cumulatively, by 0, 30 and then 95 seconds, reaching 0, 30
// and 125 seconds. Each click must copy the code for the clock's time at that moment, not a code
// worked out when the row was built.
TEST_F(QuickAccessViewTest, AOneTimeCodeIsTheCodeOfTheMomentOfTheClick) {
    serveAccount();
    logIn();
    auto view = open();
    const auto config = davivived::Totp::config(expectedLoginText(ids::kCafeLogin, "totpSeed"));
    ASSERT_TRUE(config.has_value());
    for (const auto step : {0s, 30s, 95s}) {
        SCOPED_TRACE(step.count());
        display_.clock.advance(step);
        QTest::mouseClick(control<QToolButton>(*row(*view, ids::kCafeLogin), "copyCode"), Qt::LeftButton);
        EXPECT_EQ(display_.clipboard.text(), davivived::Totp::code(*config, display_.clock.now()));
        EXPECT_TRUE(usage().contains(ids::kCafeLogin));
        // Runs queued work, such as the list reordering after a recorded use, before the next
        // click looks up the row again.
        QApplication::processEvents();
    }
}

// The first round only checks that Back returns to the list. The second round copies a password
// from the generator.
TEST_F(QuickAccessViewTest, TheGeneratorPageCopiesAPasswordAndComesBackToTheList) {
    serveAccount();
    logIn();
    auto view = open();
    QTest::mouseClick(visibleButton(*view, "generate"), Qt::LeftButton);
    ASSERT_EQ(view->page(), Page::generator);
    EXPECT_FALSE(view->searchField()->isVisible());
    QTest::mouseClick(view->generatorSection()->backButton(), Qt::LeftButton);
    EXPECT_EQ(view->page(), Page::list);

    QTest::mouseClick(visibleButton(*view, "generate"), Qt::LeftButton);
    ASSERT_EQ(view->page(), Page::generator);
    const QString generated = view->generatorSection()->generator()->generated();
    ASSERT_FALSE(generated.isEmpty());
    QPushButton* copy = nullptr;
    for (auto* button : view->generatorSection()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Copy Password")) copy = button;
    }
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(display_.clipboard.text(), generated.toStdString());
    // Two formats mean the generated password also went out concealed, with the password-manager
    // hint.
    EXPECT_EQ(display_.clipboard.formats.size(), 2u);
    EXPECT_EQ(view->page(), Page::list);
    // Opening the generator directly never takes an unlock token, so the counter is still 0 after
    // the round trip.
    EXPECT_EQ(view->navigation(), (QuickAccessNavigation{Mode::list, std::nullopt, 0}));
    // A generated password belongs to no item: nothing is recorded.
    EXPECT_TRUE(usage().empty());
}

// Locking while the generator is shown puts the navigation back to list mode. The next unlock,
// here by master password through the session, therefore shows the list and not the generator.
TEST_F(QuickAccessViewTest, LockingWhileTheGeneratorIsShownBringsUpTheLockedPageAndTheNextUnlockTheList) {
    serveAccount();
    logIn();
    auto view = open();
    QTest::mouseClick(visibleButton(*view, "generate"), Qt::LeftButton);
    ASSERT_EQ(view->page(), Page::generator);
    session_->lock(vaultstore::AppSession::LockReason::automatic);
    ASSERT_TRUE(waitUntil([&] { return view->page() == Page::locked; }));
    EXPECT_EQ(view->lockedHeadline()->text(), QStringLiteral("Vault locked"));
    EXPECT_EQ(view->navigation().mode, Mode::list);

    bool unlocked = false;
    session_->unlock(fixture().text("password"), [&] { unlocked = true; });
    ASSERT_TRUE(waitUntil([&] { return unlocked && view->page() != Page::locked; }));
    EXPECT_EQ(view->page(), Page::list);
}

// Each case logs in again and opens a new view. Lock, automatic lock and log-out must all remove
// every row and value at once. This holds whether the list or the generator was shown, and even
// while the panel is hidden.
TEST_F(QuickAccessViewTest, LeavingTheUnlockedVaultDropsEveryRowWhateverThePageShows) {
    serveAccount();
    enum class Before { list, generator, closedOnGenerator };
    struct Case {
        const char* name;
        Before before;
        Departure departure;
    };
    const Case cases[] = {
        {"list page, Lock", Before::list, Departure::lock},
        {"generator page, automatic lock", Before::generator, Departure::automaticLock},
        {"closed from the generator page, Lock", Before::closedOnGenerator, Departure::lock},
        {"generator page, log-out", Before::generator, Departure::logOut},
    };
    const QStringList copyButtons{QStringLiteral("copyUsername"), QStringLiteral("copyPassword"),
                                  QStringLiteral("copyCode"), QStringLiteral("copyNumber"),
                                  QStringLiteral("copySecurityCode")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logIn();
        auto view = open();
        ASSERT_FALSE(view->resultRows().isEmpty());
        QStringList names;
        // The item names are collected while the vault is unlocked, so the label checks below can
        // look for any of them after leaving.
        for (const auto& item : session_->items()) names.append(QString::fromStdString(item.name));
        // The QPointer becomes null when the button is deleted. This tells a destroyed row apart
        // from a row that is merely hidden.
        const QPointer<QToolButton> number = control<QToolButton>(*row(*view, ids::kVisaCard), "copyNumber");
        if (c.before != Before::list) {
            QTest::mouseClick(visibleButton(*view, "generate"), Qt::LeftButton);
            ASSERT_EQ(view->page(), Page::generator);
        }
        if (c.before == Before::closedOnGenerator) view->hide();

        depart(*session_, c.departure);
        // At once, before any queued work: the rows are gone, not merely hidden.
        EXPECT_TRUE(number.isNull());
        EXPECT_TRUE(view->resultRows().isEmpty());
        EXPECT_TRUE(view->findChildren<QWidget*>(QStringLiteral("resultRow")).isEmpty());
        for (const QToolButton* button : view->findChildren<QToolButton*>()) {
            EXPECT_FALSE(copyButtons.contains(button->objectName())) << button->objectName().toStdString();
        }
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            // No label may still carry an item's name, either as its text or as its tooltip. Empty
            // texts are skipped so an empty label never counts as a match.
            EXPECT_FALSE(!label->text().isEmpty() && names.contains(label->text())) << label->text().toStdString();
            EXPECT_FALSE(!label->toolTip().isEmpty() && names.contains(label->toolTip()))
                << label->toolTip().toStdString();
        }
        // A hidden view is shown again so it can reach the locked page that the wait below
        // expects.
        if (c.before == Before::closedOnGenerator) view->show();
        ASSERT_TRUE(waitUntil([&] { return view->page() == Page::locked; }));
        EXPECT_TRUE(view->resultRows().isEmpty());
    }
}

// A row copies through a lookup by id at click time, not from the item it was built with. After
// the session locks, the lookup returns nullptr and the click copies nothing.
TEST_F(QuickAccessViewTest, ARowCopiesTheValueTheSessionHoldsAtTheClickAndNothingOnceItIsGone) {
    serveAccount();
    logIn();
    const davivived::VaultItem* card = nullptr;
    for (const auto& item : session_->items()) {
        if (item.id == ids::kVisaCard) card = &item;
    }
    ASSERT_NE(card, nullptr);
    // The row is built from an older copy of the card; a click reads the card again.
    davivived::VaultItem older = *card;
    // The stale copy carries another number. A copy of "4111 1111 1111 1234" therefore proves the
    // click read the session's current card.
    std::get<davivived::VaultItem::Card>(older.content).number = davivived::SecureString("4000 0000 0000 0002");
    std::vector<std::string> lookedUp;
    std::vector<std::pair<std::string, std::string>> copies;
    // Built by hand with a lookup that records every id it is asked for and answers only while
    // unlocked. The copy callback records each value and id, and the clock comes from the
    // fixture's manual clock.
    QuickAccessRow shown(
        older,
        [&](const std::string& id) -> const davivived::VaultItem* {
            lookedUp.push_back(id);
            if (session_->state() != State::unlocked) return nullptr;
            for (const auto& item : session_->items()) {
                if (item.id == id) return &item;
            }
            return nullptr;
        },
        [&](std::string_view value, const std::string& id) { copies.emplace_back(std::string(value), id); },
        [this] { return display_.clock.now(); });

    QTest::mouseClick(control<QToolButton>(shown, "copyNumber"), Qt::LeftButton);
    const std::vector<std::pair<std::string, std::string>> current{{"4111 1111 1111 1234", ids::kVisaCard}};
    EXPECT_EQ(copies, current);
    EXPECT_EQ(lookedUp, std::vector<std::string>{ids::kVisaCard});

    // After the lock, each of the two clicks still asks the lookup, which brings the count from 1
    // to 3. Neither click copies anything because the lookup answers nullptr.
    session_->lock(vaultstore::AppSession::LockReason::userRequested);
    for (const char* button : {"copyNumber", "copySecurityCode"}) {
        SCOPED_TRACE(button);
        control<QToolButton>(shown, button)->click();
    }
    EXPECT_EQ(copies, current);
    EXPECT_EQ(lookedUp.size(), 3u);
}

// For items whose organisation does not allow viewing secrets, value() and the row's buttons
// agree. The password, card number and security code are neither returned nor offered, while the
// username and one-time code are.
TEST(QuickAccessRowHidden, WhatAnOrganisationHidesIsNeitherOfferedNorHandedOutButTheCodeIs) {
    using Field = QuickAccessRow::Field;
    using davivived::SecureString;
    using davivived::VaultItem;
    VaultItem login{
        .id = "l",
        .name = "Router",
        .content = VaultItem::Login{
            .username = "ada", .password = SecureString("router-pw"), .totpSeed = SecureString("JBFHX9CSUMMI2IFV")}};
    VaultItem card{
        .id = "c",
        .name = "Visa",
        .content = VaultItem::Card{.number = SecureString("4111 1111 1111 1234"), .code = SecureString("739")}};
    // A default Instant is used as the time. The code case only needs value() to produce
    // something, not a particular code.
    const davivived::Instant now{};
    // Both items are put in the same organisation with canViewSecrets false, which is the one
    // condition the cases below vary by field.
    for (VaultItem* item : {&login, &card}) {
        item->organizationId = "o-family";
        item->organizationName = "Family";
        item->canViewSecrets = false;
    }
    struct Case {
        const VaultItem* item;
        Field field;
        bool handedOut;
        const char* button;
    } cases[] = {
        {&login, Field::username, true, "copyUsername"},         {&login, Field::password, false, "copyPassword"},
        {&login, Field::oneTimeCode, true, "copyCode"},          {&card, Field::number, false, "copyNumber"},
        {&card, Field::securityCode, false, "copySecurityCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(QuickAccessRow::value(*c.item, c.field, now).has_value(), c.handedOut);
        QuickAccessRow shown(
            *c.item, [&](const std::string&) { return c.item; }, [](std::string_view, const std::string&) {},
            [now] { return now; });
        EXPECT_EQ(shown.findChild<QToolButton*>(QString::fromLatin1(c.button)) != nullptr, c.handedOut);
    }
    QuickAccessRow cardRow(
        card, [&](const std::string&) { return &card; }, [](std::string_view, const std::string&) {},
        [now] { return now; });
    // A hidden card number also yields no subtitle, since the subtitle would show some of its
    // digits.
    EXPECT_EQ(cardRow.findChild<QLabel*>(QStringLiteral("subtitle")), nullptr) << "no digits of a hidden number";
}

// The row's fixed height must hold the name and subtitle as one vertically centred stack, for a
// login with a subtitle, a card and a login without one.
TEST_F(QuickAccessViewTest, ARowCentresItsNameAndSubtitleAsOneStack) {
    serveAccount();
    logIn();
    auto view = open();
    ASSERT_TRUE(waitUntil([&] { return !view->resultRows().isEmpty() && view->resultRows().front()->height() > 0; }));
    for (const char* id : {ids::kCafeLogin, ids::kVisaCard, ids::kUnnamedLogin}) {
        SCOPED_TRACE(id);
        QWidget* shown = row(*view, id);
        ASSERT_NE(shown, nullptr);
        QApplication::processEvents();
        // Forces the row's layout to run now, so the geometry read below is final rather than from
        // before the last resize.
        shown->layout()->activate();
        EXPECT_EQ(shown->height(), QuickAccessView::kRowHeight);
        auto* name = shown->findChild<QLabel*>(QStringLiteral("name"));
        ASSERT_NE(name, nullptr);
        auto* subtitle = shown->findChild<QLabel*>(QStringLiteral("subtitle"));
        const QLabel* last = subtitle != nullptr ? subtitle : name;
        // Each line at its own height, one pixel apart, the stack as far from the top as from
        // the bottom.
        EXPECT_EQ(name->height(), name->sizeHint().height());
        EXPECT_EQ(last->height(), last->sizeHint().height());
        if (subtitle != nullptr) {
            // QRect::bottom() is top + height - 1, hence the extra -1. A name at top 10 with
            // height 18 ends at 27, and a subtitle at top 29 gives 29 - 27 - 1 = 1 pixel of space.
            EXPECT_EQ(subtitle->geometry().top() - name->geometry().bottom() - 1, 1);
        }
        const int above = name->geometry().top();
        // The space below is measured the same way, from the last line's bottom row to the row's
        // last pixel. The two margins may differ by one pixel when the spare height is odd.
        const int below = shown->height() - 1 - last->geometry().bottom();
        EXPECT_LE(std::abs(above - below), 1) << "above " << above << ", below " << below;
    }
}

// The footer's Lock records the user as the reason. Afterwards, the locked page's Open Corvanta
// only calls the openMainWindow callback, which the fixture counts.
TEST_F(QuickAccessViewTest, TheFootersLockLocksTheSession) {
    serveAccount();
    logIn();
    auto view = open();
    QTest::mouseClick(visibleButton(*view, "lock"), Qt::LeftButton);
    EXPECT_EQ(session_->state(), State::locked);
    EXPECT_EQ(session_->lockReason(), vaultstore::AppSession::LockReason::userRequested);
    ASSERT_TRUE(waitUntil([&] { return view->page() == Page::locked; }));
    QTest::mouseClick(visibleButton(*view, "openCorvanta"), Qt::LeftButton);
    EXPECT_EQ(mainWindowOpened_, 1);
}

// ---- Unlocking from the panel -----------------------------------------------------------------

TEST_F(QuickAccessViewTest, TheUnlockButtonAndUnlockToGenerateOpenTheirPages) {
    serveAccount();
    logIn();
    struct Case {
        const char* button;
        Page page;
    };
    // Each case locks again with the stored key kept. Unlock leads to the list and Unlock to
    // Generate leads to the generator. Each click asks the authenticator exactly once, with the
    // device-owner policy and the lock screen's reason.
    for (const Case& c : {Case{"unlock", Page::list}, Case{"unlockToGenerate", Page::generator}}) {
        SCOPED_TRACE(c.button);
        lockWithBiometricUnlock(true);
        auto view = open();
        const std::size_t promptsBefore = authenticator_->promptCount();
        QTest::mouseClick(visibleButton(*view, c.button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->page() != Page::locked && !view->isUnlocking(); }));
        EXPECT_EQ(view->page(), c.page);
        EXPECT_EQ(session_->state(), State::unlocked);
        ASSERT_EQ(authenticator_->promptCount(), promptsBefore + 1);
        EXPECT_EQ(authenticator_->prompts().back(), (platform::ScriptedAuthenticator::Prompt{
                                                        AuthPolicy::deviceOwnerAuthentication, "Unlock your vault"}));
        EXPECT_EQ(mainWindowOpened_, 0);
    }
}

TEST_F(QuickAccessViewTest, OnlyTheLatestUnlockToGenerateRequestCanOpenTheGenerator) {
    serveAccount();
    logIn();
    // A queued nullopt answer accepts the prompt and a refusal declines it. The first queued
    // answer goes to the first click's prompt.
    const AuthRefusal cancel{AuthRefusal::Reason::userCancel, "cancelled"};
    struct Case {
        const char* name;
        std::optional<AuthRefusal> first;
        std::optional<AuthRefusal> second;
        Page page;
    };
    const Case cases[] = {
        // The first answer unlocks the session, but its token is no longer the pending one.
        {"first accepted, second cancelled", std::nullopt, cancel, Page::list},
        {"first cancelled, second accepted", cancel, std::nullopt, Page::generator},
        {"both accepted", std::nullopt, std::nullopt, Page::generator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lockWithBiometricUnlock(true);
        authenticator_->enqueue(c.first);
        authenticator_->enqueue(c.second);
        auto view = open();
        QPushButton* button = visibleButton(*view, "unlockToGenerate");
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        // Two clicks took tokens 1 and 2, and only token 2 is awaited. When the first answer
        // unlocks the session, it no longer matches the pending token, so the panel stays on the
        // list.
        EXPECT_EQ(view->navigation().pending, 2);
        ASSERT_TRUE(waitUntil([&] { return !view->isUnlocking(); }));
        QApplication::processEvents();
        EXPECT_EQ(session_->state(), State::unlocked);
        EXPECT_EQ(view->page(), c.page);
        EXPECT_FALSE(view->navigation().pending.has_value());
        // Answers do not take tokens, so after two requests the counter stays at 2 and nothing is
        // pending.
        EXPECT_EQ(view->navigation().nextToken, 2);
    }
}

// A cancelled prompt, a failed check and a key removed after the page was drawn all end the same
// way. The session stays locked, the pending token is dropped, and the page shows no error text.
TEST_F(QuickAccessViewTest, AFailedUnlockStaysOnTheLockedPageWithoutAMessage) {
    serveAccount();
    logIn();
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"the prompt is cancelled",
         [this] {
             authenticator_->enqueue(AuthRefusal{AuthRefusal::Reason::userCancel, "cancelled"});
         }},
        {"the password check fails",
         [this] {
             authenticator_->enqueue(AuthRefusal{AuthRefusal::Reason::authenticationFailed, "wrong"});
         }},
        // The key went from the store after the page was drawn.
        {"no stored key any more", [this] { userKeys_->remove(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lockWithBiometricUnlock(true);
        // Clears any message left by an earlier case, so the label count below reflects only this
        // attempt.
        session_->setErrorMessage(std::nullopt);
        auto view = open();
        c.arrange();
        QTest::mouseClick(visibleButton(*view, "unlockToGenerate"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isUnlocking(); }));
        QApplication::processEvents();
        EXPECT_EQ(view->page(), Page::locked);
        EXPECT_EQ(session_->state(), State::locked);
        EXPECT_EQ(view->navigation(), (QuickAccessNavigation{Mode::list, std::nullopt, 1}));
        // The page shows no message of its own: the symbol and the headline are its only texts.
        int labels = 0;
        for (auto* label : view->findChildren<QLabel*>()) labels += label->isVisible() ? 1 : 0;
        EXPECT_EQ(labels, 2);
        EXPECT_EQ(view->lockedHeadline()->text(), QStringLiteral("Vault locked"));
    }
}

// When the stored-key unlock is off or no check is possible, Unlock to Generate hands over to the
// main window. It prompts nobody, takes no token, and starts no unlock.
TEST_F(QuickAccessViewTest, WithoutTheStoredKeyUnlockUnlockToGenerateOpensTheMainWindowInstead) {
    serveAccount();
    logIn();
    struct Case {
        const char* name;
        bool biometricUnlock;
        std::set<AuthPolicy> available;
    };
    const Case cases[] = {
        {"biometric unlock switched off", false, {AuthPolicy::deviceOwnerAuthentication}},
        {"no check possible here", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switched off only when it is on, so the lockWithBiometricUnlock(false) below locks with
        // no key kept.
        if (!c.biometricUnlock && session_->isBiometricEnabled()) session_->setBiometricEnabled(false);
        lockWithBiometricUnlock(c.biometricUnlock);
        authenticator_ = std::make_shared<platform::ScriptedAuthenticator>(c.available);
        mainWindowOpened_ = 0;
        auto view = open();
        EXPECT_FALSE(view->unlockButton()->isVisible());
        QTest::mouseClick(visibleButton(*view, "unlockToGenerate"), Qt::LeftButton);
        EXPECT_EQ(mainWindowOpened_, 1);
        EXPECT_EQ(authenticator_->promptCount(), 0u);
        EXPECT_FALSE(view->isUnlocking());
        EXPECT_EQ(view->navigation(), (QuickAccessNavigation{Mode::list, std::nullopt, 0}));
        EXPECT_EQ(session_->state(), State::locked);
        // Unlocking elsewhere (the main window) shows the list.
        bool unlocked = false;
        session_->unlock(fixture().text("password"), [&] { unlocked = true; });
        ASSERT_TRUE(waitUntil([&] { return unlocked && view->page() != Page::locked; }));
        EXPECT_EQ(view->page(), Page::list);
    }
}

// Hiding the panel forgets which page the unlock should open, but it does not cancel the unlock
// itself. On reopening, the panel shows the list instead of the generator.
TEST_F(QuickAccessViewTest, ClosingThePanelDropsAnUnlockStillAwaited) {
    serveAccount();
    logIn();
    lockWithBiometricUnlock(true);
    auto view = open();
    QTest::mouseClick(visibleButton(*view, "unlockToGenerate"), Qt::LeftButton);
    ASSERT_TRUE(view->navigation().pending.has_value());
    view->hide();
    EXPECT_FALSE(view->navigation().pending.has_value());
    ASSERT_TRUE(waitUntil([&] { return !view->isUnlocking(); }));
    // The unlock itself went through; only the page it would have opened is forgotten.
    EXPECT_EQ(session_->state(), State::unlocked);
    view->show();
    EXPECT_EQ(view->page(), Page::list);
}

TEST_F(QuickAccessViewTest, ThePanelOutlivingNoUnlockItStarted) {
    serveAccount();
    logIn();
    lockWithBiometricUnlock(true);
    {
        // The view is destroyed at the end of this block while its unlock is still awaited.
        auto view = open();
        QTest::mouseClick(visibleButton(*view, "unlockToGenerate"), Qt::LeftButton);
    }
    // The answer arrives for a panel that is gone: nothing is touched, the session stays locked.
    corvanta::testing::spinFor(200ms);
    EXPECT_EQ(session_->state(), State::locked);
}

// ---- The window and the way it opens ----------------------------------------------------------

TEST(QuickAccessPanelPlacement, BelowAnIconInTheUpperHalfAboveOneInTheLowerAlwaysOnScreen) {
    // With a 322 by 400 panel, the panel is centred under or over the icon, 4 pixels away, and
    // pushed back inside the screen. Top middle: the anchor's centre x is 499, and 499 - 161 =
    // 338, with y = 24 + 4 = 28. Bottom: 776 - 400 - 4 = 372. Right corner: 825 would overflow, so
    // x becomes 1000 - 322 = 678. Left corner: -150 is raised to 0.
    const QRect screen(0, 0, 1000, 800);
    const QSize size(322, 400);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint at;
    };
    const Case cases[] = {
        {"top bar, middle", QRect(490, 0, 20, 24), QPoint(338, 28)},
        {"bottom bar, middle", QRect(490, 776, 20, 24), QPoint(338, 372)},
        {"top bar, right corner", QRect(975, 0, 24, 24), QPoint(678, 28)},
        {"bottom bar, left corner", QRect(0, 776, 24, 24), QPoint(0, 372)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickAccessPanel::placement(c.anchor, size, screen), c.at);
    }
}

// With no tray icon, the tray's action is the way in. Adding it to a window's menu and naming that
// window as the menu window lets the shortcut open the panel there.
TEST_F(QuickAccessViewTest, WithoutATrayTheMenuEntryAndItsShortcutOpenThePanelWithTheSearchFocused) {
    // The offscreen platform has no tray.
    serveAccount();
    logIn();
    QuickAccessPanel panel(services());
    QuickAccessTray tray(panel, [this] { ++mainWindowOpened_; });
    ASSERT_FALSE(tray.hasTrayIcon());
    // The tray object must leave quitOnLastWindowClosed as it is, here still true.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    QAction* entry = tray.menuAction();
    EXPECT_EQ(entry->text(), QStringLiteral("Quick Access"));
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->shortcut(), QuickAccessTray::shortcut());

    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("Window"))->addAction(entry);
    tray.setMenuWindow(&window);
    window.resize(960, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QuickAccessTray::shortcut());
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(panel.view()->page(), Page::list);
    ASSERT_TRUE(waitUntil([&] { return panel.view()->searchField()->hasFocus(); }));
    QTest::keyClicks(panel.view()->searchField(), QStringLiteral("visa"));
    EXPECT_EQ(panel.view()->resultRows().size(), 1);

    // Escape closes the panel. Triggering the entry then toggles it: the first trigger opens it
    // and the second closes it again.
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    entry->trigger();
    EXPECT_TRUE(panel.isVisible());
    // The search text is kept while the panel was closed.
    EXPECT_EQ(panel.view()->searchField()->text(), QStringLiteral("visa"));
    entry->trigger();
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
