// Vault text in the X selections of a display of the program's own (Xvfb), read and replaced by
// xclip as a user's other programs would: a revealed secret selected by hand (PRIMARY),
// a value copied by hand or through the concealed clipboard (CLIPBOARD), each given up when the
// real session leaves the unlocked state; a selected secret cleared after thirty seconds unless
// replaced; text that is not the vault's, and other programs' content, left alone.

#include "ChildProcess.hpp"
#include "QuickAccessFixture.hpp"
#include "XClipboard.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/SelectionGuard.hpp"
#include "corvanta/display/VaultText.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::depart;
using corvanta::testing::Departure;
using corvanta::testing::waitUntil;
using corvanta::testing::xclipOn;

namespace {

const QString kPrimary = QStringLiteral("primary");
const QString kClipboard = QStringLiteral("clipboard");
constexpr const char* kNumber = "4111 1111 1111 1234";

QString selectionText(const QString& selection) {
    return xclipOn(selection, {QStringLiteral("-o")});
}

// Selects the whole text of `widget` as a user does from the keyboard (the pointer comes over a
// value first, which is what makes a field row's value selectable).
void selectAllOf(QWidget* widget) {
    const QPointF inside(2, 2);
    QEnterEvent enter(inside, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
    widget->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
}

class SelectionGuardTest : public corvanta::testing::QuickAccessFixture {
protected:
    void SetUp() override {
        serveAccount();
        logIn();
        guard_.emplace(*session_, display_.scheduler.scheduler());
        window_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window_.get());
        // The browser's part of the window: its text is the vault's.
        browser_ = new QWidget(window_.get());
        VaultText::mark(browser_, VaultText::Kind::plain);
        auto* inner = new QVBoxLayout(browser_);
        secret_ = new SecretFieldRow(display_.services, QStringLiteral("Number"), kNumber);
        secret_->setRevealed(true);
        plain_ = new PlainFieldRow(display_.services, QStringLiteral("Cardholder"), "Alice Example", true);
        inner->addWidget(secret_);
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
        guard_.reset();
    }

    void selectNumber() {
        selectAllOf(secret_->valueLabel());
        ASSERT_TRUE(waitUntil([&] { return selectionText(kPrimary) == QString::fromLatin1(kNumber); }))
            << selectionText(kPrimary).toStdString();
        ASSERT_TRUE(guard_->holdsVaultValue(QClipboard::Selection));
    }

    std::optional<SelectionGuard> guard_;
    std::unique_ptr<QWidget> window_;
    QWidget* browser_ = nullptr;
    SecretFieldRow* secret_ = nullptr;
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

}  // namespace

// A display of the program's own, then the widgets' application on it, then the tests.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    corvanta::testing::PrivateDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
