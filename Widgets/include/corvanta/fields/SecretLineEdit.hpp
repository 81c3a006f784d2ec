#pragma once
// The entry of a secret field. Masked, it is a QLineEdit in password echo. Revealed, it shows
// its text in the clear, yet never hands it to an X selection or the clipboard by itself: Qt
// copies a line edit's selection to PRIMARY when a mouse button or a key is released and to
// CLIPBOARD on Copy and Cut, and refuses to in any echo mode but Normal, so while revealed the
// entry goes back to password echo for exactly those handlers (and while its context menu is
// built, which then offers no Copy or Cut of Qt's; its Undo and Redo then follow the entry's
// own history). Clearing a selection afterwards would be too late: by then the desktop's
// clipboard tools have the text.
//
// What the entry does in password echo is what Qt does for a masked field, where Qt lays out
// one bullet per UTF-16 unit; the edits whose meaning depends on seeing the text (character
// and word moves and selections, Delete, word deletes, undo and redo) run in the clear, by the
// characters shown, through calls that export nothing.
//
// Copy and Cut of a revealed selection go to the copy handler, when one is given (the item
// editor's concealed clipboard); without one (a master password) nothing is ever copied.

#include <QLineEdit>

#include <functional>
#include <utility>

class QMenu;

namespace corvanta {

class SecretLineEdit final : public QLineEdit {
    Q_OBJECT

public:
    /// Takes the selected text of a revealed entry that the user copies or cuts.
    using CopyHandler = std::function<void(const QString& text)>;

    /// Starts masked, without a copy handler.
    explicit SecretLineEdit(QWidget* parent = nullptr);
    ~SecretLineEdit() override;

    /// Shows the text in the clear (Normal echo) or masked (Password echo); the input method
    /// hints set on the entry stay as they were.
    void setRevealed(bool revealed);

    /// Where Copy and Cut of a revealed selection go; none = they copy nothing.
    void setCopyHandler(CopyHandler handler) { copy_ = std::move(handler); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Masked;

    void applyEcho(QLineEdit::EchoMode mode);
    bool editInTheClear(QKeyEvent* event);
    Qt::LayoutDirection textDirection() const;
    void selectWordAt(int position);
    void followUndoHistory(QMenu* menu);
    void offerCopy(QMenu* menu);
    void copySelection(bool cut);

    bool revealed_ = false;
    CopyHandler copy_;
};

}  // namespace corvanta
