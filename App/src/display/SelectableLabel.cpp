#include "corvanta/display/SelectableLabel.hpp"

#include "WrappedText.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvanta {

namespace {

// A wrapping label asks for about this many characters of width; the layout may give less.
constexpr int kHintCharacters = 60;

}  // namespace

SelectableLabel::SelectableLabel(QWidget* parent) : QLabel(parent), wrapped_(std::make_unique<WrappedText>()) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

SelectableLabel::~SelectableLabel() = default;

void SelectableLabel::setText(const QString& value) {
    anchor_ = cursor_ = 0;
    // The layout shares the old text: it goes before the caller may overwrite that text.
    wrapped_->clear();
    QLabel::setText(value);
    update();
}

void SelectableLabel::clear() {
    anchor_ = cursor_ = 0;
    wrapped_->clear();
    QLabel::clear();
    update();
}

void SelectableLabel::setConcealedCopy(ConcealedCopy copy) {
    concealedCopy_ = std::move(copy);
    anchor_ = cursor_ = 0;
    updateInteraction();
    update();
}

void SelectableLabel::setSelectable(bool selectable) {
    selectable_ = selectable;
    // Turning selection off takes effect at once; turning it on waits for the pointer.
    if (!selectable_) {
        setTextInteractionFlags(Qt::NoTextInteraction);
        anchor_ = cursor_ = 0;
        update();
    }
    updateInteraction();
}

void SelectableLabel::setWrapAnywhere(bool wrap) {
    if (wrap == wrapAnywhere_) return;
    wrapAnywhere_ = wrap;
    anchor_ = cursor_ = 0;
    updateInteraction();
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void SelectableLabel::updateInteraction() {
    if (selectsItself()) {
        // Qt's own selection would lay the text out by words, and copy a secret unmarked.
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(selectable_ ? Qt::ClickFocus : Qt::NoFocus);
    } else if (textInteractionFlags() == Qt::NoTextInteraction) {
        setFocusPolicy(Qt::NoFocus);
    }
}

WrappedText& SelectableLabel::laidOut() const {
    if (wrapped_->use(text(), font(), wrapAnywhere_)) anchor_ = cursor_ = 0;
    return *wrapped_;
}

QString SelectableLabel::selectedText() const {
    if (!selectsItself()) return QLabel::selectedText();
    laidOut();
    const int from = std::min(anchor_, cursor_);
    return text().mid(from, std::abs(cursor_ - anchor_));
}

void SelectableLabel::enterEvent(QEnterEvent* event) {
    if (selectable_ && !selectsItself() && textInteractionFlags() == Qt::NoTextInteraction) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    if (selectable_ && selectsItself()) setCursor(Qt::IBeamCursor);
    QLabel::enterEvent(event);
}

bool SelectableLabel::hasHeightForWidth() const {
    return wrapAnywhere_ || QLabel::hasHeightForWidth();
}

int SelectableLabel::heightForWidth(int width) const {
    if (!wrapAnywhere_) return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - (2 * margin());
    const qreal height = laidOut().heightAt(inner);
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom() + (2 * margin());
}

QSize SelectableLabel::sizeHint() const {
    if (!wrapAnywhere_) return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int widest = laidOut().naturalWidth(fontMetrics().averageCharWidth() * kHintCharacters);
    const int width = widest + margins.left() + margins.right() + (2 * margin()) + 1;
    return {width, heightForWidth(width)};
}

QSize SelectableLabel::minimumSizeHint() const {
    if (!wrapAnywhere_) return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 2 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QRect SelectableLabel::textArea() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QPointF SelectableLabel::textOrigin(const QRect& area) const {
    // Lines that wrap start at the top; a single line sits where QLabel would put it.
    if (wrapAnywhere_) return area.topLeft();
    const qreal height = laidOut().heightAt(area.width());
    if (alignment() & Qt::AlignBottom) return {qreal(area.left()), area.bottom() + 1 - height};
    if (alignment() & Qt::AlignVCenter) return {qreal(area.left()), area.top() + ((area.height() - height) / 2)};
    return area.topLeft();
}

void SelectableLabel::paintEvent(QPaintEvent* event) {
    if (!selectsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = textArea();
    const QPointF origin = textOrigin(area);
    const QTextLayout& layout = laidOut().at(area.width());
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
    // Only the lines in the exposed area: a long text shows a few of its lines at a time.
    layout.draw(&painter, origin, selections, QRectF(event->rect()));
}

int SelectableLabel::positionAt(const QPoint& point) const {
    const QRect area = textArea();
    const QPointF at = point - textOrigin(area);
    const QTextLayout& layout = laidOut().at(area.width());
    if (at.y() < 0 || layout.lineCount() == 0) return 0;
    // The first line whose bottom is below the point.
    int low = 0;
    int high = layout.lineCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        const QTextLine line = layout.lineAt(middle);
        if (at.y() < line.y() + line.height()) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (low == layout.lineCount()) return static_cast<int>(text().size());
    return layout.lineAt(low).xToCursor(at.x());
}

void SelectableLabel::selectAll() {
    laidOut();  // the selection is of the text held from now on
    anchor_ = 0;
    cursor_ = static_cast<int>(text().size());
    update();
    exportSelection();
}

void SelectableLabel::mousePressEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_ || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    anchor_ = cursor_ = positionAt(event->position().toPoint());
    update();
}

void SelectableLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_ || !(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    const int position = positionAt(event->position().toPoint());
    if (position == cursor_) return;
    cursor_ = position;
    update();
}

void SelectableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    exportSelection();
}

void SelectableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    selectAll();
}

void SelectableLabel::keyPressEvent(QKeyEvent* event) {
    if (selectsItself() && selectable_) {
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            return;
        }
        if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
            return;
        }
    }
    QLabel::keyPressEvent(event);
}

void SelectableLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectsItself() || !selectable_) {
        QLabel::contextMenuEvent(event);
        return;
    }
    laidOut();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(tr("Copy"), this, [this] { copySelection(); });
    copy->setEnabled(anchor_ != cursor_);
    menu->addAction(tr("Select All"), this, [this] { selectAll(); });
    menu->popup(event->globalPos());
}

void SelectableLabel::exportSelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    if (anchor_ == cursor_ || !clipboard->supportsSelection()) return;
    QString selected = selectedText();
    clipboard->setMimeData(mimeData(selected), QClipboard::Selection);
    wipe(selected);
}

QMimeData* SelectableLabel::mimeData(const QString& text) const {
    auto* content = new QMimeData;  // the clipboard takes it
    content->setText(text);
    // Clipboard tools that honour the mark keep no copy of a secret.
    if (isConcealed()) content->setData(QString::fromLatin1(platform::QtClipboard::secretHintType), "secret");
    return content;
}

void SelectableLabel::copySelection() const {
    QString selected = selectedText();
    if (selected.isEmpty()) return;
    if (isConcealed()) {
        concealedCopy_(selected);
    } else {
        QApplication::clipboard()->setMimeData(mimeData(selected));
    }
    wipe(selected);
}

}  // namespace corvanta
