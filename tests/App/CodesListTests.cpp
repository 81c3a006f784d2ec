// The codes list with a clock the test moves: its rows, the copy mark that lasts until the
// code rolls over, the selection across ticks, the warning colour and the empty states.

#include "DisplayFakes.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/display/CodesListModel.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/icons/Icons.hpp"

#include "davivived/auth/Totp.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace corvanta;
using corvanta::testing::FakeDisplayServices;
using corvanta::testing::must;
using davivived::Instant;
using davivived::SecureString;
using davivived::VaultItem;

namespace {

// RFC 4226's secret in Base32: HOTP values 755224, 287082, 359152 for counters 0, 1, 2.
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Turns whole seconds into an Instant on the scale Totp and the clock share.
Instant at(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}

// A missing seed leaves totpSeed unset. A missing username stays nullopt, unlike an empty string,
// which the Mail item passes.
VaultItem login(const std::string& id, const std::string& name, std::optional<std::string> seed,
                std::optional<std::string> username = std::nullopt) {
    VaultItem::Login content{.username = std::move(username)};
    if (seed) content.totpSeed = SecureString(std::string_view(*seed));
    return VaultItem{.id = id, .name = name, .content = std::move(content)};
}

// The clock starts at 30 s, which is counter 1 of a 30-second step, so the six-digit code is
// 287082. Of the four items, "No code" has no seed and "Broken" has an unreadable one, so only
// Bank and Mail become rows.
class CodesListTest : public ::testing::Test {
protected:
    FakeDisplayServices fake_{at(30)};
    std::vector<VaultItem> items_{
        login("b", "Bank", kRfcSecret, "ada"),
        login("n", "No code", std::nullopt),
        login("m", "Mail", std::string("otpauth://totp/m?secret=") + kRfcSecret + "&digits=8", ""),
        login("x", "Broken", "!!"),
    };
    std::vector<std::string> used_;
    // The view reads items_ through this getter, so tests edit items_ in place and tick to apply
    // the edit. The second callback records the id of each item whose code is copied. items_ and
    // used_ must stay declared above view_.
    CodesListView view_{fake_.services, [this]() -> const std::vector<VaultItem>& { return items_; },
                        [this](const std::string& id) { used_.push_back(id); }};
    CodesListModel& model_ = view_.model();

    QString roleAt(int row, int role) { return model_.data(model_.index(row), role).toString(); }
    // The clock is set before firing, so followers read the new time on this tick.
    void tickAt(std::int64_t seconds) {
        fake_.clock.set(at(seconds));
        fake_.ticker.fire();
    }
};

// Rows are sorted by name. Six digits are grouped in threes, eight in fours. The eight-digit code
// ends in the six-digit one because both are the same HOTP value taken modulo a power of ten.
TEST_F(CodesListTest, RowsAreTheLoginsWithUsableSeedsByName) {
    ASSERT_EQ(model_.rowCount(), 2);
    EXPECT_EQ(roleAt(0, CodesListModel::NameRole), QStringLiteral("Bank"));
    EXPECT_EQ(roleAt(0, CodesListModel::UsernameRole), QStringLiteral("ada"));
    EXPECT_EQ(roleAt(0, CodesListModel::GroupedCodeRole), QStringLiteral("287 082"));
    EXPECT_EQ(roleAt(1, CodesListModel::NameRole), QStringLiteral("Mail"));
    EXPECT_EQ(roleAt(1, CodesListModel::UsernameRole), QString());
    EXPECT_EQ(roleAt(1, CodesListModel::GroupedCodeRole), QStringLiteral("9428 7082"));
    // At 30 s the step ends at 60 s, so 30 seconds remain.
    EXPECT_EQ(roleAt(1, Qt::AccessibleTextRole), QStringLiteral("Mail, code 94287082, 30 seconds remaining"));
    EXPECT_FALSE(view_.placeholder()->isVisibleTo(&view_));
}

// At 54 s, 60 − 54 = 6 seconds remain, which is not yet expiring. At 55 s, 5 remain, so a row is
// expiring at five seconds or fewer.
TEST_F(CodesListTest, CodeTurnsOrangeFromFiveSecondsLeft) {
    tickAt(54);
    EXPECT_EQ(model_.data(model_.index(0), CodesListModel::RemainingRole).toLongLong(), 6);
    EXPECT_FALSE(model_.data(model_.index(0), CodesListModel::ExpiringRole).toBool());
    tickAt(55);
    EXPECT_EQ(model_.data(model_.index(0), CodesListModel::RemainingRole).toLongLong(), 5);
    EXPECT_TRUE(model_.data(model_.index(0), CodesListModel::ExpiringRole).toBool());
}

// Row 1 is Mail. At most one row carries the mark, and copying another row moves it.
TEST_F(CodesListTest, CopyMarksTheRowUntilItsCodeRollsOver) {
    model_.copy(1);
    EXPECT_EQ(fake_.clipboard.text(), "94287082") << "no grouping space on the clipboard";
    EXPECT_EQ(used_, (std::vector<std::string>{"m"}));
    EXPECT_TRUE(model_.data(model_.index(1), CodesListModel::CopiedRole).toBool());
    EXPECT_FALSE(model_.data(model_.index(0), CodesListModel::CopiedRole).toBool());

    model_.copy(0);  // the mark moves
    EXPECT_EQ(model_.copiedId(), "b");
    EXPECT_FALSE(model_.data(model_.index(1), CodesListModel::CopiedRole).toBool());

    // Ticks at 45 s and 59 s stay on counter 1, so the code is unchanged. At 60 s counter 2
    // begins, and the mark clears.
    tickAt(45);
    tickAt(59);
    EXPECT_EQ(model_.copiedId(), "b") << "same code: the mark stays, however long";
    tickAt(60);
    EXPECT_FALSE(model_.copiedId().has_value()) << "the code rolled over";
    // Only copies report use; ticks add nothing.
    EXPECT_EQ(used_, (std::vector<std::string>{"m", "b"}));
}

TEST_F(CodesListTest, SelectionSurvivesTicksAndChangesOfTheList) {
    std::vector<std::optional<std::string>> reported;
    QObject::connect(&view_, &CodesListView::selectedItemIdChanged,
                     [&](const std::optional<std::string>& id) { reported.push_back(id); });
    view_.list()->setCurrentIndex(model_.index(1));
    EXPECT_EQ(view_.selectedItemId(), "m");
    // The tick at 62 s falls in a new step, with new codes, yet the row stays selected.
    tickAt(31);
    tickAt(62);
    EXPECT_EQ(view_.list()->currentIndex().row(), 1);
    EXPECT_EQ(view_.selectedItemId(), "m");

    // A newly synced login sorts before it: the selection follows the login, not the row.
    items_.push_back(login("a", "Airline", kRfcSecret));
    tickAt(63);
    ASSERT_EQ(model_.rowCount(), 3);
    EXPECT_EQ(view_.list()->selectionModel()->selectedIndexes().first().row(), 2);
    EXPECT_EQ(view_.selectedItemId(), "m");
    // Only the user's selection reports: the move to row 2 keeps the id "m" and emits nothing.
    EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{std::string("m")}));

    view_.setSelectedItemId(std::string("a"));
    EXPECT_EQ(view_.list()->selectionModel()->selectedIndexes().first().row(), 0);
}

TEST_F(CodesListTest, AnyChangeOfTheLoginsReachesTheListAtTheNextTick) {
    // Same ids, new seed: the code follows.
    std::get<VaultItem::Login>(items_[0].content).totpSeed = SecureString("JBSWY3DPEHPK3PXP");
    // The time is unchanged but the seed is new, so each tick recomputes the codes from the
    // current seeds rather than only on a new step. The expected value comes from Totp itself, not
    // from a fixed number.
    tickAt(30);
    const std::string changed = model_.codeAt(0);
    EXPECT_NE(changed, "287082");
    EXPECT_EQ(changed, davivived::Totp::code(*davivived::Totp::config("JBSWY3DPEHPK3PXP"), at(30)));
    // A rename reorders; a removed seed removes the row.
    items_[0].name = "Zebra";
    // Zebra now sorts after Mail, at row 1.
    tickAt(31);
    EXPECT_EQ(roleAt(1, CodesListModel::NameRole), QStringLiteral("Zebra"));
    // Removing Mail's seed leaves one row.
    std::get<VaultItem::Login>(items_[2].content).totpSeed.reset();
    tickAt(32);
    ASSERT_EQ(model_.rowCount(), 1);
    EXPECT_EQ(roleAt(0, CodesListModel::NameRole), QStringLiteral("Zebra"));
    // A new user name shows at once.
    std::get<VaultItem::Login>(items_[0].content).username = "grace";
    tickAt(33);
    EXPECT_EQ(roleAt(0, CodesListModel::UsernameRole), QStringLiteral("grace"));
}

TEST_F(CodesListTest, EmptyStatesFollowTheSearchTextAsTyped) {
    // A query of only spaces filters nothing, yet the empty-state text below quotes it exactly as
    // typed.
    view_.setQuery(QStringLiteral("  "));
    EXPECT_EQ(model_.rowCount(), 2) << "spaces match every entry";
    view_.setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_TRUE(view_.placeholder()->isVisibleTo(&view_));
    EXPECT_EQ(view_.placeholderTitle()->text(), QStringLiteral("No Matches"));
    EXPECT_EQ(view_.placeholderDescription()->text(), QString::fromUtf8("No code matches \u201Czzz\u201D."));
    EXPECT_EQ(view_.placeholderSymbol()->property(Icons::symbolProperty).toString(), QStringLiteral("magnifyingglass"));
    view_.setQuery(QStringLiteral("ADA"));
    EXPECT_EQ(model_.rowCount(), 1) << "the user name matches, ignoring case";
    EXPECT_FALSE(view_.placeholder()->isVisibleTo(&view_));

    // The list is emptied with no query, so the next tick shows the no-codes state rather than the
    // no-matches one.
    items_.clear();
    view_.setQuery(QString());
    tickAt(31);
    EXPECT_EQ(view_.placeholderTitle()->text(), QStringLiteral("No One-Time Codes"));
    EXPECT_EQ(view_.placeholderDescription()->text(),
              QStringLiteral("Items with a verification-code secret appear here. Add one to a login and sync."));
    EXPECT_EQ(view_.placeholderSymbol()->property(Icons::symbolProperty).toString(),
              QStringLiteral("clock.badge.questionmark"));
    // Once a query is set, the no-matches text applies even over an empty list, and the single
    // space is kept inside the quotes.
    view_.setQuery(QStringLiteral(" "));
    EXPECT_EQ(view_.placeholderDescription()->text(), QString::fromUtf8("No code matches \u201C \u201D."));
}

TEST_F(CodesListTest, MenuCopiesAndOpensLargeTypeAfreshEachTime) {
    view_.resize(480, 300);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    std::unique_ptr<QMenu> menu(view_.makeContextMenu(0));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Copy Code", "Show in Large Type"}));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(fake_.clipboard.text(), "287082");
    EXPECT_EQ(model_.copiedId(), "b");

    // Each request gets a new id, and its code is taken at the time of the request. At 60 s,
    // counter 2 gives 359152, so the open sheet shows the later code, starting with "3".
    const auto first = model_.requestLargeType(0);
    tickAt(60);
    const auto second = model_.requestLargeType(0);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.code, "287082");
    EXPECT_EQ(second.code, "359152");
    LargeTypeView& sheet = must(view_.largeTypeView());
    EXPECT_EQ(sheet.label(), QStringLiteral("One-time code"));
    EXPECT_EQ(sheet.cells().front().character, QStringLiteral("3"));
    sheet.close();
}

TEST_F(CodesListTest, ClickOnARowsCopyButtonCopiesItsCode) {
    view_.resize(480, 300);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    // The row's rectangle is trimmed by two pixels at top and bottom before copyButtonRect locates
    // the button within it, and the click lands at the button's centre.
    const QRect row = view_.list()->visualRect(model_.index(1)).adjusted(0, 2, 0, -2);
    QTest::mouseClick(view_.list()->viewport(), Qt::LeftButton, {}, CodesListDelegate::copyButtonRect(row).center());
    EXPECT_EQ(fake_.clipboard.text(), "94287082");
    EXPECT_EQ(used_, (std::vector<std::string>{"m"}));
}

// An automatic ticker runs while at least one follower is attached. Destroying a follower's
// QObject detaches it, and the ticker stops once none remain. A manual ticker never runs by itself
// and delivers the clock's time only on fire().
TEST(Ticker, AnAutomaticTickerRunsOnlyWhileSomethingFollowsIt) {
    Ticker ticker([] { return at(1000); });
    EXPECT_FALSE(ticker.isRunning());
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    int ticks = 0;
    Instant seen{};
    ticker.attach(first.get(), [&](Instant now) {
        ++ticks;
        seen = now;
    });
    ticker.attach(second.get(), [](Instant) {});
    EXPECT_TRUE(ticker.isRunning());
    // The wait allows up to 3 seconds for the first real tick, which carries the clock's time,
    // 1000 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 3000)) << "a real tick within a second or so";
    EXPECT_EQ(seen, at(1000));
    first.reset();
    EXPECT_TRUE(ticker.isRunning());
    second.reset();
    EXPECT_FALSE(ticker.isRunning());

    Ticker manual([] { return at(5); }, Ticker::Mode::manual);
    QObject follower;
    manual.attach(&follower, [&](Instant now) { seen = now; });
    EXPECT_FALSE(manual.isRunning());
    manual.fire();
    EXPECT_EQ(seen, at(5));
}

}  // namespace
