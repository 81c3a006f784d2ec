// The item detail and its live one-time-code row as real widgets on the offscreen platform,
// with a fake clipboard and a clock the test moves: what is shown, what is copied, that
// every copy is reported once, and that another item starts masked.

#include "DisplayFakes.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/display/BooleanFieldRow.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/CountdownRing.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/TotpFieldRow.hpp"
#include "corvanta/display/WebsiteRow.hpp"
#include "corvanta/icons/Icons.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <memory>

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
    FakeDisplayServices fake_{at(30)};
    DisplayServices& services_ = fake_.services;
    int copies_ = 0;
    CopyAction onCopy_ = [this] { ++copies_; };
};

// ---- The live one-time-code row ---------------------------------------------------------

TEST_F(DetailTest, CodeRowShowsTheGroupedCodeAndFollowsTicks) {
    TotpFieldRow row(services_, kRfcSecret, onCopy_);
    ASSERT_TRUE(row.hasCode());
    // t = 30: counter 1, a full period left.
    EXPECT_EQ(row.code(), "287082");
    EXPECT_EQ(row.codeLabel()->text(), QStringLiteral("287 082"));
    EXPECT_EQ(row.ring()->remaining(), 30);
    EXPECT_EQ(row.ring()->period(), 30);
    EXPECT_DOUBLE_EQ(row.ring()->fraction(), 1.0);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("One-time code 287082, 30 seconds remaining"));
    EXPECT_EQ(row.copyButton()->accessibleName(), QStringLiteral("Copy one-time code"));

    fake_.clock.set(at(59));
    fake_.ticker.fire();
    EXPECT_EQ(row.ring()->remaining(), 1);
    EXPECT_DOUBLE_EQ(row.ring()->fraction(), 1.0 / 30);
    fake_.clock.set(at(60));
    fake_.ticker.fire();
    EXPECT_EQ(row.code(), "359152");
    EXPECT_EQ(row.accessibleName(), QStringLiteral("One-time code 359152, 30 seconds remaining"));

    row.copyButton()->click();
    EXPECT_EQ(fake_.clipboard.text(), "359152") << "the clipboard gets the code without the space";
    EXPECT_EQ(copies_, 1);
}

TEST_F(DetailTest, CodeRowOfAnEightDigitSixtySecondSeed) {
    TotpFieldRow row(services_, std::string("otpauth://totp/Example:ada?secret=") + kRfcSecret + "&digits=8&period=60");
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
    for (const char* seed : {"", "not base32!", "otpauth://totp/x?digits=6"}) {
        TotpFieldRow row(services_, seed, onCopy_);
        EXPECT_FALSE(row.hasCode()) << seed;
        EXPECT_TRUE(row.isHidden());
        EXPECT_EQ(row.sizeHint().height() <= 0 || row.maximumHeight() == 0, true);
        EXPECT_TRUE(row.findChildren<QLabel*>().isEmpty());
        row.copy();
        EXPECT_EQ(fake_.clipboard.writes, 0);
    }
}

TEST_F(DetailTest, CodeRowLargeTypeKeepsTheCodeOfItsTickAndIsNewEachTime) {
    QWidget window;
    auto* row = new TotpFieldRow(services_, kRfcSecret, onCopy_, &window);
    window.show();
    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy", "Show in Large Type"}));
    // The menu was built in the tick of 287082; the sheet shows that code even if the code
    // has rolled over since.
    fake_.clock.set(at(60));
    fake_.ticker.fire();
    action(menu.get(), QStringLiteral("Show in Large Type"))->trigger();
    ASSERT_TRUE(row->largeTypeCode().has_value());
    EXPECT_EQ(row->largeTypeCode()->code, "287082");
    const QUuid first = row->largeTypeCode()->id;
    LargeTypeView& sheet = must(row->largeTypeView());
    EXPECT_EQ(sheet.label(), QStringLiteral("One-time code"));
    EXPECT_EQ(sheet.cells().size(), 6U);

    row->showLargeType();
    EXPECT_NE(row->largeTypeCode()->id, first);
    EXPECT_EQ(row->largeTypeCode()->code, "359152");
    EXPECT_EQ(copies_, 0);
    must(row->largeTypeView()).close();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(row->largeTypeCode().has_value());
}

// ---- Website rows -----------------------------------------------------------------------

TEST_F(DetailTest, WebsiteRowOpensOnlyWebLinksAndCopiesTheEntryAsStored) {
    WebsiteRow bare(services_, " vault.example/login ", onCopy_);
    ASSERT_TRUE(bare.link().has_value());
    EXPECT_EQ(*bare.link(), "https://vault.example/login");
    auto* button = qobject_cast<QPushButton*>(bare.addressWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral(" vault.example/login "));
    button->click();
    EXPECT_EQ(fake_.opened, (std::vector<std::string>{"https://vault.example/login"}));
    EXPECT_EQ(bare.copyButton()->accessibleName(), QStringLiteral("Copy website"));
    bare.copyButton()->click();
    EXPECT_EQ(fake_.clipboard.text(), " vault.example/login ");
    EXPECT_EQ(copies_, 1);
    std::unique_ptr<QMenu> menu(bare.makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy", "Open", "Show in Large Type"}));

    for (const char* entry : {"ftp://files.example", "http://", "my bank"}) {
        WebsiteRow plain(services_, entry, onCopy_);
        EXPECT_FALSE(plain.link().has_value()) << entry;
        auto* label = qobject_cast<SelectableLabel*>(plain.addressWidget());
        ASSERT_NE(label, nullptr) << entry;
        EXPECT_TRUE(must(label).isSelectable());
        std::unique_ptr<QMenu> plainMenu(plain.makeContextMenu());
        EXPECT_EQ(actionTexts(plainMenu.get()), (QStringList{"Copy", "Show in Large Type"})) << entry;
        plain.open();
    }
    EXPECT_EQ(fake_.opened.size(), 1U);
}

// ---- The whole detail -------------------------------------------------------------------

VaultItem fullLogin() {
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

TEST_F(DetailTest, EveryCopyInTheFormIsReportedExactlyOnceAfterTheWrite) {
    int edits = 0;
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
    view.editButton()->click();
    EXPECT_EQ(edits, 1);

    // user name, password, code, three websites, PIN, Branch: eight copy buttons.
    const auto buttons = view.findChildren<QToolButton*>(QStringLiteral("copyButton"));
    ASSERT_EQ(buttons.size(), 8);
    int expected = 0;
    for (QToolButton* button : buttons) {
        button->click();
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
    EXPECT_EQ(notes->parentWidget()->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(view.findChildren<BooleanFieldRow*>().size(), 1);
    EXPECT_TRUE(view.findChildren<BooleanFieldRow*>().first()->isOn());
    // Three websites, the equal twins each with their own row.
    EXPECT_EQ(view.findChildren<WebsiteRow*>().size(), 3);
}

TEST_F(DetailTest, NoStarNoEditAndOnlyKindSectionsForAPlainItem) {
    ItemDetailView view(services_, onCopy_);
    view.setItem(VaultItem{.id = "card-1", .name = "Visa", .content = VaultItem::Card{.brand = "Visa"}});
    EXPECT_TRUE(view.favoriteMark()->isHidden());
    EXPECT_EQ(view.editButton(), nullptr);
    ASSERT_EQ(view.sectionWidgets().size(), 1);
    EXPECT_EQ(ItemDetailView::rowWidgets(view.sectionWidgets().first()).size(), 1);
    EXPECT_TRUE(view.findChildren<QToolButton*>(QStringLiteral("copyButton")).isEmpty()) << "the brand copies nothing";
}

TEST_F(DetailTest, AnotherItemStartsMaskedAndClosesTheOldSheetsWhileANewVersionKeepsTheReveal) {
    QWidget window;
    auto* view = new ItemDetailView(services_, onCopy_, {}, &window);
    window.show();
    view->setItem(fullLogin());
    auto secrets = view->findChildren<SecretFieldRow*>();
    ASSERT_EQ(secrets.size(), 2);
    secrets.first()->setRevealed(true);

    VaultItem newer = fullLogin();
    newer.name = "Example Bank (renamed)";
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
    view->setItem(other);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* row : view->findChildren<SecretFieldRow*>()) {
        EXPECT_FALSE(row->isRevealed()) << "another item never appears unmasked";
        EXPECT_EQ(row->valueLabel()->text(), QString(10, QChar(0x2022)));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const LargeTypeView* open = sheet.data();
        return open == nullptr || !open->isVisible();
    }));
}

}  // namespace
