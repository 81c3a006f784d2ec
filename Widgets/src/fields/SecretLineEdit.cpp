#include "corvanta/fields/SecretLineEdit.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QTextLayout>

#include <algorithm>

namespace corvanta {

namespace {

// The entry of Qt's standard menu that reads `text` (Qt's own, as translated), the shortcut
// after the tab aside; null when there is none.
QAction* standardEntry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == text) return action;
    }
    return nullptr;
}

}  // namespace

// Password echo for the span of one handler of Qt's that may export the selection. Leaving
// it, the entry shows what it should show then: a handler may have concealed the field
// meanwhile (the screen went away), and nested spans find the echo already masked.
class SecretLineEdit::Masked {
public:
    explicit Masked(SecretLineEdit& entry) : entry_(entry), active_(entry.echoMode() != QLineEdit::Password) {
        if (active_) entry_.applyEcho(QLineEdit::Password);
    }
    ~Masked() {
        if (active_) entry_.applyEcho(entry_.revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    }
    Masked(const Masked&) = delete;
    Masked& operator=(const Masked&) = delete;

private:
    SecretLineEdit& entry_;
    bool active_;
};

SecretLineEdit::SecretLineEdit(QWidget* parent) : QLineEdit(parent) {
    // A drag would hand the text to the drop target's program.
    setDragEnabled(false);
    applyEcho(QLineEdit::Password);
}

SecretLineEdit::~SecretLineEdit() = default;

void SecretLineEdit::setRevealed(bool revealed) {
    revealed_ = revealed;
    applyEcho(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
}

void SecretLineEdit::applyEcho(QLineEdit::EchoMode mode) {
    if (echoMode() == mode) return;
    // QLineEdit rewrites the input method hints with every echo mode; the entry's own stay,
    // revealed or masked, so its owner sets them once.
    const Qt::InputMethodHints hints = inputMethodHints();
    setEchoMode(mode);
    setInputMethodHints(hints);
}

void SecretLineEdit::keyPressEvent(QKeyEvent* event) {
    if (revealed_ && copy_ && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
        copySelection(event->matches(QKeySequence::Cut));
        event->accept();
        return;
    }
    if (revealed_ && editInTheClear(event)) {
        event->accept();
        return;
    }
    // Every key Qt knows ends with a copy of the selection to PRIMARY.
    Masked masked(*this);
    QLineEdit::keyPressEvent(event);
}

bool SecretLineEdit::editInTheClear(QKeyEvent* event) {
    // In password echo Qt lays out one bullet per UTF-16 unit, so it steps and deletes into the
    // middle of an emoji or between a letter and its accent; it moves over the whole text for a
    // word, and undo empties the field. The public calls below do what Qt does for clear text,
    // by the characters shown, and export nothing.
    const bool leftToRight = textDirection() == Qt::LeftToRight;
    const auto wordForward = [&](bool mark) { leftToRight ? cursorWordForward(mark) : cursorWordBackward(mark); };
    const auto wordBackward = [&](bool mark) { leftToRight ? cursorWordBackward(mark) : cursorWordForward(mark); };
    // Right and Left step to the next and previous character on screen.
    const int right = cursorMoveStyle() == Qt::VisualMoveStyle || leftToRight ? 1 : -1;
    const bool charMove =
        event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::MoveToPreviousChar);
    if (charMove && hasSelectedText()) {
        // Whether Left and Right close a selection at its edge or step from the cursor is the
        // platform's key scheme, known only to Qt: its own handler runs, in the clear. Either
        // way nothing is selected afterwards, so its closing copy to PRIMARY copies nothing.
        QLineEdit::keyPressEvent(event);
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        cursorForward(false, right);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        cursorForward(false, -right);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        cursorForward(true, right);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        cursorForward(true, -right);
    } else if (event->matches(QKeySequence::Delete)) {
        if (!isReadOnly()) del();
    } else if (event->matches(QKeySequence::Undo)) {
        if (!isReadOnly()) undo();
    } else if (event->matches(QKeySequence::Redo)) {
        if (!isReadOnly()) redo();
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        wordForward(false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        wordBackward(false);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        wordForward(true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        wordBackward(true);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (isReadOnly()) return true;
        if (!hasSelectedText()) cursorWordForward(true);
        if (hasSelectedText()) del();
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (isReadOnly()) return true;
        if (!hasSelectedText()) cursorWordBackward(true);
        if (hasSelectedText()) del();
    } else {
        return false;
    }
    return true;
}

Qt::LayoutDirection SecretLineEdit::textDirection() const {
    // Qt moves a line edit's cursor in the direction of its text, whatever the widget's own.
    const QString value = text();
    if (value.isEmpty()) return layoutDirection();
    return value.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void SecretLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    // Qt copies the selection to PRIMARY here; the release uses no position.
    Masked masked(*this);
    QLineEdit::mouseReleaseEvent(event);
}

void SecretLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!revealed_ || event->button() != Qt::LeftButton) {
        Masked masked(*this);
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    // The word is found in the clear text; Qt's own handler (masked, which arms its triple
    // click) would find it among the bullets.
    const int position = cursorPositionAt(event->position().toPoint());
    {
        Masked masked(*this);
        QLineEdit::mouseDoubleClickEvent(event);
    }
    selectWordAt(position);
}

void SecretLineEdit::selectWordAt(int position) {
    const QString value = text();
    if (value.isEmpty()) return;
    // As Qt selects a word: from the word boundary at or before the position to the next one,
    // without the spaces after the word.
    QTextLayout layout(value, font());
    const int next = std::min(position + 1, static_cast<int>(value.size()));
    const int start = layout.previousCursorPosition(next, QTextLayout::SkipWords);
    int end = layout.nextCursorPosition(start, QTextLayout::SkipWords);
    while (end > position && end > start && value.at(end - 1).isSpace()) --end;
    setSelection(start, end - start);
}

void SecretLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = nullptr;
    {
        // Built in password echo, Qt's menu offers Copy and Cut disabled, for as long as it is open.
        Masked masked(*this);
        menu = createStandardContextMenu();
    }
    if (menu == nullptr) return;
    if (revealed_) followUndoHistory(menu);
    if (revealed_ && copy_) offerCopy(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SecretLineEdit::followUndoHistory(QMenu* menu) {
    // Built in password echo, Qt's menu offers Undo only to empty the field after typing, and
    // never Redo. Shown in the clear, the entry undoes and redoes as a plain one (its keys do
    // already), and Qt's own entries, triggered in the clear, do the same.
    if (QAction* undo = standardEntry(menu, QLineEdit::tr("&Undo"))) undo->setEnabled(isUndoAvailable());
    if (QAction* redo = standardEntry(menu, QLineEdit::tr("&Redo"))) redo->setEnabled(isRedoAvailable());
}

void SecretLineEdit::offerCopy(QMenu* menu) {
    // Qt's own Copy and Cut entries now go to the copy handler.
    for (const bool cut : {false, true}) {
        QAction* action = standardEntry(menu, cut ? QLineEdit::tr("Cu&t") : QLineEdit::tr("&Copy"));
        if (action == nullptr) continue;
        QObject::disconnect(action, nullptr, this, nullptr);
        action->setEnabled(hasSelectedText() && (!cut || !isReadOnly()));
        connect(action, &QAction::triggered, this, [this, cut] { copySelection(cut); });
    }
}

void SecretLineEdit::copySelection(bool cut) {
    // Checked again: a menu stays open while the field may be concealed.
    if (!revealed_ || !copy_ || !hasSelectedText()) return;
    copy_(selectedText());
    if (cut && !isReadOnly()) del();
}

}  // namespace corvanta
