// The item editor's secret fields (password, card number, security code, hidden custom field)
// revealed, on a display of the program's own (Xvfb), with real X input and xclip reading the
// selections as another program would: a mouse selection never reaches PRIMARY, and Ctrl+C, the
// context menu's Copy and Ctrl+X copy through the concealed clipboard (the secret marker, then
// cleared thirty seconds later).

#include "ChildProcess.hpp"
#include "DisplayFakes.hpp"
#include "EventLoopWait.hpp"
#include "PrivateDisplayTestMain.hpp"
#include "UnwrittenSession.hpp"
#include "XClipboard.hpp"
#include "XInput.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "platform/clipboard/QtClipboard.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::clickAt;
using corvanta::testing::clipboardTargets;
using corvanta::testing::handSelectionsAway;
using corvanta::testing::kClipboard;
using corvanta::testing::kPrimary;
using corvanta::testing::menuEntry;
using corvanta::testing::openedPopupMenu;
using corvanta::testing::pressKeys;
using corvanta::testing::spinFor;
using corvanta::testing::UnwrittenSession;
using corvanta::testing::waitUntil;
using corvanta::testing::xclipOn;
using davivived::SecureString;
using davivived::VaultItem;

namespace {

// Drives the editor's secret fields with real selection and clipboard traffic, and checks with an
// outside reader what other programs can see. Each view is built with a ClipboardHelper whose
// scheduling comes from a FakeScheduler, so the fixture can jump the clock instead of waiting.
// Before every selection, handSelectionsAway gives both selections to kTheirs. PRIMARY still
// reading kTheirs afterwards therefore shows that the field never claimed it. After each copy,
// expectConcealedCopyOf waits for the value, looks for the secret marker among the clipboard
// targets, then advances the scheduler past the clear and waits for the clipboard to empty.
const QByteArray kTheirs = "their text";

// Each builder returns a fresh item holding a known literal, so a case can compare both the
// field's text and the copied text against that same literal.
VaultItem login() {
    return {.id = "login-1",
            .name = "Mail",
            .content = VaultItem::Login{.username = "alex", .password = SecureString("Tr0ub4dor-mail-secret")}};
}

// One card serves two cases, the number and the security code, each looked up by its own label in
// the kind section.
VaultItem card() {
    return {.id = "card-1",
            .name = "Visa",
            .content = VaultItem::Card{.number = SecureString("4111111111111111"), .code = SecureString("9137")}};
}

// The seed sits in the login's totpSeed, which the second test expects to find as the plain field
// labelled "Authenticator secret".
VaultItem withSeed() {
    return {.id = "login-3",
            .name = "Forge",
            .content = VaultItem::Login{.username = "alex", .totpSeed = SecureString("JBSWY3DPEHPK3PXP")}};
}

// The hidden value lives in a custom field of kind hidden, not in the login content, so its case
// reaches it through the first custom-field row rather than the kind section.
VaultItem withHiddenField() {
    VaultItem item{.id = "login-2", .name = "Bank", .content = VaultItem::Login{.username = "alex"}};
    item.customFields.push_back(
        {.name = "PIN", .value = SecureString("hidden-pin-2718"), .kind = VaultItem::CustomField::Kind::hidden});
    return item;
}

// Yields null when the view has no kind section or the section has no field with that label; every
// caller asserts non-null before using it.
OutlinedTextField* kindField(ItemEditorView& view, const char* label) {
    return view.kindSection() ? view.kindSection()->field(QString::fromLatin1(label)) : nullptr;
}

// Looks only at row 0, the single custom field withHiddenField adds; null when the row or its
// child named "Value" is missing.
OutlinedTextField* hiddenValue(ItemEditorView& view) {
    QWidget* row = view.customFieldRow(0);
    return row ? row->findChild<OutlinedTextField*>(QStringLiteral("Value")) : nullptr;
}

class EditorSecretCopyTest : public ::testing::Test {
protected:
    // The view gets the fixture's ClipboardHelper, so its copies take the concealed path whose
    // clear the test triggers by advancing the fake scheduler. Waiting for the window to become
    // active matters because the later key presses go to the focused window.
    std::unique_ptr<ItemEditorView> open(const VaultItem& item) {
        auto view = std::make_unique<ItemEditorView>(session_, item, settings_, nullptr, &activity_, &clipboard_);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    // The clipboard holds `value` with the secret marker, and is empty 31 s later.
    void expectConcealedCopyOf(const QString& value) {
        // Polls for up to 5 s because the copy reaches the X server asynchronously. The ASSERT
        // returns early, so the marker and clear checks never run against the wrong content.
        ASSERT_TRUE(waitUntil([&] { return xclipOn(kClipboard, {QStringLiteral("-o")}) == value; }, 5s))
            << "the clipboard holds something else";
        // The marker is an extra target offered on CLIPBOARD next to the text; on failure the
        // message lists every target that was offered.
        EXPECT_TRUE(clipboardTargets().contains(QString::fromLatin1(platform::QtClipboard::secretHintType)))
            << clipboardTargets().join(QLatin1Char(' ')).toStdString();
        // Moves the fake clock past the thirty-second clear in one step; 31 s leaves a second of
        // margin so a clear due at exactly 30 s has already fired.
        scheduler_.advance(31s);
        EXPECT_TRUE(waitUntil([] { return xclipOn(kClipboard, {QStringLiteral("-o")}).isEmpty(); }, 5s));
    }

    // Members are constructed in declaration order: dir_ before settings_, which takes its path,
    // and system_ and scheduler_ before clipboard_, which is built from both.
    QTemporaryDir dir_;
    vaultstore::SettingsStore settings_{dir_.filePath(QStringLiteral("settings.ini"))};
    ApplicationActivity activity_;
    UnwrittenSession session_;
    platform::QtClipboard system_;
    corvanta::testing::FakeScheduler scheduler_;
    ClipboardHelper clipboard_{system_, scheduler_.scheduler()};
};

// Every case runs the same sequence on its field: reveal it, select it with a triple click, check
// PRIMARY, then copy it three ways and check each copy through expectConcealedCopyOf.
TEST_F(EditorSecretCopyTest, ARevealedSecretIsNeverSelectedIntoPrimaryAndIsCopiedConcealed) {
    struct Case {
        const char* name;
        VaultItem item;
        std::function<OutlinedTextField*(ItemEditorView&)> field;
        QString value;
    };
    const Case cases[] = {
        {"password", login(), [](ItemEditorView& v) { return kindField(v, "Password"); },
         QStringLiteral("Tr0ub4dor-mail-secret")},
        {"card number", card(), [](ItemEditorView& v) { return kindField(v, "Number"); },
         QStringLiteral("4111111111111111")},
        {"security code", card(), [](ItemEditorView& v) { return kindField(v, "Security code"); },
         QStringLiteral("9137")},
        {"hidden custom field", withHiddenField(), hiddenValue, QStringLiteral("hidden-pin-2718")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own view, so the text a previous case cut does not carry over.
        auto view = open(c.item);
        OutlinedTextField* field = c.field(*view);
        ASSERT_NE(field, nullptr);
        // Checked before toggleReveal, so every case is known to start concealed; the text check
        // confirms the field holds the whole value that the copies are compared against.
        ASSERT_TRUE(field->isSecret());
        ASSERT_EQ(field->text(), c.value);
        field->toggleReveal();
        // Scrolled into view, where the pointer can reach it.
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("formScroll"));
        ASSERT_NE(scroll, nullptr);
        // Clicks are delivered at coordinates inside the entry, so the entry has to be within the
        // scroll area's viewport to receive them.
        scroll->ensureWidgetVisible(field);
        QLineEdit* entry = field->lineEntry();
        entry->setFocus(Qt::OtherFocusReason);
        const QPoint inside(6, entry->height() / 2);

        // A triple click selects the whole value, and PRIMARY stays the other program's.
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        clickAt(entry, inside, 1, 3);
        ASSERT_TRUE(waitUntil([&] { return entry->selectedText() == c.value; }, 5s));
        // Gives a late selection claim time to reach the X server before ownership is checked;
        // without the pause, a claim could arrive after the check and go unseen.
        spinFor(200ms);
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
        EXPECT_EQ(xclipOn(kPrimary, {QStringLiteral("-o")}), QString::fromLatin1(kTheirs));

        // Ctrl+C.
        pressKeys(QStringLiteral("ctrl+c"));
        expectConcealedCopyOf(c.value);

        // The context menu's Copy.
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        // Selects the whole value programmatically, without a mouse selection, so the menu's Copy
        // has the full secret to copy and PRIMARY has no cause to change.
        entry->selectAll();
        clickAt(entry, inside, 3);
        QMenu* menu = openedPopupMenu();
        ASSERT_NE(menu, nullptr);
        // The entry is looked up by its text as translated in Qt's QLineEdit context, so the
        // lookup matches whatever language the menu is shown in.
        QAction* copy = menuEntry(menu, QCoreApplication::translate("QLineEdit", "&Copy"));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isEnabled());
        clickAt(menu, menu->actionGeometry(copy).center());
        expectConcealedCopyOf(c.value);
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());

        // Ctrl+X copies concealed and takes the selected text out of the field, as a cut does.
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        // Selects the first three characters. For "9137", the cut copies "913" and leaves "7", and
        // the clipboard is expected to hold only those three characters.
        entry->setSelection(0, 3);
        pressKeys(QStringLiteral("ctrl+x"));
        // The field must lose the cut characters before the clipboard is checked, as a cut does
        // with plain text.
        ASSERT_TRUE(waitUntil([&] { return field->text() == c.value.mid(3); }, 5s));
        expectConcealedCopyOf(c.value.left(3));
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
    }
}

// The seed of every future code, shown in the clear as a plain field, is copied as the
// secrets are: never into PRIMARY, always through the concealed clipboard.
TEST_F(EditorSecretCopyTest, TheAuthenticatorSecretIsShownInTheClearButNeverSelectedIntoPrimaryAndIsCopiedConcealed) {
    // Unlike the first test, this one opens a single view and runs its three cases against the
    // same field, restoring the text before each case.
    const QString seed = QStringLiteral("JBSWY3DPEHPK3PXP");
    auto view = open(withSeed());
    OutlinedTextField* field = kindField(*view, "Authenticator secret");
    ASSERT_NE(field, nullptr);
    // A field that is not secret and has no reveal button shows the seed as typed, so the copy
    // rules here cannot come from concealment.
    EXPECT_FALSE(field->isSecret());
    EXPECT_EQ(field->revealButton(), nullptr);
    QLineEdit* entry = field->lineEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->displayText(), seed);
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("formScroll"));
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(field);
    const QPoint inside(6, entry->height() / 2);

    // Each case pairs a way to select everything with a way to copy it. `copied` is what the
    // clipboard must hold, and `left` is what the field keeps.
    struct Case {
        const char* name;
        std::function<void()> select;
        std::function<void()> copy;
        QString copied;
        QString left;  // in the field afterwards
    };
    // The cut case comes last and is the only one that leaves the field empty; the setText at the
    // top of each round puts the seed back regardless.
    const Case cases[] = {
        {"Ctrl+A, then Ctrl+C", [] { pressKeys(QStringLiteral("ctrl+a")); },
         [] { pressKeys(QStringLiteral("ctrl+c")); }, seed, seed},
        {"a triple click, then the menu's Copy", [&] { clickAt(entry, inside, 1, 3); },
         [&] {
             clickAt(entry, inside, 3);
             QMenu* menu = openedPopupMenu();
             ASSERT_NE(menu, nullptr);
             QAction* copy = menuEntry(menu, QCoreApplication::translate("QLineEdit", "&Copy"));
             ASSERT_NE(copy, nullptr);
             EXPECT_TRUE(copy->isEnabled());
             clickAt(menu, menu->actionGeometry(copy).center());
         },
         seed, seed},
        {"Ctrl+A, then Ctrl+X", [] { pressKeys(QStringLiteral("ctrl+a")); },
         [] { pressKeys(QStringLiteral("ctrl+x")); }, seed, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(seed);
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        entry->setFocus(Qt::OtherFocusReason);
        // Ctrl+A is sent as real key input, which reaches only the focused widget, so focus has to
        // have arrived first.
        ASSERT_TRUE(waitUntil([&] { return entry->hasFocus(); }, 5s));
        c.select();
        // All three ways of selecting must end with the full seed selected before any ownership is
        // checked.
        ASSERT_TRUE(waitUntil([&] { return entry->selectedText() == seed; }, 5s));
        spinFor(200ms);
        EXPECT_FALSE(QGuiApplication::clipboard()->ownsSelection());
        EXPECT_EQ(xclipOn(kPrimary, {QStringLiteral("-o")}), QString::fromLatin1(kTheirs));

        c.copy();
        expectConcealedCopyOf(c.copied);
        EXPECT_EQ(field->text(), c.left);
        // PRIMARY is read again after the copy, because a copy or a cut could also claim the
        // selection.
        EXPECT_EQ(xclipOn(kPrimary, {QStringLiteral("-o")}), QString::fromLatin1(kTheirs));
    }
    // Still the plain field of the form: what is typed reaches it.
    EXPECT_EQ(entry->displayText(), field->text());
}

}  // namespace
