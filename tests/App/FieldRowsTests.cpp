// The field rows, the large-type sheet and the privacy cover as real widgets on the offscreen
// platform: texts, symbols, accessible names, menus, and what reaches the clipboard.

#include "DisplayFakes.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/display/BooleanFieldRow.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/display/PrivacyBlur.hpp"
#include "corvanta/display/PrivacyShield.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/icons/Icons.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace corvanta;
using corvanta::testing::action;
using corvanta::testing::actionTexts;
using corvanta::testing::FakeDisplayServices;
using corvanta::testing::must;

namespace {

const QString kBullets(10, QChar(0x2022));

class FieldRowTest : public ::testing::Test {
protected:
    FakeDisplayServices fake_;
    DisplayServices& services_ = fake_.services;
    int copies_ = 0;
    CopyAction onCopy_ = [this] {
        // Called after the clipboard write, never before.
        EXPECT_TRUE(fake_.clipboard.text().has_value());
        ++copies_;
    };
};

TEST_F(FieldRowTest, CopyButtonCopiesTheValueUnchangedThenReports) {
    CopyButton button(services_, QStringLiteral("Username"), " ada \t", onCopy_);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Copy Username"));
    EXPECT_EQ(button.property(Icons::symbolProperty).toString(), QStringLiteral("doc.on.doc"));
    EXPECT_TRUE(button.autoRaise());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(fake_.clipboard.text(), " ada \t");
    EXPECT_EQ(copies_, 1);
    EXPECT_EQ(fake_.helper.pendingClearings(), 1);

    CopyButton silent(services_, QStringLiteral("x"), "v", {});
    silent.click();
    EXPECT_EQ(fake_.clipboard.text(), "v");
    EXPECT_EQ(copies_, 1);
}

TEST_F(FieldRowTest, PlainRowCopyableOrNot) {
    PlainFieldRow copyable(services_, QStringLiteral("Username"), "ada@example.com", true, onCopy_);
    EXPECT_EQ(copyable.valueLabel()->text(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(copyable.valueLabel()->isSelectable());
    ASSERT_NE(copyable.copyButton(), nullptr);
    EXPECT_EQ(copyable.copyButton()->accessibleName(), QStringLiteral("Copy Username"));
    std::unique_ptr<QMenu> menu(copyable.makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy", "Show in Large Type"}));
    action(menu.get(), QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(fake_.clipboard.text(), "ada@example.com");
    EXPECT_EQ(copies_, 1);

    PlainFieldRow fixed(services_, QStringLiteral("Folder"), "Work", false);
    EXPECT_EQ(fixed.copyButton(), nullptr);
    EXPECT_EQ(fixed.findChildren<QToolButton*>().size(), 0);
    std::unique_ptr<QMenu> fixedMenu(fixed.makeContextMenu());
    EXPECT_EQ(actionTexts(fixedMenu.get()), (QStringList{"Show in Large Type"}));
    EXPECT_EQ(fixedMenu->actions().first()->property(Icons::symbolProperty).toString(),
              QStringLiteral("textformat.size"));
}

TEST_F(FieldRowTest, SecretRowMasksWithTenBulletsWhateverTheLength) {
    for (const char* value : {"correct horse battery staple 0123456789", "abc", ""}) {
        SecretFieldRow row(services_, QStringLiteral("Password"), value, onCopy_);
        EXPECT_FALSE(row.isRevealed());
        EXPECT_EQ(row.valueLabel()->text(), kBullets) << value;
        EXPECT_FALSE(row.valueLabel()->isSelectable());
        EXPECT_EQ(row.valueLabel()->textInteractionFlags(), Qt::NoTextInteraction);
        row.revealButton()->click();
        EXPECT_EQ(row.valueLabel()->text(), QString::fromUtf8(value));
    }
}

TEST_F(FieldRowTest, SecretRowRevealTogglesSymbolAndSpokenName) {
    SecretFieldRow row(services_, QStringLiteral("Security code"), "739", onCopy_);
    QSignalSpy revealed(&row, &SecretFieldRow::revealedChanged);
    EXPECT_EQ(row.revealButton()->property(Icons::symbolProperty).toString(), QStringLiteral("eye"));
    EXPECT_EQ(row.revealButton()->accessibleName(), QStringLiteral("Reveal Security code"));
    QTest::mouseClick(row.revealButton(), Qt::LeftButton);
    EXPECT_TRUE(row.isRevealed());
    EXPECT_EQ(row.revealButton()->property(Icons::symbolProperty).toString(), QStringLiteral("eye.slash"));
    EXPECT_EQ(row.revealButton()->accessibleName(), QStringLiteral("Hide Security code"));
    EXPECT_TRUE(row.valueLabel()->isSelectable());
    QTest::mouseClick(row.revealButton(), Qt::LeftButton);
    EXPECT_FALSE(row.isRevealed());
    EXPECT_EQ(row.valueLabel()->text(), kBullets);
    EXPECT_EQ(revealed.count(), 2);
}

TEST_F(FieldRowTest, SecretRowMenuUsesTheRealValueAndKeepsItHidden) {
    SecretFieldRow row(services_, QStringLiteral("Password"), "pässword", onCopy_);
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy", "Show in Large Type"}));
    action(menu.get(), QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(fake_.clipboard.text(), "pässword");
    EXPECT_EQ(copies_, 1);
    EXPECT_FALSE(row.isRevealed());
    EXPECT_EQ(row.valueLabel()->text(), kBullets);

    action(menu.get(), QStringLiteral("Show in Large Type"))->trigger();
    ASSERT_NE(row.largeTypeView(), nullptr);
    LargeTypeView& sheet = must(row.largeTypeView());
    EXPECT_EQ(sheet.label(), QStringLiteral("Password"));
    ASSERT_EQ(sheet.cells().size(), 8U);
    EXPECT_EQ(sheet.cells()[1].character, QString::fromUtf8("ä"));
    EXPECT_FALSE(row.isRevealed());
    sheet.close();
}

TEST_F(FieldRowTest, ASecretRowWithoutLargeTypeStillRevealsAndCopiesConcealed) {
    SecretFieldRow row(services_, QStringLiteral("Private key"), "-----BEGIN OPENSSH PRIVATE KEY-----", onCopy_);
    row.setLargeTypeOffered(false);
    std::unique_ptr<QMenu> menu(row.makeContextMenu());
    EXPECT_EQ(actionTexts(menu.get()), (QStringList{"Copy"}));
    row.showLargeType();
    EXPECT_EQ(row.largeTypeView(), nullptr);
    action(menu.get(), QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(fake_.clipboard.text(), "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(fake_.clipboard.formats.back(),
              (std::pair<std::string, std::string>{"x-kde-passwordManagerHint", "secret"}));
    row.setRevealed(true);
    EXPECT_EQ(row.valueLabel()->text(), QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"));
}

TEST_F(FieldRowTest, SecretRowWithAnEmptyValueStillCopiesAndReports) {
    SecretFieldRow row(services_, QStringLiteral("Hidden"), "", onCopy_);
    row.copyButton()->click();
    EXPECT_EQ(fake_.clipboard.text(), "");
    EXPECT_EQ(copies_, 1);
    row.setRevealed(true);
    EXPECT_EQ(row.valueLabel()->text(), QString());
}

// The first column of a widget's area, in a picture of its row, where something is drawn.
int firstInkColumn(const QImage& image, const QRect& area) {
    const QColor background = image.pixelColor(area.right(), area.top());
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.lightness() - background.lightness()) > 60) return x;
        }
    }
    return -1;
}

TEST_F(FieldRowTest, CaptionsAndValuesStartInTheSameColumn) {
    struct Case {
        const char* label;
        const char* value;
        bool secret;
    };
    const Case cases[] = {{"Username", "ada@example.com", false},
                          {"Notes", "Branch: Main Street\nCall before noon", false},
                          {"Password", "correct horse battery", true},
                          {"Number", "4111 1111 1111 1111", true}};
    for (const Case& entry : cases) {
        QWidget window;
        window.resize(420, 120);
        QWidget* row = nullptr;
        if (entry.secret) {
            auto* secret = new SecretFieldRow(services_, QString::fromLatin1(entry.label), entry.value, {}, &window);
            secret->setRevealed(true);
            row = secret;
        } else {
            row = new PlainFieldRow(services_, QString::fromLatin1(entry.label), entry.value, true, {}, &window);
        }
        row->resize(420, row->sizeHint().height());
        window.show();
        QCoreApplication::processEvents();
        const QImage image = row->grab().toImage();
        auto* caption = row->findChild<QLabel*>(QStringLiteral("caption"));
        auto* value = row->findChild<QLabel*>(QStringLiteral("value"));
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(value, nullptr);
        const int captionStart = firstInkColumn(image, caption->geometry());
        const int valueStart = firstInkColumn(image, value->geometry());
        ASSERT_GE(captionStart, 0) << entry.label;
        ASSERT_GE(valueStart, 0) << entry.label;
        EXPECT_LE(std::abs(captionStart - valueStart), 1)
            << entry.label << ": caption at " << captionStart << ", value at " << valueStart;
    }
}

TEST(SelectableLabel, ALongWordWrapsWithinTheWidthAndIsSelectedAndCopiedWhole) {
    const QString token = QString(300, QLatin1Char('k')) + QStringLiteral("\nsecond line");
    QWidget window;
    auto* label = new SelectableLabel(&window);
    label->setText(token);
    label->setWrapAnywhere(true);
    window.resize(200, 400);
    label->setGeometry(0, 0, 200, label->heightForWidth(200));
    window.show();
    EXPECT_LE(label->minimumSizeHint().width(), 200) << "a long word never asks for more width";
    EXPECT_GE(label->heightForWidth(200), 4 * label->fontMetrics().height());
    EXPECT_LT(label->heightForWidth(2000), label->heightForWidth(200));
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(label->selectedText(), token);
    label->setFocus();
    QTest::keySequence(label, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), token) << "the text as it is, no break marks";
    // Dragging over the first line selects from its start.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(0, 2));
    QTest::mouseMove(label, QPoint(60, 2));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(60, 2));
    EXPECT_FALSE(label->selectedText().isEmpty());
    EXPECT_TRUE(token.startsWith(label->selectedText()));
    // Masked text cannot be selected.
    label->setSelectable(false);
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(label->selectedText().isEmpty());
}

// The length of the first line Qt itself makes of `text` at `width`, breaking as the label does.
int firstLineLength(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    layout.endLayout();
    return line.textLength();
}

TEST(SelectableLabel, ADragSelectsWhatIsUnderThePointerAfterTheWidthOrTheTextChanged) {
    QWidget window;
    auto* label = new SelectableLabel(&window);
    label->setWrapAnywhere(true);
    window.resize(600, 600);
    window.show();
    const int line = label->fontMetrics().height();
    const struct {
        const char* name;
        QString text;
        int width;
    } steps[] = {
        {"a long word", QString(900, QLatin1Char('k')), 200},
        {"the same, wider", QString(900, QLatin1Char('k')), 333},
        {"words and a long one", QStringLiteral("alpha beta ") + QString(700, QLatin1Char('m')), 333},
        {"the same, narrower", QStringLiteral("alpha beta ") + QString(700, QLatin1Char('m')), 150},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        label->setText(step.text);
        label->setGeometry(0, 0, step.width, label->heightForWidth(step.width));
        // From the start of the first line down to the start of the second: the first line.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(0, line / 2));
        QTest::mouseMove(label, QPoint(0, line + (line / 2)));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(0, line + (line / 2)));
        EXPECT_EQ(label->selectedText(), step.text.left(firstLineLength(step.text, label->font(), step.width)));
    }
}

TEST(SelectableLabel, ANewTextStartsWithNothingSelected) {
    const struct {
        const char* name;
        std::function<void(SelectableLabel&)> change;
    } changes[] = {
        {"its own setText", [](SelectableLabel& label) { label.setText(QStringLiteral("X")); }},
        {"clear", [](SelectableLabel& label) { label.clear(); }},
        {"QLabel's setText", [](SelectableLabel& label) { static_cast<QLabel&>(label).setText(QStringLiteral("X")); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        QWidget window;
        auto* label = new SelectableLabel(&window);
        label->setText(QStringLiteral("First Bank of a long name"));
        label->setWrapAnywhere(true);
        label->setGeometry(0, 0, 300, label->heightForWidth(300));
        window.show();
        QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(label->selectedText(), QStringLiteral("First Bank of a long name"));
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
        change.change(*label);
        EXPECT_TRUE(label->selectedText().isEmpty());
        label->setFocus();
        QTest::keySequence(label, QKeySequence::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    }
}

TEST(SelectableLabel, BecomesSelectableWhenThePointerComesOverIt) {
    SelectableLabel label;
    label.setText(QStringLiteral("ada@example.com"));
    EXPECT_TRUE(label.isSelectable());
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_TRUE(label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(label.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    label.setSelectable(false);
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    QCoreApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction) << "a masked value never becomes selectable";
}

TEST_F(FieldRowTest, ARevealedSecretsOwnMenuCopiesItsSelectionConcealedElseTheRowsMenuOpens) {
    QWidget window;
    auto* row = new SecretFieldRow(services_, QStringLiteral("Password"), "correct horse", onCopy_, &window);
    row->setGeometry(0, 0, 400, row->sizeHint().height());
    window.show();
    row->setRevealed(true);
    SelectableLabel* value = row->valueLabel();
    const auto menuOnTheValue = [&]() -> QMenu* {
        const QPoint at(3, value->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, value->mapToGlobal(at));
        QApplication::sendEvent(value, &event);
        QMenu* opened = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu != nullptr && menu->isVisible()) opened = menu;
        }
        return opened;
    };
    // Nothing selected: the row's menu.
    std::unique_ptr<QMenu> rowMenu(menuOnTheValue());
    ASSERT_NE(rowMenu, nullptr);
    EXPECT_EQ(actionTexts(rowMenu.get()), (QStringList{"Copy", "Show in Large Type"}));
    rowMenu.reset();
    // A selection: the value's own menu, whose Copy takes the selection to the concealed clipboard.
    QTest::mouseDClick(value, Qt::LeftButton, {}, QPoint(3, value->height() / 2));
    std::unique_ptr<QMenu> own(menuOnTheValue());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(actionTexts(own.get()), (QStringList{"Copy", "Select All"}));
    must(action(own.get(), QStringLiteral("Copy"))).trigger();
    EXPECT_EQ(fake_.clipboard.text(), "correct horse");
    EXPECT_EQ(fake_.clipboard.formats.size(), 2U) << "the text and the secret's mark";
    EXPECT_EQ(fake_.helper.pendingClearings(), 1);
    EXPECT_EQ(copies_, 1);
}

TEST_F(FieldRowTest, BooleanRowShowsACheckBoxSymbol) {
    BooleanFieldRow on(QStringLiteral("Enabled"), true);
    EXPECT_EQ(on.checkBox()->property(Icons::symbolProperty).toString(), QStringLiteral("checkmark.square.fill"));
    EXPECT_EQ(on.checkBox()->accessibleName(), QStringLiteral("Yes"));
    EXPECT_EQ(on.checkBox()->property("tint").value<QColor>(), DisplayStyle::accent());
    BooleanFieldRow off(QStringLiteral("Enabled"), false);
    EXPECT_EQ(off.checkBox()->property(Icons::symbolProperty).toString(), QStringLiteral("square"));
    EXPECT_EQ(off.checkBox()->accessibleName(), QStringLiteral("No"));
    EXPECT_EQ(off.checkBox()->property("tint").value<QColor>(), DisplayStyle::secondary(DisplayStyle::Ground::window));
    EXPECT_FALSE(off.checkBox()->pixmap().isNull());
    EXPECT_EQ(off.contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_TRUE(off.findChildren<QToolButton*>().isEmpty());
}

// ---- Large type ------------------------------------------------------------------------------

TEST(LargeTypeView, CellsAreColouredByClassAndNumberedFromOne) {
    LargeTypeView view(QStringLiteral("Password"), "a1! ");
    const QList<QWidget*> cells = view.cellWidgets();
    ASSERT_EQ(cells.size(), 4);
    const QColor expected[] = {LargeTypeView::colorOf(vaultstore::LargeType::CharacterClass::letter),
                               DisplayStyle::blue(), DisplayStyle::orange(), DisplayStyle::orange()};
    const char* characters[] = {"a", "1", "!", " "};
    for (int i = 0; i < cells.size(); ++i) {
        auto* character = cells[i]->findChild<QLabel*>(QStringLiteral("character"));
        auto* position = cells[i]->findChild<QLabel*>(QStringLiteral("position"));
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(character->text(), QString::fromLatin1(characters[i]));
        EXPECT_EQ(character->palette().color(QPalette::WindowText), expected[i]) << i;
        EXPECT_EQ(character->font().pixelSize(), 44);
        EXPECT_EQ(position->text(), QString::number(i + 1));
    }
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("largeTypeLabel"))->text(), QStringLiteral("Password"));
    EXPECT_EQ(view.doneButton()->text(), QStringLiteral("Done"));
}

TEST(LargeTypeView, EmptyValueAndLongValueKeepTheFrame) {
    LargeTypeView empty(QStringLiteral("Note"), "");
    EXPECT_TRUE(empty.cellWidgets().isEmpty());
    EXPECT_EQ(empty.width(), LargeTypeView::kIdealWidth);

    const std::string longValue(200, 'x');
    LargeTypeView wide(QStringLiteral("Long"), longValue);
    wide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    EXPECT_GE(wide.width(), LargeTypeView::kMinimumWidth);
    EXPECT_LE(wide.width(), LargeTypeView::kMaximumWidth);
    EXPECT_EQ(wide.cellWidgets().size(), 200);
    EXPECT_GT(wide.strip()->horizontalScrollBar()->maximum(), 0);
}

TEST(LargeTypeView, EscapeClosesItAsDoneDoes) {
    for (const bool escape : {true, false}) {
        QWidget owner;
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        LargeTypeView* opened = openLargeType(&owner, QStringLiteral("Code"), "123456");
        QPointer<LargeTypeView> view = opened;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
        EXPECT_TRUE(must(opened).isVisible());
        EXPECT_EQ(must(opened).parentWidget(), &owner);
        if (escape) {
            QTest::keyClick(opened, Qt::Key_Escape);
        } else {
            must(must(opened).doneButton()).click();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); })) << escape;
    }
}

// ---- Privacy cover ---------------------------------------------------------------------------

// The spread between the lightest and the darkest pixel of an area.
int lightnessRange(const QImage& image, const QRect& area) {
    int lightest = 0;
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int lightness = image.pixelColor(x, y).lightness();
            lightest = std::max(lightest, lightness);
            darkest = std::min(darkest, lightness);
        }
    }
    return lightest - darkest;
}

TEST(PrivacyShield, FlagsFollowHidingAndEveryMinimisedWindow) {
    PrivacyShield shield;
    QSignalSpy covering(&shield, &PrivacyShield::coveringChanged);
    EXPECT_FALSE(shield.isCovering());

    shield.followApplicationState(Qt::ApplicationHidden);
    EXPECT_TRUE(shield.isHidden());
    EXPECT_TRUE(shield.isCovering());
    shield.followApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(shield.isHidden());
    EXPECT_EQ(covering.count(), 2);

    QWidget first;
    QWidget second;
    first.show();
    second.show();
    first.setWindowState(Qt::WindowMinimized);
    second.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(shield.isMiniaturized());
    first.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(shield.isMiniaturized()) << "the other window is still minimised";
    shield.followApplicationState(Qt::ApplicationHidden);
    shield.followApplicationState(Qt::ApplicationInactive);
    EXPECT_TRUE(shield.isCovering()) << "unhiding leaves the minimised flag as it is";
    second.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(shield.isMiniaturized());
    EXPECT_FALSE(shield.isCovering());

    // A minimised window that closes for good covers nothing any more.
    auto third = std::make_unique<QWidget>();
    third->show();
    third->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(shield.isCovering());
    third.reset();
    EXPECT_FALSE(shield.isCovering());
}

TEST(PrivacyShield, CoverLiesOverTheWholeContentWithTheLockSymbol) {
    PrivacyShield shield;
    QWidget content;
    content.resize(400, 300);
    auto* secret = new QLabel(QStringLiteral("s3cret"), &content);
    secret->move(10, 10);
    PrivacyBlur cover(shield, &content);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    EXPECT_GT(lightnessRange(content.grab().toImage(), secret->geometry()), 100) << "the text is readable uncovered";
    EXPECT_FALSE(cover.isVisible());
    EXPECT_EQ(cover.symbolLabel()->property(Icons::symbolProperty).toString(), QStringLiteral("lock.shield"));

    shield.followApplicationState(Qt::ApplicationHidden);
    EXPECT_TRUE(cover.isCovering());
    EXPECT_TRUE(cover.isVisible());
    EXPECT_EQ(cover.geometry(), content.rect());
    content.resize(500, 350);
    EXPECT_EQ(cover.geometry(), content.rect());
    // The picture of the covered window holds no trace of the text: where the dark letters
    // stood on a light ground, the covered picture is an even wash.
    EXPECT_LT(lightnessRange(content.grab().toImage(), secret->geometry()), 16);

    shield.followApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(cover.isVisible());
}

TEST(PrivacyShield, LargeTypeSheetHasItsOwnCover) {
    LargeTypeView view(QStringLiteral("Code"), "123");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.privacyCover()->isVisible());
    view.privacyShield().followApplicationState(Qt::ApplicationHidden);
    EXPECT_TRUE(view.privacyCover()->isVisible());
    view.privacyShield().followApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(view.privacyCover()->isVisible());
}

}  // namespace
