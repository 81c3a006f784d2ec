// A secret outlined field, as the lock, login and AutoFill unlock screens and the editor's
// master-password prompt show it, on a display of the program's own (Xvfb), with real X input:
// whatever the user does to select or copy its text, masked or revealed, the program never
// takes PRIMARY and never puts anything on CLIPBOARD. Another program holds both selections
// before each gesture and still holds them after it.

#include "ChildProcess.hpp"
#include "DisplayFakes.hpp"
#include "EventLoopWait.hpp"
#include "PrivateDisplayTestMain.hpp"
#include "RevealedEditingCases.hpp"
#include "XClipboard.hpp"
#include "XInput.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::applySteps;
using corvanta::testing::clickAt;
using corvanta::testing::dragAcross;
using corvanta::testing::EditingCase;
using corvanta::testing::EntryState;
using corvanta::testing::handSelectionsAway;
using corvanta::testing::kClipboard;
using corvanta::testing::kPrimary;
using corvanta::testing::menuEntry;
using corvanta::testing::openedPopupMenu;
using corvanta::testing::pressKeys;
using corvanta::testing::revealedEditingCases;
using corvanta::testing::spinFor;
using corvanta::testing::stateOf;
using corvanta::testing::waitUntil;
using corvanta::testing::xclipOn;

namespace {

// Words with spaces between them, so that a double click selects one word of it.
const QString kPassword = QStringLiteral("correct horse battery staple");
const QByteArray kTheirPrimary = "their selection";
const QByteArray kTheirClipboard = "their clipboard";

// Counts the keys and buttons the entry saw released: the end of a gesture.
class ReleaseCounter final : public QObject {
public:
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) ++releases;
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Control && key != Qt::Key_Shift) ++releases;
        }
        return QObject::eventFilter(watched, event);
    }
};

class SecretEntryTest : public ::testing::Test {
public:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        field_ = new OutlinedTextField(QStringLiteral("Master password"), OutlinedTextFieldOptions().secret(), &window_,
                                       &activity_);
        other_ = new QLineEdit(&window_);
        layout->addWidget(field_);
        layout->addWidget(other_);
        window_.resize(480, 160);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        entry()->installEventFilter(&releases_);
    }

    QLineEdit* entry() const { return field_->lineEntry(); }

    // The field holds the password with the cursor at its end and nothing selected; the other
    // program owns both selections.
    void prepare(bool revealed) {
        field_->setText(kPassword);
        if (field_->isRevealed() != revealed) field_->toggleReveal();
        entry()->setFocus(Qt::OtherFocusReason);
        entry()->deselect();
        entry()->end(false);
        ASSERT_TRUE(handSelectionsAway(kTheirPrimary, kTheirClipboard));
        ASSERT_EQ(xclipOn(kPrimary, {QStringLiteral("-o")}), QString::fromLatin1(kTheirPrimary));
        ASSERT_EQ(xclipOn(kClipboard, {QStringLiteral("-o")}), QString::fromLatin1(kTheirClipboard));
    }

    // A point inside the entry's text, `share` of the way along it.
    QPoint along(double share) const {
        const QRect box = entry()->rect();
        const int textWidth = entry()->fontMetrics().horizontalAdvance(entry()->displayText());
        const int x = 4 + static_cast<int>(share * std::min(textWidth, box.width() - 8));
        return {x, box.center().y()};
    }

    ApplicationActivity activity_;
    QWidget window_;
    OutlinedTextField* field_ = nullptr;
    QLineEdit* other_ = nullptr;
    ReleaseCounter releases_;
};

TEST_F(SecretEntryTest, NoGestureExportsTheTextMaskedOrRevealed) {
    struct Gesture {
        const char* name;
        std::function<void(SecretEntryTest&)> perform;
        // What the gesture has done once the entry has handled it.
        std::function<bool(SecretEntryTest&, int releasesBefore)> done;
    };
    const auto selected = [](SecretEntryTest& t, int) { return t.entry()->hasSelectedText(); };
    const auto allSelected = [](SecretEntryTest& t, int) { return t.entry()->selectedText() == kPassword; };
    const auto released = [](SecretEntryTest& t, int before) { return t.releases_.releases > before; };
    const Gesture gestures[] = {
        {"double click", [](SecretEntryTest& t) { clickAt(t.entry(), t.along(0.3), 1, 2); }, selected},
        {"triple click", [](SecretEntryTest& t) { clickAt(t.entry(), t.along(0.3), 1, 3); }, allSelected},
        {"drag", [](SecretEntryTest& t) { dragAcross(t.entry(), t.along(0.1), t.along(0.7)); }, selected},
        {"Ctrl+A", [](SecretEntryTest&) { pressKeys(QStringLiteral("ctrl+a")); }, allSelected},
        {"Shift+Home", [](SecretEntryTest&) { pressKeys(QStringLiteral("shift+Home")); }, allSelected},
        {"Shift+Left", [](SecretEntryTest&) { pressKeys(QStringLiteral("shift+Left")); }, selected},
        {"context menu, Select All",
         [](SecretEntryTest& t) {
             clickAt(t.entry(), t.along(0.5), 3);
             QMenu* menu = openedPopupMenu();
             ASSERT_NE(menu, nullptr);
             QAction* chosen = menuEntry(menu, QCoreApplication::translate("QLineEdit", "Select All"));
             ASSERT_NE(chosen, nullptr);
             ASSERT_TRUE(chosen->isEnabled());
             clickAt(menu, menu->actionGeometry(chosen).center());
         },
         [](SecretEntryTest& t, int) {
             return QApplication::activePopupWidget() == nullptr && t.entry()->selectedText() == kPassword;
         }},
        {"Ctrl+C",
         [](SecretEntryTest& t) {
             t.entry()->selectAll();
             pressKeys(QStringLiteral("ctrl+c"));
         },
         released},
        {"Ctrl+X",
         [](SecretEntryTest& t) {
             t.entry()->selectAll();
             pressKeys(QStringLiteral("ctrl+x"));
         },
         released},
    };
    for (const bool revealed : {true, false}) {
        for (const Gesture& gesture : gestures) {
            SCOPED_TRACE(std::string(gesture.name) + (revealed ? ", revealed" : ", masked"));
            prepare(revealed);
            const int before = releases_.releases;
            gesture.perform(*this);
            ASSERT_TRUE(waitUntil([&] { return gesture.done(*this, before); }, 5s));
            // Whatever the gesture hands to the selections has reached the X server by now.
            spinFor(200ms);
            EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
            EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
            EXPECT_EQ(xclipOn(kPrimary, {QStringLiteral("-o")}), QString::fromLatin1(kTheirPrimary));
            EXPECT_EQ(xclipOn(kClipboard, {QStringLiteral("-o")}), QString::fromLatin1(kTheirClipboard));
            // Revealing is only what the field shows: it is still revealed after the gesture.
            EXPECT_EQ(field_->isRevealed(), revealed);
            EXPECT_EQ(entry()->echoMode(), revealed ? QLineEdit::Normal : QLineEdit::Password);
        }
    }
}

// On the X11 platform, where Left and Right close a selection rather than step from the
// cursor: a revealed entry moves, selects and deletes by character as the plain entry beside
// it does, and hands none of it to PRIMARY meanwhile.
TEST_F(SecretEntryTest, RevealedKeysEditByCharacterAsAPlainEntryAndExportNothing) {
    for (const EditingCase& c : revealedEditingCases()) {
        SCOPED_TRACE(c.name);
        prepare(true);
        field_->setText(c.text);
        applySteps(entry(), c.steps);
        const EntryState afterKeys = stateOf(entry());
        QTest::keyClick(entry(), Qt::Key_Backspace);
        const EntryState afterBackspace = stateOf(entry());
        spinFor(100ms);
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
        EXPECT_EQ(xclipOn(kPrimary, {QStringLiteral("-o")}), QString::fromLatin1(kTheirPrimary));
        EXPECT_EQ(entry()->echoMode(), QLineEdit::Normal);

        // The plain entry takes PRIMARY as it selects: it goes second.
        other_->setText(c.text);
        applySteps(other_, c.steps);
        EXPECT_EQ(afterKeys, stateOf(other_));
        QTest::keyClick(other_, Qt::Key_Backspace);
        EXPECT_EQ(afterBackspace, stateOf(other_));
    }
}

}  // namespace
