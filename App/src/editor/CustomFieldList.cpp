#include "CustomFieldList.hpp"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace corvanta {

namespace {

// Before any row of a kind was measured.
constexpr int kFallbackHeight = 100;

std::size_t kindIndex(CustomFieldList::Kind kind) {
    return static_cast<std::size_t>(kind);
}

// The widgets of a newly made row that take the focus with Tab, in the order they were made:
// they follow the row in the focus chain until the row is linked elsewhere.
std::vector<QWidget*> focusables(QWidget* row) {
    std::vector<QWidget*> result;
    for (QWidget* widget = row->nextInFocusChain(); widget != row && row->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) result.push_back(widget);
    }
    return result;
}

}  // namespace

CustomFieldList::CustomFieldList(RowFactory factory, QWidget* parent) : QWidget(parent), factory_(std::move(factory)) {
    setObjectName(QStringLiteral("customFieldList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tops_.assign(1, 0);
}

CustomFieldList::~CustomFieldList() = default;

void CustomFieldList::reset(const std::vector<Kind>& kinds) {
    for (Slot& slot : slots_) delete slot.row;
    slots_.clear();
    slots_.reserve(kinds.size());
    for (const Kind kind : kinds) slots_.push_back(Slot{kind, 0, nullptr, nullptr, nullptr});
    if (!slots_.empty()) {
        // Tab from the field above the list and Shift-Tab from the button below it land here.
        build(0);
        build(slots_.size() - 1);
        // One row of each kind present gives the height of the others before they exist.
        bool seen[3] = {false, false, false};
        seen[kindIndex(slots_.front().kind)] = true;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const std::size_t kind = kindIndex(slots_[i].kind);
            if (seen[kind]) continue;
            seen[kind] = true;
            build(i);
        }
    }
    relayout();
    buildVisible();
}

QWidget* CustomFieldList::append(Kind kind) {
    slots_.push_back(Slot{kind, 0, nullptr, nullptr, nullptr});
    QWidget* made = build(slots_.size() - 1);
    relayout();
    return made;
}

void CustomFieldList::remove(const std::set<std::size_t>& positions) {
    // From the back, so the positions still name the slots as they were.
    for (auto position = positions.rbegin(); position != positions.rend(); ++position) {
        if (*position >= slots_.size()) continue;
        QWidget* row = slots_[*position].row;
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(*position));
        if (row != nullptr) {
            // The row's own delete button may be what is running now.
            row->hide();
            row->deleteLater();
        }
    }
    relayout();
    buildVisible();
}

QWidget* CustomFieldList::row(std::size_t index) {
    if (index >= slots_.size()) return nullptr;
    if (slots_[index].row != nullptr) return slots_[index].row;
    QWidget* made = build(index);
    relayout();
    return made;
}

QWidget* CustomFieldList::builtRow(std::size_t index) const {
    return index < slots_.size() ? slots_[index].row : nullptr;
}

std::size_t CustomFieldList::builtCount() const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.row != nullptr; }));
}

std::size_t CustomFieldList::indexOf(const QWidget* row) const {
    if (row == nullptr) return slots_.size();
    const auto found = std::find_if(slots_.begin(), slots_.end(), [row](const Slot& slot) { return slot.row == row; });
    return static_cast<std::size_t>(found - slots_.begin());
}

QSize CustomFieldList::sizeHint() const {
    return {minimumWidth_, tops_.back()};
}

QSize CustomFieldList::minimumSizeHint() const {
    return sizeHint();
}

QWidget* CustomFieldList::build(std::size_t index) {
    Slot& slot = slots_[index];
    if (slot.row != nullptr) return slot.row;
    QWidget* made = factory_(index, this);
    slot.row = made;
    made->ensurePolished();
    slot.height = made->sizeHint().height();
    measured_[kindIndex(slot.kind)] = slot.height;
    minimumWidth_ = std::max(minimumWidth_, made->minimumSizeHint().width());
    linkIntoFocusChain(index);
    // A child made under a list already on screen stays hidden until shown.
    if (isVisible()) made->show();
    return made;
}

void CustomFieldList::linkIntoFocusChain(std::size_t index) {
    Slot& slot = slots_[index];
    const std::vector<QWidget*> own = focusables(slot.row);
    if (own.empty()) return;
    slot.firstFocus = own.front();
    slot.lastFocus = own.back();
    QWidget* previous = nullptr;
    for (std::size_t i = index; i-- > 0;) {
        if (slots_[i].lastFocus != nullptr) {
            previous = slots_[i].lastFocus;
            break;
        }
    }
    if (previous == nullptr) {
        if (focusAnchor_.isNull()) {
            // The last widget before the list that takes the focus with Tab.
            for (QWidget* widget = previousInFocusChain(); widget != nullptr && widget != this;
                 widget = widget->previousInFocusChain()) {
                if ((widget->focusPolicy() & Qt::TabFocus) != 0 && !isAncestorOf(widget)) {
                    focusAnchor_ = widget;
                    break;
                }
            }
        }
        previous = focusAnchor_.data();
    }
    if (previous == nullptr) return;
    // The row moves as one piece with its own widgets in their order: made a compound (its
    // first field stands for it) for the one move, as the chain takes no widget that refuses
    // the focus. Moving the widgets one by one would walk past every widget left at the end
    // of the chain by earlier rows, for each row.
    QWidget* row = slot.row;
    row->setFocusProxy(own.front());
    row->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(previous, row);
    row->setFocusPolicy(Qt::NoFocus);
}

void CustomFieldList::relayout() {
    const std::size_t n = slots_.size();
    tops_.resize(n + 1);
    int top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        tops_[i] = top;
        const int height = slots_[i].row != nullptr ? slots_[i].height : estimatedHeight(slots_[i].kind);
        top += height + (i + 1 < n ? kRowSpacing : 0);
    }
    const bool changed = tops_[n] != top;
    tops_[n] = top;
    for (std::size_t i = 0; i < n; ++i) {
        QWidget* made = slots_[i].row;
        if (made == nullptr) continue;
        const QRect place(0, tops_[i], width(), slots_[i].height);
        // Rows already in place are left alone: after a scroll most of them are.
        if (made->geometry() != place) made->setGeometry(place);
    }
    if (changed || height() != top) updateGeometry();
}

int CustomFieldList::estimatedHeight(Kind kind) const {
    const int measured = measured_[kindIndex(kind)];
    if (measured > 0) return measured;
    for (const int other : measured_) {
        if (other > 0) return other;
    }
    return kFallbackHeight;
}

void CustomFieldList::buildVisible() {
    // Until the list is on screen nothing is in view; it is built into its scroll area later.
    if (building_ || slots_.empty() || !isVisible()) return;
    watchScrollArea();
    QRect view = rect();
    if (!scrollArea_.isNull() && scrollArea_->viewport() != nullptr && scrollArea_->viewport()->isAncestorOf(this)) {
        QWidget* viewport = scrollArea_->viewport();
        view = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
        // Half a screen more on each side, so that scrolling finds its rows ready.
        view.adjust(0, -viewport->height() / 2, 0, viewport->height() / 2);
    }
    if (view.bottom() < 0 || view.top() > tops_.back()) return;
    building_ = true;
    bool madeAny = false;
    const std::size_t n = slots_.size();
    // The first slot that ends below the top of the view.
    std::size_t i = static_cast<std::size_t>(
        std::upper_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(n), view.top()) - tops_.begin());
    if (i > 0) --i;
    for (; i < n && tops_[i] <= view.bottom(); ++i) {
        if (slots_[i].row == nullptr) {
            build(i);
            madeAny = true;
        }
    }
    building_ = false;
    if (madeAny) {
        relayout();
        // A measured height may differ from the estimate and bring more slots into view.
        buildVisible();
    }
}

void CustomFieldList::watchScrollArea() {
    QScrollArea* found = nullptr;
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if ((found = qobject_cast<QScrollArea*>(ancestor)) != nullptr) break;
    }
    if (found == scrollArea_.data()) return;
    if (!scrollArea_.isNull()) {
        scrollArea_->verticalScrollBar()->disconnect(this);
        scrollArea_->viewport()->removeEventFilter(this);
    }
    scrollArea_ = found;
    if (found == nullptr) return;
    connect(found->verticalScrollBar(), &QScrollBar::valueChanged, this, &CustomFieldList::buildVisible);
    found->viewport()->installEventFilter(this);
}

void CustomFieldList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchScrollArea();
    buildVisible();
}

void CustomFieldList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    buildVisible();
}

void CustomFieldList::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    buildVisible();
}

bool CustomFieldList::eventFilter(QObject* watched, QEvent* event) {
    if (!scrollArea_.isNull() && watched == scrollArea_->viewport() && event->type() == QEvent::Resize) buildVisible();
    return QWidget::eventFilter(watched, event);
}

bool CustomFieldList::focusNextPrevChild(bool next) {
    // At the edge of a row, the row the focus moves to is built first, so that it is next in
    // the chain; the scroll area then brings it into view.
    const QWidget* focused = QApplication::focusWidget();
    for (const QWidget* widget = focused; widget != nullptr && widget != this; widget = widget->parentWidget()) {
        if (widget->parentWidget() != this) continue;
        const std::size_t at = indexOf(widget);
        if (at >= slots_.size()) break;
        if (next && focused == slots_[at].lastFocus && at + 1 < slots_.size()) {
            row(at + 1);
        } else if (!next && focused == slots_[at].firstFocus && at > 0) {
            row(at - 1);
        }
        break;
    }
    return QWidget::focusNextPrevChild(next);
}

}  // namespace corvanta
