#pragma once
// A label whose text the user can select and copy by hand. Qt lays a selectable label out
// through a whole text document, which made a detail form slow to show; this one behaves as
// a plain label until the pointer first comes over it and only then becomes selectable, which
// the user cannot tell apart.
//
// A long value (a token, an address, a note without spaces) must never widen its row past the
// window: with wrapping anywhere on, lines break between words where they can and inside a
// word where they must, and the label lays the text out and handles selection itself, since a
// Qt label only breaks between words. The layout is kept while the text, the font and the width
// stay the same, and only the lines in view are drawn.
//
// A label showing a secret hands every copy of its selection to the concealed clipboard and
// marks what a selection by hand puts into PRIMARY as a secret; it handles selection itself
// too, since Qt's own copies carry no such mark.
//
// A double click on a label that selects by itself selects the whole text, and so does a triple
// click, as a triple click does in a plain label.
//
// A selection belongs to its text: a new text, set through this class or noticed at the next
// paint, query or event, starts with nothing selected.

#include <QElapsedTimer>
#include <QLabel>
#include <QPoint>

#include <functional>
#include <memory>

class QMimeData;

namespace corvanta {

class WrappedText;

class SelectableLabel final : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool selectable READ isSelectable WRITE setSelectable)

public:
    /// Takes the selected part of a secret to the concealed clipboard.
    using ConcealedCopy = std::function<void(const QString& selected)>;

    explicit SelectableLabel(QWidget* parent = nullptr);
    ~SelectableLabel() override;

    /// Makes labels for a secret shown whole (a generated password): lines break anywhere, a
    /// selection goes into PRIMARY marked as a secret, Ctrl+C and the menu's "Copy" hand it to
    /// `copy`, or to nothing when `copy` is empty, and every right click opens the label's own
    /// menu (no row around it offers one).
    static std::function<QLabel*(QWidget* parent)> secretMaker(ConcealedCopy copy);

    /// The label shows a secret: Ctrl+C and the menu's "Copy" hand the selection to `copy`,
    /// and a selection made by hand goes into PRIMARY marked as a secret. Empty: plain copies.
    void setConcealedCopy(ConcealedCopy copy);
    bool isConcealed() const { return static_cast<bool>(concealedCopy_); }

    /// A right click with nothing selected opens the label's own menu, whose "Copy" then takes
    /// the whole text, rather than leaving the click to a row around it that has a menu.
    void setOwnMenu(bool own) { ownMenu_ = own; }

    /// Whether the text may be selected (now, or as soon as the pointer comes over it).
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);

    /// Lines break anywhere a word does not fit; the label grows in height instead of width.
    bool wrapsAnywhere() const { return wrapAnywhere_; }
    void setWrapAnywhere(bool wrap);
    /// The text selected by hand while the label selects by itself (wrapping anywhere, or
    /// showing a secret), else QLabel's selection.
    QString selectedText() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    /// QLabel's, which are not virtual: a new text drops the selection and the old layout.
    void setText(const QString& text);
    void clear();

protected:
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    /// Whether the label selects by itself rather than through Qt's text control.
    bool selectsItself() const { return wrapAnywhere_ || isConcealed(); }
    void updateInteraction();
    /// The layout kept for the current text and font; a text changed behind the label's back
    /// drops the selection.
    WrappedText& laidOut() const;
    QRect textArea() const;
    QPointF textOrigin(const QRect& area) const;
    int positionAt(const QPoint& point) const;
    void selectAll();
    /// Whether a press at `point` is the third click of a triple click.
    bool continuesDoubleClick(const QPoint& point) const;
    /// Puts the selection into PRIMARY, as X programs do with a selection made by hand.
    void exportSelection() const;
    QMimeData* mimeData(const QString& text) const;
    void copySelection() const;
    void copyText(QString value) const;

    bool selectable_ = true;
    bool wrapAnywhere_ = false;
    ConcealedCopy concealedCopy_;
    bool ownMenu_ = false;
    std::unique_ptr<WrappedText> wrapped_;
    // A selection never outlives its text, even when the text is noticed in a query.
    mutable int anchor_ = 0;
    mutable int cursor_ = 0;
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickedAt_;
    /// The button is still down after a triple click: the whole text stays selected.
    bool tripleClicked_ = false;
};

}  // namespace corvanta
