#include "corvanta/display/SelectableLabel.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// A wrapping label asks for about this many characters of width; the layout may give less.
constexpr int kHintCharacters = 60;

}  // namespace

SelectableLabel::SelectableLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void SelectableLabel::setSelectable(bool selectable) {
    selectable_ = selectable;
    // Turning selection off takes effect at once; turning it on waits for the pointer.
    if (!selectable_) {
        setTextInteractionFlags(Qt::NoTextInteraction);
        anchor_ = cursor_ = 0;
        update();
    }
}

void SelectableLabel::setWrapAnywhere(bool wrap) {
    if (wrap == wrapAnywhere_) return;
    wrapAnywhere_ = wrap;
    anchor_ = cursor_ = 0;
    if (wrap) {
        // The label selects by itself; Qt's own selection would lay the text out by words.
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::ClickFocus);
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QString SelectableLabel::selectedText() const {
    if (!wrapAnywhere_) return QLabel::selectedText();
    const int from = std::min(anchor_, cursor_);
    return text().mid(from, std::abs(cursor_ - anchor_));
}

void SelectableLabel::enterEvent(QEnterEvent* event) {
    if (selectable_ && !wrapAnywhere_ && textInteractionFlags() == Qt::NoTextInteraction) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    if (selectable_ && wrapAnywhere_) setCursor(Qt::IBeamCursor);
    QLabel::enterEvent(event);
}

qreal SelectableLabel::layOut(QTextLayout& layout, int width) const {
    // Line breaks in the value are line separators to the layout (same length, same positions).
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

bool SelectableLabel::hasHeightForWidth() const {
    return wrapAnywhere_ || QLabel::hasHeightForWidth();
}

int SelectableLabel::heightForWidth(int width) const {
    if (!wrapAnywhere_) return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - (2 * margin());
    QTextLayout layout;
    const qreal height = layOut(layout, inner);
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom() + (2 * margin());
}

QSize SelectableLabel::sizeHint() const {
    if (!wrapAnywhere_) return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    }
    const int width = std::min(widest, fontMetrics().averageCharWidth() * kHintCharacters) + margins.left() +
                      margins.right() + (2 * margin()) + 1;
    return {width, heightForWidth(width)};
}

QSize SelectableLabel::minimumSizeHint() const {
    if (!wrapAnywhere_) return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 2 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

void SelectableLabel::paintEvent(QPaintEvent* event) {
    if (!wrapAnywhere_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    layOut(layout, area.width());
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != cursor_) {
        QTextLayout::FormatRange selection;
        selection.start = std::min(anchor_, cursor_);
        selection.length = std::abs(cursor_ - anchor_);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(selection);
    }
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, area.topLeft(), selections);
}

int SelectableLabel::positionAt(const QPoint& point) const {
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    layOut(layout, area.width());
    const QPointF at = point - area.topLeft();
    if (at.y() < 0 || layout.lineCount() == 0) return 0;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        if (at.y() < line.y() + line.height()) return line.xToCursor(at.x());
    }
    return static_cast<int>(text().size());
}

void SelectableLabel::mousePressEvent(QMouseEvent* event) {
    if (!wrapAnywhere_ || !selectable_ || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    anchor_ = cursor_ = positionAt(event->position().toPoint());
    update();
}

void SelectableLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!wrapAnywhere_ || !selectable_ || !(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    cursor_ = positionAt(event->position().toPoint());
    update();
}

void SelectableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!wrapAnywhere_ || !selectable_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    QClipboard* clipboard = QApplication::clipboard();
    if (anchor_ != cursor_ && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void SelectableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!wrapAnywhere_ || !selectable_) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    anchor_ = 0;
    cursor_ = static_cast<int>(text().size());
    update();
}

void SelectableLabel::keyPressEvent(QKeyEvent* event) {
    if (wrapAnywhere_ && selectable_) {
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            return;
        }
        if (event->matches(QKeySequence::SelectAll)) {
            anchor_ = 0;
            cursor_ = static_cast<int>(text().size());
            update();
            return;
        }
    }
    QLabel::keyPressEvent(event);
}

void SelectableLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!wrapAnywhere_ || !selectable_) {
        QLabel::contextMenuEvent(event);
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(tr("Copy"), this, [this] { copySelection(); });
    copy->setEnabled(anchor_ != cursor_);
    menu->addAction(tr("Select All"), this, [this] {
        anchor_ = 0;
        cursor_ = static_cast<int>(text().size());
        update();
    });
    menu->popup(event->globalPos());
}

void SelectableLabel::copySelection() const {
    if (anchor_ != cursor_) QApplication::clipboard()->setText(selectedText());
}

}  // namespace corvanta
