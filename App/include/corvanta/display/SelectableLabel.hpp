#pragma once
// A label whose text the user can select and copy by hand. Qt lays a selectable label out
// through a whole text document, which made a detail form slow to show; this one behaves as
// a plain label until the pointer first comes over it and only then becomes selectable, which
// the user cannot tell apart.
//
// A long value (a token, an address, a note without spaces) must never widen its row past the
// window: with wrapping anywhere on, lines break between words where they can and inside a
// word where they must, and the label lays the text out and handles selection itself, since a
// Qt label only breaks between words.

#include <QLabel>

class QTextLayout;

namespace corvanta {

class SelectableLabel final : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool selectable READ isSelectable WRITE setSelectable)

public:
    explicit SelectableLabel(QWidget* parent = nullptr);

    /// Whether the text may be selected (now, or as soon as the pointer comes over it).
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);

    /// Lines break anywhere a word does not fit; the label grows in height instead of width.
    bool wrapsAnywhere() const { return wrapAnywhere_; }
    void setWrapAnywhere(bool wrap);
    /// The text selected by hand while wrapping anywhere, else QLabel's selection.
    QString selectedText() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    /// Lays the text out in lines of `width` pixels; returns the height taken.
    qreal layOut(QTextLayout& layout, int width) const;
    int positionAt(const QPoint& point) const;
    void copySelection() const;

    bool selectable_ = true;
    bool wrapAnywhere_ = false;
    int anchor_ = 0;
    int cursor_ = 0;
};

}  // namespace corvanta
