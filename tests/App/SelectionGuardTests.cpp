// Vault text in the X selections of a display of the program's own (Xvfb), read and replaced by
// xclip as a user's other programs would: a revealed secret selected by hand (PRIMARY),
// a value copied by hand or through the concealed clipboard (CLIPBOARD), each given up when the
// real session leaves the unlocked state; a selected secret cleared after thirty seconds unless
// replaced; every hand copy and selection of a secret marked as one; text that is not the
// vault's, and other programs' content, left alone.

#include "ChildProcess.hpp"
#include "PrivateDisplayTestMain.hpp"
#include "QuickAccessFixture.hpp"
#include "XClipboard.hpp"
#include "XInput.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/SelectionGuard.hpp"
#include "corvanta/display/VaultText.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::depart;
using corvanta::testing::Departure;
using corvanta::testing::handSelectionsAway;
using corvanta::testing::kClipboard;
using corvanta::testing::kPrimary;
using corvanta::testing::menuEntry;
using corvanta::testing::selectionTargets;
using corvanta::testing::waitUntil;
using corvanta::testing::xclipOn;

namespace {

constexpr const char* kNumber = "4111 1111 1111 1234";
// Long enough for its row to wrap it, which makes its label select by itself.
constexpr const char* kRecoveryKey = "RK1-7QX4-M2P9-ZT6W-88HD-KL3N-Q0VB-5RJ2-WC7E-YF4G-HU9S-PA6D";

// Whether `widget` draws some of itself in the highlight's colour, as a selection is drawn.
bool drawsHighlight(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QColor highlight = widget->palette().color(QPalette::Active, QPalette::Highlight);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == highlight.rgb()) return true;
        }
    }
    return false;
}

QString selectionText(const QString& selection) {
    return xclipOn(selection, {QStringLiteral("-o")});
}

const QString kMarker = QString::fromLatin1(platform::QtClipboard::secretHintType);

// The pointer comes over a value, which is what makes a field row's value selectable.
void pointAt(QWidget* widget) {
    const QPointF inside(2, 2);
    QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
}

// Selects the whole text of `widget` as a user does from the keyboard.
void selectAllOf(QWidget* widget) {
    pointAt(widget);
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
}

// Drags the mouse across the middle of `widget`, from its left edge to its right one.
void dragAcross(QWidget* widget) {
    pointAt(widget);
    const int middle = widget->height() / 2;
    // A click first drops an earlier selection: a press inside one would drag its text away.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(1, middle));
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(1, middle));
    QTest::mouseMove(widget, QPoint(widget->width() - 1, middle));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(widget->width() - 1, middle));
}

void doubleClickOn(QWidget* widget) {
    pointAt(widget);
    const QPoint at(3, widget->height() / 2);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void pressCopy(QWidget* widget) {
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
}

// The menus on screen.
QList<QMenu*> openMenus() {
    QList<QMenu*> menus;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(window); menu != nullptr && menu->isVisible()) menus.append(menu);
    }
    return menus;
}

// Opens the context menu of `widget` itself and chooses its "Copy".
void copyFromTheMenuOf(QWidget* widget) {
    const QList<QMenu*> before = openMenus();
    const QPoint at(3, widget->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QMenu* menu = nullptr;
    for (QMenu* opened : openMenus()) {
        if (!before.contains(opened)) menu = opened;
    }
    ASSERT_NE(menu, nullptr) << "no menu opened";
    QAction* copy = menuEntry(menu, QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr) << "no Copy in the menu";
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    delete menu;
}

class SelectionGuardTest : public corvanta::testing::QuickAccessFixture {
protected:
    void SetUp() override {
        serveAccount();
        logIn();
        guard_.emplace(*session_, display_.scheduler.scheduler());
        system_.emplace();
        concealed_.emplace(*system_, display_.scheduler.scheduler());
        services_.emplace(DisplayServices{*concealed_, display_.ticker, {}});
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        // The browser's part of the window: its text is the vault's.
        browser_ = new QWidget(window_.get());
        VaultText::mark(browser_, VaultText::Kind::plain);
        auto* inner = new QVBoxLayout(browser_);
        // The rows copy through the concealed clipboard on the real X clipboard.
        secret_ = new SecretFieldRow(*services_, QStringLiteral("Number"), kNumber);
        secret_->setRevealed(true);
        longSecret_ = new SecretFieldRow(*services_, QStringLiteral("Recovery key"), kRecoveryKey);
        longSecret_->setRevealed(true);
        plain_ = new PlainFieldRow(*services_, QStringLiteral("Cardholder"), "Alice Example", true);
        inner->addWidget(secret_);
        inner->addWidget(longSecret_);
        inner->addWidget(plain_);
        column->addWidget(browser_);
        // Outside it, a field of the user's own text.
        own_ = new QLineEdit(QStringLiteral("typed by the user"), window_.get());
        column->addWidget(own_);
        window_->resize(500, 300);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    void TearDown() override {
        window_.reset();
        services_.reset();
        concealed_.reset();
        system_.reset();
        guard_.reset();
    }

    void selectNumber() {
        selectAllOf(secret_->valueLabel());
        ASSERT_TRUE(waitUntil([&] { return selectionText(kPrimary) == QString::fromLatin1(kNumber); }))
            << selectionText(kPrimary).toStdString();
        ASSERT_TRUE(guard_->holdsVaultValue(QClipboard::Selection));
    }

    std::optional<SelectionGuard> guard_;
    std::optional<platform::QtClipboard> system_;
    std::optional<ClipboardHelper> concealed_;
    std::optional<DisplayServices> services_;
    std::unique_ptr<QWidget> window_;
    QWidget* browser_ = nullptr;
    SecretFieldRow* secret_ = nullptr;
    SecretFieldRow* longSecret_ = nullptr;
    PlainFieldRow* plain_ = nullptr;
    QLineEdit* own_ = nullptr;
};

TEST_F(SelectionGuardTest, ASelectedVaultValueLeavesPrimaryWithTheVault) {
    struct Case {
        const char* name;
        bool secret;
        Departure departure;
    };
    const Case cases[] = {
        {"revealed number, Lock", true, Departure::lock},
        {"plain value, automatic lock", false, Departure::automaticLock},
        {"revealed number, log-out", true, Departure::logOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (session_->state() != State::unlocked) logIn();
        if (c.secret) {
            selectNumber();
        } else {
            selectAllOf(plain_->valueLabel());
            ASSERT_TRUE(waitUntil([&] { return selectionText(kPrimary) == QStringLiteral("Alice Example"); }));
        }
        depart(*session_, c.departure);
        EXPECT_FALSE(guard_->holdsVaultValue(QClipboard::Selection));
        EXPECT_EQ(selectionText(kPrimary), QString());
    }
}

TEST_F(SelectionGuardTest, TextThatIsNotTheVaultsAndOtherProgramsSelectionsStay) {
    selectAllOf(own_);
    ASSERT_TRUE(waitUntil([&] { return selectionText(kPrimary) == own_->text(); }))
        << selectionText(kPrimary).toStdString();
    EXPECT_FALSE(guard_->holdsVaultValue(QClipboard::Selection));
    session_->lock(vaultstore::AppSession::LockReason::userRequested);
    EXPECT_EQ(selectionText(kPrimary), own_->text());

    logIn();
    selectNumber();
    // Another program takes PRIMARY: its content is not ours to clear, now or later.
    xclipOn(kPrimary, {QStringLiteral("-i")}, "theirs");
    ASSERT_TRUE(waitUntil([&] { return !guard_->holdsVaultValue(QClipboard::Selection); }));
    session_->lock(vaultstore::AppSession::LockReason::userRequested);
    display_.scheduler.advance(30s);
    EXPECT_EQ(selectionText(kPrimary), QStringLiteral("theirs"));
}

TEST_F(SelectionGuardTest, ASelectedSecretIsClearedAfterThirtySecondsUnlessReplaced) {
    selectNumber();
    display_.scheduler.advance(29s);
    EXPECT_EQ(selectionText(kPrimary), QString::fromLatin1(kNumber));
    display_.scheduler.advance(1s);
    EXPECT_EQ(selectionText(kPrimary), QString());
    EXPECT_EQ(session_->state(), State::unlocked);

    // Selected again, then replaced by a plain value ten seconds later: the secret's clearing
    // finds the selection changed and leaves the plain value alone.
    selectNumber();
    display_.scheduler.advance(10s);
    selectAllOf(plain_->valueLabel());
    ASSERT_TRUE(waitUntil([&] { return selectionText(kPrimary) == QStringLiteral("Alice Example"); }));
    display_.scheduler.advance(30s);
    EXPECT_EQ(selectionText(kPrimary), QStringLiteral("Alice Example"));
}

TEST_F(SelectionGuardTest, EveryHandCopyOrSelectionOfARevealedSecretIsConcealedAndClearedAfterThirtySeconds) {
    struct Case {
        const char* name;
        QWidget* value;
        QString whole;
        bool secret;
        std::function<void(QWidget*)> select;
        std::function<void(QWidget*)> copy;  // none: the selection alone
    };
    QWidget* number = secret_->valueLabel();
    QWidget* recoveryKey = longSecret_->valueLabel();
    QWidget* cardholder = plain_->valueLabel();
    const QString numberText = QString::fromLatin1(kNumber);
    const QString recoveryKeyText = QString::fromLatin1(kRecoveryKey);
    const QString cardholderText = QStringLiteral("Alice Example");
    const Case cases[] = {
        {"a value of several lines: a double click, then the menu's Copy", recoveryKey, recoveryKeyText, true,
         doubleClickOn, copyFromTheMenuOf},
        {"a value of several lines: Ctrl+A, then Ctrl+C", recoveryKey, recoveryKeyText, true, selectAllOf, pressCopy},
        {"a drag, then Ctrl+C", number, numberText, true, dragAcross, pressCopy},
        {"a double click, then the menu's Copy", number, numberText, true, doubleClickOn, copyFromTheMenuOf},
        {"Ctrl+A, then Ctrl+C", number, numberText, true, selectAllOf, pressCopy},
        {"a drag alone", number, numberText, true, dragAcross, {}},
        {"a plain value: Ctrl+A, then Ctrl+C", cardholder, cardholderText, false, selectAllOf, pressCopy},
        {"a plain value: a drag, then Ctrl+C", cardholder, cardholderText, false, dragAcross, pressCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another program's content on both, which a copy replaces and a selection leaves.
        ASSERT_TRUE(handSelectionsAway("theirs", "theirs"));
        // Both taken (the program hears of it, and claims a selection later than that).
        ASSERT_TRUE(waitUntil([&] {
            return selectionText(kClipboard) == QStringLiteral("theirs") &&
                   selectionText(kPrimary) == QStringLiteral("theirs");
        }));
        c.select(c.value);
        QString selected;
        ASSERT_TRUE(waitUntil([&] {
            selected = selectionText(kPrimary);
            return !selected.isEmpty() && selected != QStringLiteral("theirs");
        }));
        EXPECT_TRUE(c.whole.contains(selected)) << selected.toStdString();
        EXPECT_EQ(selectionTargets(kPrimary).contains(kMarker), c.secret)
            << selectionTargets(kPrimary).join(u' ').toStdString();
        if (c.copy) {
            c.copy(c.value);
            ASSERT_TRUE(waitUntil([&] { return selectionText(kClipboard) == selected; }))
                << selectionText(kClipboard).toStdString();
            EXPECT_EQ(selectionTargets(kClipboard).contains(kMarker), c.secret)
                << selectionTargets(kClipboard).join(u' ').toStdString();
        }

        display_.scheduler.advance(31s);
        const QString clipboardAfter = c.copy ? (c.secret ? QString() : selected) : QStringLiteral("theirs");
        EXPECT_EQ(selectionText(kClipboard), clipboardAfter);
        EXPECT_EQ(selectionText(kPrimary), c.secret ? QString() : selected);
        EXPECT_EQ(session_->state(), State::unlocked);
    }
}

TEST_F(SelectionGuardTest, TheClipboardGivesUpAVaultValueWithTheVault) {
    platform::QtClipboard system;
    ClipboardHelper helper(system, display_.scheduler.scheduler());
    struct Case {
        const char* name;
        std::function<void()> copy;
        QString expected;
    };
    const Case cases[] = {
        {"a copy of the concealed clipboard", [&] { helper.copy(kNumber); }, QString::fromLatin1(kNumber)},
        {"Ctrl+C on a selected value",
         [&] {
             selectAllOf(plain_->valueLabel());
             QTest::keyClick(plain_->valueLabel(), Qt::Key_C, Qt::ControlModifier);
         },
         QStringLiteral("Alice Example")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (session_->state() != State::unlocked) logIn();
        c.copy();
        ASSERT_TRUE(waitUntil([&] { return selectionText(kClipboard) == c.expected; }))
            << selectionText(kClipboard).toStdString();
        EXPECT_TRUE(guard_->holdsVaultValue(QClipboard::Clipboard));
        session_->lock(vaultstore::AppSession::LockReason::automatic);
        EXPECT_EQ(selectionText(kClipboard), QString());
    }
    // Someone else's clipboard is left alone.
    logIn();
    xclipOn(kClipboard, {QStringLiteral("-i")}, "theirs");
    ASSERT_TRUE(waitUntil([&] { return selectionText(kClipboard) == QStringLiteral("theirs"); }));
    session_->lock(vaultstore::AppSession::LockReason::userRequested);
    EXPECT_EQ(selectionText(kClipboard), QStringLiteral("theirs"));
}

TEST_F(SelectionGuardTest, ATripleClickSelectsTheWholeValueAndShowsItSelected) {
    struct Case {
        const char* name;
        SelectableLabel* value;
        QString whole;
    };
    const Case cases[] = {
        {"a revealed secret", secret_->valueLabel(), QString::fromLatin1(kNumber)},
        {"a revealed secret of several lines", longSecret_->valueLabel(), QString::fromLatin1(kRecoveryKey)},
        {"a plain value", plain_->valueLabel(), QStringLiteral("Alice Example")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(drawsHighlight(c.value));
        corvanta::testing::clickAt(c.value, QPoint(3, c.value->height() / 2), 1, 3);
        EXPECT_TRUE(waitUntil([&] { return c.value->selectedText() == c.whole; }, 5s))
            << c.value->selectedText().toStdString();
        EXPECT_TRUE(drawsHighlight(c.value));
        EXPECT_TRUE(waitUntil([&] { return selectionText(kPrimary) == c.whole; }, 5s));
        // A later single click drops the selection again.
        corvanta::testing::spinFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 200));
        corvanta::testing::clickAt(c.value, QPoint(3, c.value->height() / 2));
        EXPECT_TRUE(waitUntil([&] { return c.value->selectedText().isEmpty(); }, 5s));
        EXPECT_FALSE(drawsHighlight(c.value));
    }
}

}  // namespace
