/*
 * Exercises OutlinedTextField inside a real window: each test builds a FieldWindow, usually shows
 * and activates it, then drives the field's entry with QTest clicks and keys and checks echo mode,
 * input-method hints, accessible names, colours and the textEdited signal. Secret fields are run
 * side by side with the window's plain QLineEdit, which gets the same steps, so a revealed entry
 * must behave exactly as a stock line edit does. Reveal state is also changed from outside the
 * widget, through the window's ApplicationActivity signals and by hiding the field. Multi-line
 * fields are checked for growing within their line limit, and both kinds of entry for keeping a
 * very large paste whole.
 */
#include "DisplayFakes.hpp"
#include "RevealedEditingCases.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/text/AccentText.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using corvanta::ApplicationActivity;
using corvanta::OutlinedTextField;
using Options = corvanta::OutlinedTextFieldOptions;

namespace {

// The three hints a secret entry must carry whether masked or revealed. Tests mask the entry's
// hints with this set before comparing, so extra flags such as a content type do not fail the
// check.
constexpr Qt::InputMethodHints kSecretHints = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText;

// A window holding the field under test and a second field that can take the focus away.
class FieldWindow {
public:
    // Puts the field and a plain QLineEdit named "other" in one vertical layout. Both are parented
    // to the window, so the raw pointers stay valid for the FieldWindow's lifetime. The field is
    // handed the activity member, which is declared before the window, so it is constructed first
    // and destroyed after the widgets that use it.
    explicit FieldWindow(const QString& label, OutlinedTextField::Options options = {}) {
        auto* layout = new QVBoxLayout(&window);
        field = new OutlinedTextField(label, std::move(options), &window, &activity);
        other = new QLineEdit(&window);
        other->setObjectName(QStringLiteral("other"));
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(480, 200);
    }
    // Shows the window, activates it and waits for activation. Tests that depend on focus or
    // clicks assert on this result before going on.
    bool showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    // Lets tests emit becameActive and resignedActive themselves instead of changing the real
    // application state.
    ApplicationActivity activity;
    QWidget window;
    OutlinedTextField* field = nullptr;
    QLineEdit* other = nullptr;
};

// A field with no options gets a single-line entry, no multi-line entry and no reveal button, and
// its caption and accessible name both come from the label.
TEST(OutlinedTextField, APlainFieldHasOneAlwaysUsableEntryAndNoEye) {
    FieldWindow w(QStringLiteral("Username"));
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;
    EXPECT_EQ(field.revealButton(), nullptr);
    ASSERT_NE(field.lineEntry(), nullptr);
    EXPECT_EQ(field.multiLineEntry(), nullptr);
    EXPECT_EQ(field.lineEntry()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(field.lineEntry()->isEnabled());
    EXPECT_TRUE(field.lineEntry()->isVisible());
    EXPECT_EQ(field.lineEntry()->accessibleName(), QStringLiteral("Username"));
    EXPECT_EQ(field.captionLabel()->text(), QStringLiteral("Username"));
    // Autocorrection is off unless the field asks for natural text.
    EXPECT_TRUE(field.lineEntry()->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    // On a field that is not a secret, toggleReveal must neither report a reveal nor change the
    // echo mode.
    field.toggleReveal();
    EXPECT_FALSE(field.isRevealed());
    EXPECT_EQ(field.lineEntry()->echoMode(), QLineEdit::Normal);
}

TEST(OutlinedTextField, NaturalTextAndContentTypeReachTheEntry) {
    // withNaturalText turns prediction back on, and the content type is passed through to the
    // entry's hints alongside it.
    FieldWindow w(QStringLiteral("E-mail"), Options().withContentType(Qt::ImhEmailCharactersOnly).withNaturalText());
    const Qt::InputMethodHints hints = w.field->lineEntry()->inputMethodHints();
    EXPECT_TRUE(hints.testFlag(Qt::ImhEmailCharactersOnly));
    EXPECT_FALSE(hints.testFlag(Qt::ImhNoPredictiveText));
}

TEST(OutlinedTextField, PlaceholderIsShownVerbatimOrNotAtAll) {
    FieldWindow with(QStringLiteral("Server"), Options().withPlaceholder(QStringLiteral("https://vault.example")));
    EXPECT_EQ(with.field->lineEntry()->placeholderText(), QStringLiteral("https://vault.example"));
    FieldWindow without(QStringLiteral("Server"));
    EXPECT_TRUE(without.field->lineEntry()->placeholderText().isEmpty());
    // A line limit makes the field multi-line, so here the placeholder must reach the
    // QPlainTextEdit rather than a line entry.
    FieldWindow notes(QStringLiteral("Notes"),
                      Options().withPlaceholder(QStringLiteral("Anything")).withLineLimit(3, 12));
    EXPECT_EQ(notes.field->multiLineEntry()->placeholderText(), QStringLiteral("Anything"));
}

TEST(OutlinedTextField, ASecretIsMaskedAndTheEyeRevealsItKeepingTheText) {
    FieldWindow w(QStringLiteral("Password"), Options().secret());
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;
    // The spy is attached before setText, so a count of zero proves that a programmatic value
    // emits no textEdited.
    QSignalSpy edits(&field, &OutlinedTextField::textEdited);
    field.setText(QStringLiteral("hunter2"));
    EXPECT_EQ(edits.count(), 0);  // the caller's own value is not an edit
    ASSERT_NE(field.revealButton(), nullptr);
    EXPECT_EQ(field.lineEntry()->echoMode(), QLineEdit::Password);
    // The button's accessible name is "Reveal " followed by the label, and it changes to "Hide "
    // plus the label while revealed.
    EXPECT_EQ(field.revealButton()->accessibleName(), QStringLiteral("Reveal Password"));
    EXPECT_EQ(field.lineEntry()->inputMethodHints() & kSecretHints, kSecretHints);

    // Clicking the eye button, rather than calling toggleReveal, also checks the button's own
    // wiring.
    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    EXPECT_TRUE(field.isRevealed());
    EXPECT_EQ(field.lineEntry()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field.text(), QStringLiteral("hunter2"));
    EXPECT_EQ(field.revealButton()->accessibleName(), QStringLiteral("Hide Password"));
    // Revealed, it is still a secret to the input method.
    EXPECT_EQ(field.lineEntry()->inputMethodHints() & kSecretHints, kSecretHints);

    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    EXPECT_FALSE(field.isRevealed());
    EXPECT_EQ(field.lineEntry()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.revealButton()->accessibleName(), QStringLiteral("Reveal Password"));
}

// A revealed secret exports nothing (the entry is masked while Qt's handlers run), yet still
// selects and edits by the words the user sees: masked, Qt finds no words and undo empties it.
TEST(OutlinedTextField, ARevealedSecretSelectsAndEditsByItsWords) {
    FieldWindow w(QStringLiteral("Password"), Options().secret());
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;
    const QString value = QStringLiteral("correct horse battery staple");
    field.setText(value);
    field.toggleReveal();
    QLineEdit* entry = field.lineEntry();
    entry->setFocus();

    // "correct " takes positions 0 to 7, so 10 falls inside "horse" (8 to 12). The centre of the
    // caret rectangle gives a point for the double-click that is sure to lie within that word.
    entry->setCursorPosition(10);  // inside "horse"
    const QPoint inHorse = entry->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    // Clears any selection so that what is selected afterwards comes only from the double-click.
    entry->deselect();
    QTest::mouseDClick(entry, Qt::LeftButton, Qt::NoModifier, inHorse);
    EXPECT_EQ(entry->selectedText(), QStringLiteral("horse"));
    EXPECT_TRUE(field.isRevealed());
    EXPECT_EQ(entry->echoMode(), QLineEdit::Normal);

    entry->home(false);
    // From position 0, Ctrl+Right stops at 8, just past "correct ". Ctrl+Shift+Right then selects
    // "horse " including its trailing space.
    QTest::keyClick(entry, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(entry->cursorPosition(), 8);
    QTest::keyClick(entry, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(entry->selectedText(), QStringLiteral("horse "));

    QSignalSpy edits(&field, &OutlinedTextField::textEdited);
    entry->end(false);
    // Ctrl+Backspace at the end removes "staple" back to the space before it, and Ctrl+Z restores
    // the full value. Each of the two steps counts as one user edit.
    QTest::keyClick(entry, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("correct horse battery "));
    QTest::keyClick(entry, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), value);
    EXPECT_EQ(edits.count(), 2);  // the owner hears both edits
    EXPECT_EQ(entry->echoMode(), QLineEdit::Normal);
}

// Revealed, the entry moves, selects and deletes by the characters it shows, as a plain line
// edit does; masked, Qt lays out one bullet per UTF-16 unit and would split an emoji in two.
TEST(OutlinedTextField, ARevealedSecretEditsByCharacterAsAPlainEntry) {
    using namespace corvanta::testing;
    FieldWindow w(QStringLiteral("Password"), Options().secret());
    ASSERT_TRUE(w.showActive());
    w.field->toggleReveal();
    QLineEdit* entry = w.field->lineEntry();
    // The window's second field serves as the reference plain entry for every case.
    QLineEdit* plain = w.other;
    // Each case starts both entries from the same text and applies the same steps, then one
    // Backspace. After each stage the two must agree in state, and the saved texts must agree in
    // their UTF-16 units.
    for (const EditingCase& c : revealedEditingCases()) {
        SCOPED_TRACE(c.name);
        w.field->setText(c.text);
        plain->setText(c.text);
        applySteps(entry, c.steps);
        applySteps(plain, c.steps);
        EXPECT_EQ(stateOf(entry), stateOf(plain));
        QTest::keyClick(entry, Qt::Key_Backspace);
        QTest::keyClick(plain, Qt::Key_Backspace);
        EXPECT_EQ(stateOf(entry), stateOf(plain));
        EXPECT_EQ(unitsOf(w.field->text()), unitsOf(plain->text()));  // the value the owner saves
        EXPECT_EQ(entry->echoMode(), QLineEdit::Normal);
    }
}

// What an entry's context menu offers of its undo history.
struct UndoEntries {
    bool undo = false;
    bool redo = false;
    // The defaulted comparison lets EXPECT_EQ compare a field's menu with the plain entry's menu
    // in one step.
    bool operator==(const UndoEntries&) const = default;
};

// Lets gtest print an UndoEntries in failure messages as on/off words instead of raw bytes.
void PrintTo(const UndoEntries& entries, std::ostream* os) {
    *os << "Undo " << (entries.undo ? "on" : "off") << ", Redo " << (entries.redo ? "on" : "off");
}

// Right-clicks the entry, reads its menu's Undo and Redo, chooses the entry that reads `choose`
// (none when empty) and closes the menu.
UndoEntries openMenu(QLineEdit* entry, const QString& choose = {}) {
    using corvanta::testing::menuEntry;
    // A point just inside the left edge at half height is sent to the entry as a mouse
    // context-menu event, so no real right-click is needed.
    const QPoint inside(4, entry->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, entry->mapToGlobal(inside));
    QApplication::sendEvent(entry, &click);
    QMenu* menu = corvanta::testing::openedPopupMenu();
    // When no popup is found the failure is recorded and an all-false result is returned, so the
    // caller's comparison still runs.
    if (menu == nullptr) {
        ADD_FAILURE() << "no menu opened";
        return {};
    }
    // The actions are looked up by QLineEdit's own translated texts, so the lookup matches the
    // menu Qt builds for the current locale.
    QAction* undo = menuEntry(menu, QCoreApplication::translate("QLineEdit", "&Undo"));
    QAction* redo = menuEntry(menu, QCoreApplication::translate("QLineEdit", "&Redo"));
    EXPECT_NE(undo, nullptr);
    EXPECT_NE(redo, nullptr);
    // A missing action reads as disabled rather than being dereferenced.
    const UndoEntries offered{undo != nullptr && undo->isEnabled(), redo != nullptr && redo->isEnabled()};
    if (!choose.isEmpty()) {
        QAction* chosen = menuEntry(menu, choose);
        EXPECT_NE(chosen, nullptr) << choose.toStdString();
        if (chosen != nullptr) chosen->trigger();
    }
    // The menu is closed whether or not an action was chosen, so no popup is left open for the
    // next step.
    menu->close();
    return offered;
}

// Shown in the clear, a field whose copies are concealed offers Undo and Redo from its context
// menu as a plain line edit does after the same edits, and they undo and redo the same way.
TEST(OutlinedTextField, AFieldInTheClearOffersUndoAndRedoAsAPlainEntry) {
    // The two configurations that show their text in the clear: a field whose copies are
    // concealed, and a secret that the test reveals first.
    struct Field {
        const char* name;
        Options options;
        bool reveal;
    };
    const Field fields[] = {
        {"the authenticator secret", Options().withConcealedCopies(), false},
        {"a revealed password", Options().secret(), true},
    };
    const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
    const QString redo = QCoreApplication::translate("QLineEdit", "&Redo");
    struct Step {
        const char* name;
        std::function<void(QLineEdit*)> keys;  // none: the step is the menu's choice
        QString choose;
    };
    // Steps run in order on the same two entries, so each menu check sees the history left by the
    // steps before it. The last step only reads the menu after the Delete has been undone.
    const Step steps[] = {
        {"typing", [](QLineEdit* e) { QTest::keyClicks(e, QStringLiteral("abc")); }, {}},
        {"Backspace", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, {}},
        {"the menu's Undo of the Backspace", {}, undo},
        {"the menu's Redo", {}, redo},
        {"Delete at the start",
         [](QLineEdit* e) {
             e->home(false);
             QTest::keyClick(e, Qt::Key_Delete);
         },
         {}},
        {"the menu's Undo of the Delete", {}, undo},
        {"the menu after that undo", {}, {}},
    };
    for (const Field& f : fields) {
        FieldWindow w(QStringLiteral("Secret"), f.options);
        ASSERT_TRUE(w.showActive());
        // Only the password needs revealing. The concealed-copies field is checked for Normal echo
        // after every step, which shows it is never masked.
        if (f.reveal) w.field->toggleReveal();
        QLineEdit* entry = w.field->lineEntry();
        QLineEdit* plain = w.other;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(f.name) + ", " + step.name);
            if (step.keys) {
                step.keys(entry);
                step.keys(plain);
            }
            // Each step opens both menus, compares what they offer and triggers the chosen action
            // in each, so the two undo histories stay in step.
            EXPECT_EQ(openMenu(entry, step.choose), openMenu(plain, step.choose));
            EXPECT_EQ(w.field->text(), plain->text());
            EXPECT_EQ(entry->echoMode(), QLineEdit::Normal);
        }
    }
}

TEST(OutlinedTextField, TheEyeKeepsTheFocusWhereItWas) {
    FieldWindow w(QStringLiteral("Password"), Options().secret());
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;

    // Focus on the entry: typing, revealing and typing again edit one text, focus stays.
    field.lineEntry()->setFocus();
    ASSERT_TRUE(field.lineEntry()->hasFocus());
    QTest::keyClicks(field.lineEntry(), QStringLiteral("abc"));
    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    // Lets any queued focus change caused by the click settle before focus is checked.
    QApplication::processEvents();
    EXPECT_TRUE(field.lineEntry()->hasFocus());
    // Typing after the reveal appends to the same text, giving "abcdef", so revealing kept both
    // the content and the caret.
    QTest::keyClicks(field.lineEntry(), QStringLiteral("def"));
    EXPECT_EQ(field.text(), QStringLiteral("abcdef"));
    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    EXPECT_TRUE(field.lineEntry()->hasFocus());

    // Focus elsewhere: the eye only swaps the masking.
    w.other->setFocus();
    ASSERT_TRUE(w.other->hasFocus());
    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(field.isRevealed());
    EXPECT_TRUE(w.other->hasFocus());
    EXPECT_FALSE(field.lineEntry()->hasFocus());
}

TEST(OutlinedTextField, RevealedTextIsMaskedWhenTheApplicationResignsOrTheFieldHides) {
    FieldWindow w(QStringLiteral("Security code"), Options().secret());
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;
    field.toggleReveal();
    ASSERT_TRUE(field.isRevealed());
    // Becoming active leaves a revealed value revealed. Only resigning masks it, and the button's
    // name goes back to "Reveal".
    emit w.activity.becameActive();
    EXPECT_TRUE(field.isRevealed());
    emit w.activity.resignedActive();
    EXPECT_FALSE(field.isRevealed());
    EXPECT_EQ(field.lineEntry()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.revealButton()->accessibleName(), QStringLiteral("Reveal Security code"));

    field.toggleReveal();
    ASSERT_TRUE(field.isRevealed());
    // Hiding the field masks it, and showing it again does not bring the reveal back.
    field.hide();
    EXPECT_FALSE(field.isRevealed());
    field.show();
    EXPECT_FALSE(field.isRevealed());
}

TEST(OutlinedTextField, FocusLightsTheCaptionAndTheOutline) {
    FieldWindow w(QStringLiteral("Name"));
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;
    // The palette's Highlight colour is the accent the outline must take once the field has focus.
    const QColor accent = field.palette().color(QPalette::Highlight);
    w.other->setFocus();
    EXPECT_FALSE(field.isHighlighted());
    EXPECT_NE(field.outlineColor(), accent);
    EXPECT_NE(field.captionColor(), accent);
    EXPECT_NE(field.outlineColor(), field.captionColor());  // tertiary and secondary differ

    // A click rather than setFocus, so the highlight follows focus gained the way a user gains it.
    QTest::mouseClick(field.lineEntry(), Qt::LeftButton);
    EXPECT_TRUE(field.isHighlighted());
    EXPECT_EQ(field.outlineColor(), accent);
    // The caption is small text: the accent's hue that reads on the field's ground.
    const QColor accentText = corvanta::AccentText::color(field.palette(), field.backgroundRole());
    EXPECT_EQ(field.captionColor(), accentText);
    EXPECT_EQ(field.captionLabel()->palette().color(QPalette::WindowText), accentText);

    // The painted outline really takes the accent colour: sample the stroke at the left edge.
    const QImage image = field.grab().toImage();
    const QColor painted = image.pixelColor(1, image.height() / 2);
    EXPECT_EQ(painted.hue(), accent.hue());

    // Once focus leaves, the caption's palette must no longer use the accent.
    w.other->setFocus();
    EXPECT_FALSE(field.isHighlighted());
    EXPECT_NE(field.captionLabel()->palette().color(QPalette::WindowText), accent);
}

TEST(OutlinedTextField, ALineLimitGivesAGrowingMultiLineEntry) {
    // A limit of three to twelve lines: the entry starts at three, grows with its content and
    // stops growing at twelve.
    FieldWindow w(QStringLiteral("Notes"), Options().withNaturalText().withLineLimit(3, 12));
    ASSERT_TRUE(w.showActive());
    OutlinedTextField& field = *w.field;
    ASSERT_TRUE(field.isMultiLine());
    EXPECT_EQ(field.lineEntry(), nullptr);
    EXPECT_EQ(field.multiLineEntry()->accessibleName(), QStringLiteral("Notes"));
    EXPECT_EQ(field.visibleLines(), 3);
    // The three-line height is recorded so that growth, and the later return to this height, can
    // be measured.
    const int threeLines = field.multiLineEntry()->height();

    // Six lines of text fall inside the 3 to 12 range, so six lines are shown.
    field.setText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    EXPECT_EQ(field.visibleLines(), 6);
    EXPECT_GT(field.multiLineEntry()->height(), threeLines);

    QString many;
    // Forty lines exceed the limit: twelve are shown, and the whole text is still kept.
    for (int i = 0; i < 40; ++i) many += QStringLiteral("line %1\n").arg(i);
    field.setText(many);
    EXPECT_EQ(field.visibleLines(), 12);
    EXPECT_EQ(field.text(), many);

    // Clearing the text shrinks the entry back to exactly the three-line height.
    field.setText(QString());
    EXPECT_EQ(field.visibleLines(), 3);
    EXPECT_EQ(field.multiLineEntry()->height(), threeLines);

    QSignalSpy edits(&field, &OutlinedTextField::textEdited);
    field.multiLineEntry()->setFocus();
    QTest::keyClicks(field.multiLineEntry(), QStringLiteral("hi"));
    // Two keystrokes emit two textEdited signals, and the last one carries the whole text "hi".
    ASSERT_EQ(edits.count(), 2);
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("hi"));
}

TEST(OutlinedTextField, ASecretNeverTakesALineLimit) {
    // secret() overrides withLineLimit: the field stays single-line and masked.
    FieldWindow w(QStringLiteral("Value"), Options().secret().withLineLimit(3, 12));
    EXPECT_FALSE(w.field->isMultiLine());
    ASSERT_NE(w.field->lineEntry(), nullptr);
    EXPECT_EQ(w.field->lineEntry()->echoMode(), QLineEdit::Password);
}

TEST(OutlinedTextField, AMegabytePasteIsKeptWhole) {
    for (const bool multiLine : {false, true}) {
        OutlinedTextField::Options options;
        // Setting lineLimit on the options struct directly, instead of through withLineLimit,
        // selects the multi-line entry.
        if (multiLine) options.lineLimit = {{3, 12}};
        FieldWindow w(QStringLiteral("Name"), options);
        ASSERT_TRUE(w.showActive());
        // 1 << 20 is 1,048,576 characters. They are pasted with Ctrl+V into whichever entry the
        // field has.
        const QString big(1 << 20, QLatin1Char('x'));
        QApplication::clipboard()->setText(big);
        w.field->entry()->setFocus();
        QSignalSpy edits(w.field, &OutlinedTextField::textEdited);
        QTest::keyClick(w.field->entry(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(w.field->text().size(), big.size()) << multiLine;
        ASSERT_GE(edits.count(), 1);
        // The last textEdited must carry the whole pasted text, not a shortened one.
        EXPECT_EQ(edits.last().at(0).toString().size(), big.size());
        // The same size arriving from a stored item rather than the clipboard.
        const QString stored(1 << 20, QLatin1Char('y'));
        w.field->setText(stored);
        // Lets any deferred handling run before the stored text is compared.
        QApplication::processEvents();
        EXPECT_EQ(w.field->text(), stored);
    }
}

}  // namespace
