#pragma once
// The rows every item display is built from. A plain row shows a labelled value that may be
// copied; a secret row keeps its value masked (ten bullets) until the user reveals it; a
// boolean row shows a check box; the copy button sits at the trailing edge of the plain and
// secret rows. Every copy goes through the concealed clipboard and then calls the row's
// optional onCopy (the owner records the item's use); the rows record nothing themselves.
// The plain and secret rows open the large-type view as a sheet from their menu.
//
// A row's value is kept in wiped text; a secret row puts it into a widget only while it is
// revealed.

#include "corvanta/display/DisplayServices.hpp"
#include "davivived/core/Bytes.hpp"

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;
class QMenu;

namespace corvanta {

class LargeTypeView;

/// Called after a copy; empty = nobody is told.
using CopyAction = std::function<void()>;

/// Copies `value` through the concealed clipboard with the application's delay, then calls
/// `onCopy` when given: the copy action of every row and button.
void copyToClipboard(DisplayServices& services, std::string_view value, const CopyAction& onCopy);

/// Opens the large-type view as a sheet over `presenter`'s window; it deletes itself when
/// closed.
LargeTypeView* openLargeType(QWidget* presenter, const QString& label, std::string_view value);

/// The borderless copy button ("doc.on.doc"), spoken as "Copy " + label.
class CopyButton final : public QToolButton {
    Q_OBJECT

public:
    CopyButton(DisplayServices& services, const QString& label, std::string_view value, CopyAction onCopy,
               QWidget* parent = nullptr);

    QString label() const { return label_; }

private:
    DisplayServices& services_;
    QString label_;
    davivived::SecureString value_;
    CopyAction onCopy_;
};

/// A labelled value; copyable or not. Its menu: "Copy" (when copyable), "Show in Large Type".
class PlainFieldRow final : public QWidget {
    Q_OBJECT

public:
    PlainFieldRow(DisplayServices& services, const QString& label, std::string_view value, bool copyable,
                  CopyAction onCopy = {}, QWidget* parent = nullptr);
    /// A row that goes away closes its large-type sheet.
    ~PlainFieldRow() override;

    QString label() const { return label_; }
    bool isCopyable() const { return copyButton_ != nullptr; }
    QLabel* valueLabel() const { return value_; }
    CopyButton* copyButton() const { return copyButton_; }

    /// The row's context menu, built as it is shown (the caller owns it).
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void copy();
    void showLargeType();
    /// The open large-type sheet, if any.
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

private:
    DisplayServices& services_;
    QString label_;
    davivived::SecureString text_;
    CopyAction onCopy_;
    QLabel* value_ = nullptr;
    CopyButton* copyButton_ = nullptr;
    QPointer<LargeTypeView> largeType_;
};

/// A masked value with reveal and copy buttons. Its menu: "Copy", "Show in Large Type"; both
/// use the real value and leave the reveal state as it is.
class SecretFieldRow final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool revealed READ isRevealed WRITE setRevealed NOTIFY revealedChanged)

public:
    SecretFieldRow(DisplayServices& services, const QString& label, std::string_view value, CopyAction onCopy = {},
                   QWidget* parent = nullptr);
    ~SecretFieldRow() override;

    QString label() const { return label_; }
    bool isRevealed() const { return revealed_; }
    void setRevealed(bool revealed);
    void toggleReveal() { setRevealed(!revealed_); }

    QLabel* valueLabel() const { return value_; }
    QToolButton* revealButton() const { return reveal_; }
    CopyButton* copyButton() const { return copyButton_; }

    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void copy();
    void showLargeType();
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

signals:
    void revealedChanged(bool revealed);

private:
    void updateValueLine();

    DisplayServices& services_;
    QString label_;
    davivived::SecureString secret_;
    CopyAction onCopy_;
    bool revealed_ = false;
    QLabel* value_ = nullptr;
    QToolButton* reveal_ = nullptr;
    CopyButton* copyButton_ = nullptr;
    QPointer<LargeTypeView> largeType_;
};

/// A yes-or-no value as a check box symbol; no copy, no menu, no large type.
class BooleanFieldRow final : public QWidget {
    Q_OBJECT

public:
    BooleanFieldRow(const QString& label, bool isOn, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    QLabel* checkBox() const { return box_; }

private:
    bool on_;
    QLabel* box_ = nullptr;
};

}  // namespace corvanta
