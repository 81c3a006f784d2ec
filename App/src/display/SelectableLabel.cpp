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
// Up to this length a wrapping label's preferred height is that of its lines at its preferred
// width; a longer text estimates it from its length rather than laying itself out at a width
// it is seldom given.
constexpr qsizetype kMeasuredHintLength = 4096;

// The first line whose bottom is below `y` (the line count when there is none).
int firstLineBelow(const QTextLayout& layout, qreal y) {
    int low = 0;
    int high = layout.lineCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        const QTextLine line = layout.lineAt(middle);
        if (y < line.y() + line.height()) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

}  // namespace

SelectableLabel::SelectableLabel(QWidget* parent) : QLabel(parent), wrapped_(std::make_unique<WrappedText>()) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

SelectableLabel::~SelectableLabel() = default;

std::function<QLabel*(QWidget*)> SelectableLabel::secretMaker(ConcealedCopy copy) {
    // Without a clipboard to take them, copies go nowhere; the label still shows a secret.
    if (!copy) copy = [](const QString&) {};
    return [copy = std::move(copy)](QWidget* parent) -> QLabel* {
        auto* label = new SelectableLabel(parent);
        label->setConcealedCopy(copy);
        label->setWrapAnywhere(true);
        label->setOwnMenu(true);
        return label;
    };
}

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
    if (text().size() <= kMeasuredHintLength) return {width, heightForWidth(width)};
    const qsizetype characters = text().size();
    const qsizetype perLine = std::max<qsizetype>(1, widest / std::max(1, fontMetrics().averageCharWidth()));
    const qsizetype lines = (characters / perLine) + text().count(QLatin1Char('\n')) + 1;
    const int height = static_cast<int>(std::min<qsizetype>(lines * fontMetrics().lineSpacing(), QWIDGETSIZE_MAX));
    return {width, height + margins.top() + margins.bottom() + (2 * margin())};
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
    // Only the lines in the exposed area: a long text shows a few of its lines at a time.
    const QRect exposed = event->rect();
    const int selectionStart = std::min(anchor_, cursor_);
    const int selectionEnd = std::max(anchor_, cursor_);
    for (int index = firstLineBelow(layout, exposed.top() - origin.y()); index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        if (origin.y() + line.y() > exposed.bottom()) break;
        const int from = std::max(selectionStart, line.textStart());
        const int to = std::min(selectionEnd, line.textStart() + line.textLength());
        // A line selected from end to end is drawn once, in the highlight's colours.
        if (from > line.textStart() || to < line.textStart() + line.textLength()) {
            painter.setPen(palette().color(foregroundRole()));
            line.draw(&painter, origin);
        }
        if (from >= to) continue;
        // The selected part over it, drawn again in the highlight's colours within its box.
        const qreal left = line.cursorToX(from);
        const qreal right = line.cursorToX(to);
        const QRectF box(origin.x() + std::min(left, right), origin.y() + line.y(), std::abs(right - left),
                         line.height());
        painter.fillRect(box, palette().brush(QPalette::Highlight));
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.setPen(palette().color(QPalette::HighlightedText));
        line.draw(&painter, origin);
        painter.restore();
    }
}

int SelectableLabel::positionAt(const QPoint& point) const {
    const QRect area = textArea();
    const QPointF at = point - textOrigin(area);
    const QTextLayout& layout = laidOut().at(area.width());
    if (at.y() < 0 || layout.lineCount() == 0) return 0;
    const int index = firstLineBelow(layout, at.y());
    if (index == layout.lineCount()) return static_cast<int>(text().size());
    return layout.lineAt(index).xToCursor(at.x());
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
    const QPoint at = event->position().toPoint();
    if (continuesDoubleClick(at)) {
        sinceDoubleClick_.invalidate();
        tripleClicked_ = true;
        selectAll();
        return;
    }
    anchor_ = cursor_ = positionAt(at);
    update();
}

bool SelectableLabel::continuesDoubleClick(const QPoint& point) const {
    return sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
           (point - doubleClickedAt_).manhattanLength() < QApplication::startDragDistance();
}

void SelectableLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_ || !(event->buttons() & Qt::LeftButton)) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    if (tripleClicked_) return;
    const int position = positionAt(event->position().toPoint());
    if (position == cursor_) return;
    // Only the lines between the old end of the selection and the new one change.
    const QRect area = textArea();
    const QPointF origin = textOrigin(area);
    const QTextLayout& layout = laidOut().at(area.width());
    const QTextLine first = layout.lineForTextPosition(std::min(cursor_, position));
    const QTextLine last = layout.lineForTextPosition(std::max(cursor_, position));
    cursor_ = position;
    if (!first.isValid() || !last.isValid()) {
        update();
        return;
    }
    const qreal top = origin.y() + first.y();
    const qreal bottom = origin.y() + last.y() + last.height();
    update(QRect(0, static_cast<int>(std::floor(top)), width(), static_cast<int>(std::ceil(bottom - top)) + 1));
}

void SelectableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    tripleClicked_ = false;
    exportSelection();
}

void SelectableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectsItself() || !selectable_) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    selectAll();
    // A third click soon after, where this one was, keeps it all selected.
    doubleClickedAt_ = event->position().toPoint();
    sinceDoubleClick_.start();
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
    const bool nothingSelected = anchor_ == cursor_;
    // Nothing selected in a secret of a row: the row's own menu (copy all of it, large type) serves.
    if (isConcealed() && nothingSelected && !ownMenu_) {
        event->ignore();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // With nothing selected, the label's own menu copies what it shows when chosen.
    const bool whole = nothingSelected && ownMenu_;
    QAction* copy = menu->addAction(tr("Copy"), this, [this, whole] { whole ? copyText(text()) : copySelection(); });
    copy->setEnabled(whole ? !text().isEmpty() : !nothingSelected);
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
    copyText(selectedText());
}

void SelectableLabel::copyText(QString value) const {
    if (value.isEmpty()) return;
    if (isConcealed()) {
        concealedCopy_(value);
    } else {
        QApplication::clipboard()->setMimeData(mimeData(value));
    }
    wipe(value);
}

}  // namespace corvanta
