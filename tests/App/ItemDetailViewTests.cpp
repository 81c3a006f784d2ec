// The item detail and its live one-time-code row as real widgets on the offscreen platform,
// with a fake clipboard and a clock the test moves: what is shown, what is copied, that
// every copy is reported once, and that another item starts masked.

#include "DisplayFakes.hpp"
#include "LiteralLabelCheck.hpp"
#include "SchemeTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/display/BooleanFieldRow.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/CountdownRing.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/TotpFieldRow.hpp"
#include "corvanta/display/WebsiteRow.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/shell/Appearance.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::action;
using corvanta::testing::actionTexts;
using corvanta::testing::FakeDisplayServices;
using corvanta::testing::must;
using davivived::Instant;
using davivived::SecureString;
using davivived::VaultItem;

namespace {

// RFC 4226's secret "12345678901234567890" in Base32; its HOTP values for counters 0, 1, 2
// are 1284755224, 1094287082 and 137359152 (RFC 4226, appendix D).
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

Instant at(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}

class DetailTest : public ::testing::Test {
protected:
    // The fake clock starts at 30 seconds, which puts the 30-second one-time code in counter 1 at
    // the very start of its period.
    FakeDisplayServices fake_{at(30)};
    // Binds to the fake's services. This works only because fake_ is declared, and so constructed,
    // before this member.
    DisplayServices& services_ = fake_.services;
    // Counts how many times a copy was reported. Tests compare it with the number of clicks they
    // made.
    int copies_ = 0;
    // The copy callback handed to rows and views. Each report adds one to copies_, so an extra or
    // missing report shows up as a wrong count.
    CopyAction onCopy_ = [this] { ++copies_; };
};

// ---- The live one-time-code row ---------------------------------------------------------

TEST_F(DetailTest, CodeRowShowsTheGroupedCodeAndFollowsTicks) {
    TotpFieldRow row(services_, kRfcSecret, onCopy_);
    // The later checks read the code and the ring, so they are only meaningful if the seed gave a
    // code.
    ASSERT_TRUE(row.hasCode());
    // t = 30: counter 1, a full period left.
    EXPECT_EQ(row.code(), "287082");
    // The label splits the six digits into two groups of three. The raw code() carries no space.
    EXPECT_EQ(row.codeLabel()->text(), QStringLiteral("287 082"));
    // At t = 30 with period 30: 30 % 30 = 0, so 30 - 0 = 30 seconds remain and the ring is full
    // (fraction 30/30 = 1.0).
    EXPECT_EQ(row.ring()->remaining(), 30);
    EXPECT_EQ(row.ring()->period(), 30);
    EXPECT_DOUBLE_EQ(row.ring()->fraction(), 1.0);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("One-time code 287082, 30 seconds remaining"));
    EXPECT_EQ(row.copyButton()->accessibleName(), QStringLiteral("Copy one-time code"));

    // The clock is moved first and the ticker fired second, so the row refreshes against the new
    // time. At t = 59 the counter is still 59 / 30 = 1, with 30 - 29 = 1 second left, a fraction
    // of 1/30.
    fake_.clock.set(at(59));
    fake_.ticker.fire();
    EXPECT_EQ(row.ring()->remaining(), 1);
    EXPECT_DOUBLE_EQ(row.ring()->fraction(), 1.0 / 30);
    // At t = 60 the counter becomes 60 / 30 = 2. Its HOTP value 137359152 keeps its last six
    // digits, 359152, and a new full period starts.
    fake_.clock.set(at(60));
    fake_.ticker.fire();
    EXPECT_EQ(row.code(), "359152");
    EXPECT_EQ(row.accessibleName(), QStringLiteral("One-time code 359152, 30 seconds remaining"));

    // The clipboard check and the report count are made after one click, so both a second write
    // and a second report would be caught.
    row.copyButton()->click();
    EXPECT_EQ(fake_.clipboard.text(), "359152") << "the clipboard gets the code without the space";
    EXPECT_EQ(copies_, 1);
}

TEST_F(DetailTest, CodeRowOfAnEightDigitSixtySecondSeed) {
    // The seed is an otpauth URI rather than a bare secret. Its digits and period parameters
    // override the six-digit, 30-second defaults, and no copy callback is given.
    TotpFieldRow row(services_, std::string("otpauth://totp/Example:ada?secret=") + kRfcSecret + "&digits=8&period=60");
    // At t = 59 with period 60 the counter is 59 / 60 = 0. HOTP 1284755224 keeps its last eight
    // digits, 84755224, shown as two groups of four. Remaining is 60 - 59 = 1.
    fake_.clock.set(at(59));
    fake_.ticker.fire();
    EXPECT_EQ(row.codeLabel()->text(), QStringLiteral("8475 5224"));
    EXPECT_EQ(row.ring()->period(), 60);
    EXPECT_EQ(row.ring()->remaining(), 1);
    // Without onCopy the copy still happens.
    row.copy();
    EXPECT_EQ(fake_.clipboard.text(), "84755224");
}

TEST_F(DetailTest, CodeRowOfAnUnusableSeedShowsNothing) {
    // The three seeds are an empty string, text that is not Base32, and a URI with no secret
    // parameter. Each must leave the row without a code.
    for (const char* seed : {"", "not base32!", "otpauth://totp/x?digits=6"}) {
        TotpFieldRow row(services_, seed, onCopy_);
        EXPECT_FALSE(row.hasCode()) << seed;
        EXPECT_TRUE(row.isHidden());
        // Either form of collapse is accepted: a non-positive height hint or a zero maximum
        // height. Either way the row takes no space in a form.
        EXPECT_EQ(row.sizeHint().height() <= 0 || row.maximumHeight() == 0, true);
        EXPECT_TRUE(row.findChildren<QLabel*>().isEmpty());
        row.copy();
        // The fake is shared across iterations and its write count only grows. A write in any
        // iteration would fail this check in that iteration and in every later one.
        EXPECT_EQ(fake_.clipboard.writes, 0);
    }
}

TEST_F(DetailTest, CodeRowLargeTypeKeepsTheCodeOfItsTickAndIsNewEachTime) {
    QWidget window;
    // The row is parented to the window, which deletes it. The row needs a shown top-level so its
    // large-type sheet has a window to appear over.
    auto* row = new TotpFieldRow(services_, kRfcSecret, onCopy_, &window);
    window.show();
    // The menu is built now, at t = 30, before the clock moves. The test then checks that the menu
    // action uses the code of this tick.
    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy", "Show in Large Type"}));
    // The menu was built in the tick of 287082; the sheet shows that code even if the code
    // has rolled over since.
    fake_.clock.set(at(60));
    fake_.ticker.fire();
    // Triggered after the rollover to 359152, the menu's action still shows 287082, the code
    // current when the menu was made.
    action(menu.get(), QStringLiteral("Show in Large Type"))->trigger();
    ASSERT_TRUE(row->largeTypeCode().has_value());
    EXPECT_EQ(row->largeTypeCode()->code, "287082");
    const QUuid first = row->largeTypeCode()->id;
    LargeTypeView& sheet = must(row->largeTypeView());
    EXPECT_EQ(sheet.label(), QStringLiteral("One-time code"));
    // One cell per digit of the six-digit code.
    EXPECT_EQ(sheet.cells().size(), 6U);

    // Calling showLargeType directly uses the current tick's code and gives a new id, so a
    // reopened sheet is a new one. Opening large type reports no copy.
    row->showLargeType();
    EXPECT_NE(row->largeTypeCode()->id, first);
    EXPECT_EQ(row->largeTypeCode()->code, "359152");
    EXPECT_EQ(copies_, 0);
    must(row->largeTypeView()).close();
    // qWait(0) lets the close run. Sending DeferredDelete then forces any pending deleteLater,
    // after which the row no longer holds a large-type code.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(row->largeTypeCode().has_value());
}

// ---- Website rows -----------------------------------------------------------------------

TEST_F(DetailTest, WebsiteRowOpensOnlyWebLinksAndCopiesTheEntryAsStored) {
    // The stored entry has surrounding spaces and no scheme. The link is trimmed and given https,
    // while the button text and the copy keep the entry exactly as stored.
    WebsiteRow bare(services_, " vault.example/login ", onCopy_);
    ASSERT_TRUE(bare.link().has_value());
    EXPECT_EQ(*bare.link(), "https://vault.example/login");
    auto* button = qobject_cast<QPushButton*>(bare.addressWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral(" vault.example/login "));
    // Clicking the address opens the derived https link through the fake, which records each
    // opened URL.
    button->click();
    EXPECT_EQ(fake_.opened, (std::vector<std::string>{"https://vault.example/login"}));
    EXPECT_EQ(bare.copyButton()->accessibleName(), QStringLiteral("Copy website"));
    bare.copyButton()->click();
    EXPECT_EQ(fake_.clipboard.text(), " vault.example/login ");
    EXPECT_EQ(copies_, 1);
    std::unique_ptr<QMenu> menu(bare.makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy", "Open", "Show in Large Type"}));

    // An ftp scheme, an http URI with no host, and free text all get no link. They are shown as a
    // selectable label, and their menu has no Open entry.
    for (const char* entry : {"ftp://files.example", "http://", "my bank"}) {
        WebsiteRow plain(services_, entry, onCopy_);
        EXPECT_FALSE(plain.link().has_value()) << entry;
        auto* label = qobject_cast<SelectableLabel*>(plain.addressWidget());
        ASSERT_NE(label, nullptr) << entry;
        EXPECT_TRUE(must(label).isSelectable());
        std::unique_ptr<QMenu> plainMenu(plain.makeContextMenu());
        EXPECT_EQ(actionTexts(plainMenu.get()), (QStringList{"Copy", "Show in Large Type"})) << entry;
        // open() on a row with no link must do nothing. The fake therefore still holds only the
        // one URL opened by the bare row above.
        plain.open();
    }
    EXPECT_EQ(fake_.opened.size(), 1U);
}

TEST_F(DetailTest, AnAddressWithAmpersandsIsShownLiterallyAndRegistersNoShortcut) {
    // Each value must become a link whose button text, as drawn, equals the address.
    // QKeySequence::mnemonic then confirms the ampersands registered no keyboard accelerator.
    for (const char* value : corvanta::testing::kAmpersandValues) {
        const QString address = QString::fromUtf8(value);
        WebsiteRow row(services_, value, onCopy_);
        ASSERT_TRUE(row.link().has_value()) << value;
        auto* button = qobject_cast<QPushButton*>(row.addressWidget());
        ASSERT_NE(button, nullptr) << value;
        EXPECT_EQ(corvanta::testing::shownLabelText(button->text()), address) << value;
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << value;
    }
}

// ---- The whole detail -------------------------------------------------------------------

VaultItem fullLogin() {
    // The URIs list "bank.example" twice, so equal entries can be checked to get separate rows.
    // The custom fields cover the hidden, text and boolean kinds.
    VaultItem item{.id = "login-1",
                   .name = "Example Bank",
                   .favorite = true,
                   .content = VaultItem::Login{.username = "ada",
                                               .password = SecureString("s3cret"),
                                               .totpSeed = SecureString(kRfcSecret),
                                               .uris = {"bank.example", "ftp://x.example", "bank.example"}}};
    item.notes = "Call before noon";
    item.folderName = "Finance";
    item.customFields = {
        {.name = "PIN", .value = SecureString("1234"), .kind = VaultItem::CustomField::Kind::hidden},
        {.name = "Branch", .value = SecureString("Main"), .kind = VaultItem::CustomField::Kind::text},
        {.name = "Paperless", .value = SecureString("TRUE"), .kind = VaultItem::CustomField::Kind::boolean},
    };
    return item;
}

TEST_F(DetailTest, AnArchivedItemSaysSoUnderItsTitle) {
    // The copy and edit callbacks are both no-ops. This test looks only at the archived line.
    ItemDetailView view(
        services_, [] {}, [] {});
    // The line is searched for afresh on each call, because setItem may rebuild the form and
    // replace the label.
    const auto archivedLine = [&view] {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Archived")) return label;
        }
        return static_cast<QLabel*>(nullptr);
    };
    VaultItem item = fullLogin();
    item.archivedDate = davivived::Instant(std::chrono::seconds(10));
    view.setItem(item);
    view.show();
    ASSERT_NE(archivedLine(), nullptr);
    EXPECT_TRUE(archivedLine()->isVisible());
    // Both positions are mapped into the view's coordinates, so a larger y means the archived line
    // sits below the title.
    EXPECT_GT(archivedLine()->mapTo(&view, QPoint(0, 0)).y(), view.titleLabel()->mapTo(&view, QPoint(0, 0)).y());

    item.archivedDate.reset();
    view.setItem(item);
    // After the date is cleared, the line may be removed or merely hidden. Either passes.
    EXPECT_TRUE(archivedLine() == nullptr || !archivedLine()->isVisible());
}

TEST_F(DetailTest, EveryCopyInTheFormIsReportedExactlyOnceAfterTheWrite) {
    int edits = 0;
    // The copy callback checks that the clipboard already holds text when the report arrives,
    // which proves the report comes after the write.
    ItemDetailView view(
        services_,
        [this] {
            EXPECT_TRUE(fake_.clipboard.text().has_value());
            ++copies_;
        },
        [&] { ++edits; });
    view.setItem(fullLogin());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Example Bank"));
    EXPECT_FALSE(view.favoriteMark()->isHidden());
    EXPECT_EQ(view.favoriteMark()->accessibleName(), QStringLiteral("Favorite"));
    EXPECT_EQ(view.favoriteMark()->property(Icons::symbolProperty).toString(), QStringLiteral("star.fill"));
    ASSERT_NE(view.editButton(), nullptr);
    // The edit button exists only because an edit callback was given. One click must call it
    // exactly once.
    view.editButton()->click();
    EXPECT_EQ(edits, 1);

    // user name, password, code, three websites, PIN, Branch: eight copy buttons.
    const auto buttons = view.findChildren<QToolButton*>(QStringLiteral("copyButton"));
    // The count excludes the boolean field, which has no copy button, and the folder. That gives
    // username, password, code, three websites, PIN and Branch.
    ASSERT_EQ(buttons.size(), 8);
    int expected = 0;
    for (QToolButton* button : buttons) {
        button->click();
        // After the n-th click exactly n reports must have arrived. A button that reported twice,
        // or not at all, fails at that button's name.
        EXPECT_EQ(copies_, ++expected) << button->accessibleName().toStdString();
    }
    // The folder copies nothing: its menu offers large type only; the notes offer neither.
    PlainFieldRow* folder = nullptr;
    for (auto* row : view.findChildren<PlainFieldRow*>()) {
        if (row->label() == QStringLiteral("Folder")) folder = row;
    }
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->isCopyable());
    std::unique_ptr<QMenu> menu(folder->makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Show in Large Type"}));
    auto* notes = view.findChild<QLabel*>(QStringLiteral("notesText"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->text(), QStringLiteral("Call before noon"));
    // The notes' parent keeps Qt's default context-menu policy, so it offers none of the rows' own
    // copy or large-type menus.
    EXPECT_EQ(notes->parentWidget()->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(view.findChildren<BooleanFieldRow*>().size(), 1);
    // The Paperless field's stored "TRUE" shows as an on switch.
    EXPECT_TRUE(view.findChildren<BooleanFieldRow*>().first()->isOn());
    // Three websites, the equal twins each with their own row.
    EXPECT_EQ(view.findChildren<WebsiteRow*>().size(), 3);
}

TEST_F(DetailTest, NoStarNoEditAndOnlyKindSectionsForAPlainItem) {
    // No edit callback is passed here, which is why editButton() is null below.
    ItemDetailView view(services_, onCopy_);
    view.setItem(VaultItem{.id = "card-1", .name = "Visa", .content = VaultItem::Card{.brand = "Visa"}});
    EXPECT_TRUE(view.favoriteMark()->isHidden());
    EXPECT_EQ(view.editButton(), nullptr);
    ASSERT_EQ(view.sectionWidgets().size(), 1);
    // A card with only a brand yields one section holding one row. No empty sections are built for
    // unset fields.
    EXPECT_EQ(ItemDetailView::rowWidgets(view.sectionWidgets().first()).size(), 1);
    EXPECT_TRUE(view.findChildren<QToolButton*>(QStringLiteral("copyButton")).isEmpty()) << "the brand copies nothing";
}

TEST_F(DetailTest, AnotherItemStartsMaskedAndClosesTheOldSheetsWhileANewVersionKeepsTheReveal) {
    QWidget window;
    // An empty edit callback is passed. The window owns the view and shows it, so large-type
    // sheets can open.
    auto* view = new ItemDetailView(services_, onCopy_, {}, &window);
    window.show();
    view->setItem(fullLogin());
    auto secrets = view->findChildren<SecretFieldRow*>();
    // The two secret rows are the password and the hidden PIN field. The first is revealed before
    // any reload.
    ASSERT_EQ(secrets.size(), 2);
    secrets.first()->setRevealed(true);

    VaultItem newer = fullLogin();
    newer.name = "Example Bank (renamed)";
    // Same id with a changed name counts as a new version of the same item. The reveal on the
    // first secret survives the rebuild, and the PIN stays masked.
    view->setItem(newer);
    secrets = view->findChildren<SecretFieldRow*>();
    ASSERT_EQ(secrets.size(), 2);
    EXPECT_TRUE(secrets.first()->isRevealed()) << "same item: the user's reveal stays";
    EXPECT_FALSE(secrets.last()->isRevealed());
    secrets.first()->showLargeType();
    QPointer<LargeTypeView> sheet = secrets.first()->largeTypeView();
    ASSERT_FALSE(sheet.isNull());

    VaultItem other = fullLogin();
    other.id = "login-2";
    // A different id must mask every secret and close the sheet opened for the previous item.
    view->setItem(other);
    // Flushes deferred deletes so rows of the old form are gone before findChildren looks for
    // secret rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* row : view->findChildren<SecretFieldRow*>()) {
        EXPECT_FALSE(row->isRevealed()) << "another item never appears unmasked";
        // Both secrets show exactly ten bullets (U+2022), although "s3cret" has six characters and
        // "1234" four. The mask therefore gives away no length.
        EXPECT_EQ(row->valueLabel()->text(), QString(10, QChar(0x2022)));
    }
    // The QPointer becomes null if the sheet was deleted. The test waits until the sheet is either
    // gone or hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const LargeTypeView* open = sheet.data();
        return open == nullptr || !open->isVisible();
    }));
}

TEST_F(DetailTest, ASelectionInOneItemsNameIsGoneFromTheNextOne) {
    QWidget window;
    auto* view = new ItemDetailView(services_, onCopy_, {}, &window);
    window.resize(520, 400);
    view->resize(520, 400);
    window.show();
    view->setItem(VaultItem{.id = "a", .name = "First Bank", .content = VaultItem::Login{}});
    auto* title = qobject_cast<SelectableLabel*>(view->titleLabel());
    ASSERT_NE(title, nullptr);
    // A double-click on the selectable title selects its whole text.
    QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(title->selectedText(), QStringLiteral("First Bank"));

    // This test uses the application's real clipboard, not the fake, so an unwanted copy of the
    // old selection would overwrite this text.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    view->setItem(VaultItem{.id = "b", .name = "X", .content = VaultItem::Login{}});
    ASSERT_EQ(title->text(), QStringLiteral("X"));
    // Loading another item must clear the selection, not carry it over to the new text.
    EXPECT_TRUE(title->selectedText().isEmpty());
    title->setFocus();
    // The platform copy shortcut on the new title must leave the clipboard alone, since nothing is
    // selected.
    QTest::keySequence(title, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
}

TEST_F(DetailTest, TheSameItemUnchangedKeepsTheFormItsScrollAndItsOpenWindows) {
    QWidget window;
    auto* view = new ItemDetailView(services_, onCopy_, {}, &window);
    // A 200-pixel height makes the full login form taller than the view, which the scroll checks
    // below need.
    window.resize(500, 200);
    window.show();
    view->resize(500, 200);
    VaultItem item = fullLogin();
    view->setItem(item);
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    // Processes the pending layout so the scroll bar's maximum reflects the form's height.
    QCoreApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form must be taller than the view";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int scrolled = scroll->verticalScrollBar()->value();
    QWidget* form = scroll->widget();
    auto secrets = view->findChildren<SecretFieldRow*>();
    ASSERT_FALSE(secrets.isEmpty());
    secrets.first()->showLargeType();
    QPointer<LargeTypeView> sheet = secrets.first()->largeTypeView();
    ASSERT_FALSE(sheet.isNull());

    // The vault changed elsewhere: the same item comes again, equal to the shown one.
    view->setItem(VaultItem(item));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The same form widget, the same scroll position, and a large-type sheet still open and
    // visible show that nothing was rebuilt.
    EXPECT_EQ(scroll->widget(), form);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    ASSERT_FALSE(sheet.isNull());
    EXPECT_TRUE(must(sheet.data()).isVisible());

    // Its own content changed: the form is built again.
    item.notes = "Call after noon";
    // With the notes changed, the content is no longer equal. The form is built again, so the
    // scroll area holds a new widget with the new text.
    view->setItem(item);
    EXPECT_NE(scroll->widget(), form);
    EXPECT_EQ(must(view->findChild<QLabel*>(QStringLiteral("notesText"))).text(), QStringLiteral("Call after noon"));
}

// ---- Long values ------------------------------------------------------------------------

VaultItem messyLogin() {
    // A 240-character run inside the query makes an address far wider than 600 pixels. The test
    // checks for that run in the link's tooltip.
    const std::string address =
        "https://sign-in.example.com/oauth2/authorize?client_id=" + std::string(240, 'a') + "&x=1";
    VaultItem item{.id = "messy-1",
                   .name = std::string(150, 'N'),
                   .favorite = true,
                   .content = VaultItem::Login{.username = std::string(130, 'u'),
                                               .password = SecureString(std::string(130, 'p')),
                                               .totpSeed = SecureString(kRfcSecret),
                                               .uris = {address, "ftp://" + std::string(200, 'f')}}};
    item.notes = std::string(2000, 'n');
    item.customFields = {
        {.name = std::string(200, 'c'),
         .value = SecureString(std::string(200, 'v')),
         .kind = VaultItem::CustomField::Kind::text},
        {.name = std::string(200, 'h'),
         .value = SecureString(std::string(200, 's')),
         .kind = VaultItem::CustomField::Kind::hidden},
        {.name = std::string(200, 'b'), .value = SecureString("true"), .kind = VaultItem::CustomField::Kind::boolean},
    };
    // Every value is long enough to overflow a 600-pixel row if it did not wrap or elide.
    item.folderName = std::string(120, 'F');
    return item;
}

TEST_F(DetailTest, AtSixHundredPixelsEveryControlOfALongValuedItemStaysInView) {
    QWidget window;
    auto* view = new ItemDetailView(
        services_, onCopy_, [] {}, &window);
    window.resize(600, 700);
    view->resize(600, 700);
    window.show();
    view->setItem(messyLogin());
    // Every secret revealed: the longest text there is.
    for (auto* secret : view->findChildren<SecretFieldRow*>()) secret->setRevealed(true);
    QCoreApplication::processEvents();
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    const QRect shown = scroll->viewport()->rect();
    int checked = 0;
    // The controls checked are every button, every countdown ring and every label named checkBox,
    // which are the marks of boolean fields.
    QList<QWidget*> controls;
    for (auto* button : view->findChildren<QAbstractButton*>()) controls << button;
    for (auto* ring : view->findChildren<CountdownRing*>()) controls << ring;
    for (auto* mark : view->findChildren<QLabel*>(QStringLiteral("checkBox"))) controls << mark;
    for (QWidget* control : controls) {
        // Hidden widgets are skipped, as they take no space on screen.
        if (!control->isVisible()) continue;
        // Controls inside the scroll viewport must lie within its left and right edges. Anything
        // else is in the title bar above the scroll area and must end within the view's width.
        if (scroll->viewport()->isAncestorOf(control)) {
            const QRect at(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            EXPECT_GE(at.left(), shown.left()) << control->objectName().toStdString();
            EXPECT_LE(at.right(), shown.right()) << control->objectName().toStdString();
        } else {
            // The title bar's "Edit" and star.
            const QRect at(control->mapTo(view, QPoint(0, 0)), control->size());
            EXPECT_LE(at.right(), view->width() - 1) << control->objectName().toStdString();
        }
        ++checked;
    }
    // At least 12 visible controls must have been checked, so a form that lost its buttons cannot
    // pass by checking nothing.
    EXPECT_GE(checked, 12);
    // The detail never scrolls sideways: the form is no wider than the view.
    EXPECT_LE(scroll->widget()->width(), shown.width());
    // The note wraps into many lines within the width, all of it reachable by scrolling.
    auto* notes = view->findChild<SelectableLabel*>(QStringLiteral("notesText"));
    ASSERT_NE(notes, nullptr);
    // The note's right edge, mapped into the viewport, may reach at most one pixel past right(),
    // because QRect::right() is the last pixel inside the rect.
    EXPECT_LE(notes->mapTo(scroll->viewport(), QPoint(notes->width(), 0)).x(), shown.right() + 1);
    // 2000 characters in a 600-pixel width must wrap to at least ten lines of the label's font.
    EXPECT_GE(notes->height(), 10 * notes->fontMetrics().height());
    EXPECT_EQ(notes->text(), QString(2000, QLatin1Char('n')));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The long address is shown shortened; all of it is in the copy and the tooltip.
    auto* link = view->findChild<QPushButton*>(QStringLiteral("websiteLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->toolTip().contains(QString(240, QLatin1Char('a'))));
}

// ---- Looks ------------------------------------------------------------------------------

TEST_F(DetailTest, TheStarKeepsItsDistanceFromEdit) {
    QWidget window;
    auto* view = new ItemDetailView(
        services_, onCopy_, [] {}, &window);
    window.resize(600, 400);
    view->resize(600, 400);
    window.show();
    view->setItem(fullLogin());
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->favoriteMark()->isVisible());
    // QRect::right() is left + width - 1, so the extra - 1 gives the empty pixels between the two.
    // For example, a star ending at x = 123 and Edit starting at 132 leaves a gap of 8.
    const int gap = view->editButton()->geometry().left() - view->favoriteMark()->geometry().right() - 1;
    EXPECT_GE(gap, 8);
}

TEST_F(DetailTest, OnAMultiLineValueTheCopyButtonSitsBesideTheFirstLine) {
    QWidget window;
    // A four-line value in a row that has a copy button, which the checks below need.
    auto* row = new PlainFieldRow(services_, QStringLiteral("Address"), "1 Main Street\nFlat 2\nSpringfield\nUSA", true,
                                  onCopy_, &window);
    window.resize(500, 200);
    // The row is given its own height hint, so the value label gets room for all its lines.
    row->resize(500, row->sizeHint().height());
    window.show();
    QCoreApplication::processEvents();
    const QRect value(row->valueLabel()->mapTo(row, QPoint(0, 0)), row->valueLabel()->size());
    const QRect copy(row->copyButton()->mapTo(row, QPoint(0, 0)), row->copyButton()->size());
    const int line = row->valueLabel()->fontMetrics().lineSpacing();
    // With three or more line spacings of height, the value really spans several lines, so the
    // position check below means something.
    ASSERT_GE(value.height(), 3 * line) << "the value shows its lines";
    EXPECT_GE(copy.center().y(), value.top());
    // The copy button's centre must fall within the first line: between the value's top and one
    // line spacing below it, not centred on the whole block.
    EXPECT_LE(copy.center().y(), value.top() + line);
}

// ---- Light and dark ---------------------------------------------------------------------

// The contrast of a possibly translucent text colour drawn over an opaque background.
double contrastOver(const QColor& text, const QColor& background) {
    // Each channel blends text and background by the text's alpha. For example, black at alpha 0.5
    // over white gives 0.5 * 0 + 0.5 * 1 = 0.5 grey, whose contrast with the background is then
    // measured.
    const double a = text.alphaF();
    const QColor drawn = QColor::fromRgbF(static_cast<float>(a * text.redF() + (1 - a) * background.redF()),
                                          static_cast<float>(a * text.greenF() + (1 - a) * background.greenF()),
                                          static_cast<float>(a * text.blueF() + (1 - a) * background.blueF()));
    return corvanta::testing::contrast(drawn, background);
}

class SchemeTest : public DetailTest {
protected:
    // The scheme tests keep this scope for the whole of each test.
    corvanta::testing::FusionStyleScope fusion_;
};

TEST_F(SchemeTest, CaptionsReadAtLeastFourAndAHalfToOneInBothSchemes) {
    for (const QPalette& scheme : {Appearance::lightPalette(), Appearance::darkPalette()}) {
        // The palette is set before the view is built, so each scheme gets a view made entirely
        // under it.
        QApplication::setPalette(scheme);
        ItemDetailView view(services_, onCopy_);
        view.setItem(fullLogin());
        const auto captions = view.findChildren<QLabel*>(QStringLiteral("caption"));
        ASSERT_FALSE(captions.isEmpty());
        for (QLabel* caption : captions) {
            const QColor text = caption->palette().color(QPalette::WindowText);
            // Each caption must reach 4.5:1 against both the window and the base colour, since a
            // caption may sit on either.
            EXPECT_GE(contrastOver(text, scheme.color(QPalette::Window)), 4.5)
                << text.name(QColor::HexArgb).toStdString();
            EXPECT_GE(contrastOver(text, scheme.color(QPalette::Base)), 4.5)
                << text.name(QColor::HexArgb).toStdString();
        }
    }
}

template <typename Row>
Row* rowLabelled(const QWidget& view, const char* label) {
    // Returns the first row of the given type whose label matches exactly, or null if none does.
    for (Row* row : view.findChildren<Row*>()) {
        if (row->label() == QString::fromLatin1(label)) return row;
    }
    return nullptr;
}

TEST_F(SchemeTest, SymbolsDrawnInTheDefaultColourReadInBothSchemesAndAfterEverySwitch) {
    using corvanta::testing::activeSymbolContrast;
    using corvanta::testing::menuSymbolContrast;
    using corvanta::testing::symbolContrast;
    QApplication::setPalette(Appearance::lightPalette());
    ItemDetailView view(services_, onCopy_);
    view.setItem(fullLogin());
    // Tall enough that every row shows without scrolling.
    view.resize(480, 1600);
    view.show();
    auto& username = must(rowLabelled<PlainFieldRow>(view, "Username"));
    auto& password = must(rowLabelled<SecretFieldRow>(view, "Password"));
    auto& code = must(view.findChild<TotpFieldRow*>());
    // Built once in the light scheme, as a menu kept open across a switch would be.
    const std::unique_ptr<QMenu> menu(username.makeContextMenu());
    const std::vector<std::pair<const char*, std::function<double()>>> symbols{
        {"a row's copy button", [&] { return symbolContrast(username.copyButton()); }},
        {"a secret row's reveal eye", [&] { return symbolContrast(password.revealButton()); }},
        {"the one-time code's copy button", [&] { return symbolContrast(code.copyButton()); }},
        {"a context menu's Copy entry",
         [&] { return menuSymbolContrast(*menu, action(menu.get(), QStringLiteral("Copy"))); }},
    };
    // The switch back to light is checked too. Colours left over from dark would fail there even
    // if both first builds passed.
    for (const auto& [scheme, palette] :
         {std::pair{"light", Appearance::lightPalette()}, std::pair{"dark", Appearance::darkPalette()},
          std::pair{"light again", Appearance::lightPalette()}}) {
        SCOPED_TRACE(scheme);
        QApplication::setPalette(palette);
        // Lets the palette-change events reach the widgets before any measuring.
        QCoreApplication::processEvents();
        for (const auto& [name, measure] : symbols) EXPECT_GE(measure(), activeSymbolContrast) << name;

        const double enabled = symbolContrast(username.copyButton());
        // The same button is measured disabled and then enabled again, so later schemes measure it
        // in its active state.
        username.copyButton()->setEnabled(false);
        const double disabled = symbolContrast(username.copyButton());
        username.copyButton()->setEnabled(true);
        EXPECT_LT(disabled, activeSymbolContrast) << "a disabled copy button";
        EXPECT_LT(disabled, enabled) << "a disabled copy button";
    }
}

TEST_F(SchemeTest, ASwitchBetweenLightAndDarkRecoloursTheShownItemAsIfItWereBuiltAfresh) {
    QApplication::setPalette(Appearance::lightPalette());
    QWidget window;
    auto* view = new ItemDetailView(services_, onCopy_, {}, &window);
    window.show();
    view->setItem(fullLogin());
    const auto captions = view->findChildren<QLabel*>(QStringLiteral("caption"));
    // Needs at least five captions to compare.
    ASSERT_GE(captions.size(), 5);
    auto* link = view->findChild<QPushButton*>(QStringLiteral("websiteLink"));
    ASSERT_NE(link, nullptr);
    // Starts as an invalid colour, so the first scheme's caption differs from it trivially. After
    // that, dark and light captions must differ.
    QColor previous;
    for (const QPalette& scheme : {Appearance::darkPalette(), Appearance::lightPalette()}) {
        QApplication::setPalette(scheme);
        QCoreApplication::processEvents();
        // A view built from scratch under the current palette is the reference. The pairing by
        // index relies on both views, built from the same item, listing their captions in the same
        // order.
        ItemDetailView fresh(services_, onCopy_);
        fresh.setItem(fullLogin());
        const auto freshCaptions = fresh.findChildren<QLabel*>(QStringLiteral("caption"));
        ASSERT_EQ(freshCaptions.size(), captions.size());
        const QColor wanted = freshCaptions.first()->palette().color(QPalette::WindowText);
        EXPECT_NE(wanted, previous) << "the schemes' captions differ";
        previous = wanted;
        for (qsizetype i = 0; i < captions.size(); ++i) {
            const QColor shown = captions[i]->palette().color(QPalette::WindowText);
            const QColor built = freshCaptions[i]->palette().color(QPalette::WindowText);
            EXPECT_EQ(shown, built) << captions[i]->text().toStdString() << " "
                                    << shown.name(QColor::HexArgb).toStdString()
                                    << " != " << built.name(QColor::HexArgb).toStdString();
        }
        // The website link's text colour must also match the freshly built view's, as well as the
        // captions.
        EXPECT_EQ(
            link->palette().color(QPalette::ButtonText),
            must(fresh.findChild<QPushButton*>(QStringLiteral("websiteLink"))).palette().color(QPalette::ButtonText));
    }
}

}  // namespace
