#pragma once
// The editor's custom-field rows, built as they come into view. An item may carry thousands
// of custom fields; building, laying out and later destroying a row of widgets for each one
// made opening such an item take seconds. The list instead keeps one slot per field (its
// kind, its height, its row once built), reserves the whole height at once so the scroll bar
// is right from the start, and builds the rows inside the visible part of the enclosing
// scroll area (and half a screen around it) when the list is laid out and whenever that
// area scrolls or grows. Rows are placed by the list itself, one under the other.
//
// A built row stays until its field is removed, so what the user typed and where the focus
// is never go away when a row scrolls out of view. The keyboard reaches every field: a
// built row takes its place in the focus chain in list order, and Tab (or Shift-Tab) at the
// edge of a row builds the next (or previous) row before the focus moves on.

#include "corvanta/editor/FormSection.hpp"
#include "vaultstore/items/ItemForm.hpp"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

class QAbstractScrollArea;
class QScrollArea;

namespace corvanta {

class CustomFieldList final : public QWidget {
    Q_OBJECT

public:
    using Kind = vaultstore::FormCustomField::Kind;
    /// Makes the row of the field at `index` as a child of `parent`.
    using RowFactory = std::function<QWidget*(std::size_t index, QWidget* parent)>;

    /// The vertical space between two rows, as between the rows of a form section.
    static constexpr int kRowSpacing = 2 * FormSection::kRowInsetVertical;

    CustomFieldList(RowFactory factory, QWidget* parent = nullptr);
    ~CustomFieldList() override;

    /// Replaces every slot by one per kind given, in order, and builds the rows that must
    /// exist from the start (the first and the last, and one of each kind to measure).
    void reset(const std::vector<Kind>& kinds);
    /// Appends a slot and builds its row at once: the user is about to fill it in.
    QWidget* append(Kind kind);
    /// Removes the slots at these positions (as the list was before the call) and their rows.
    void remove(const std::set<std::size_t>& positions);

    std::size_t count() const noexcept { return slots_.size(); }
    /// The row of the field at `index`, built now when it was not yet (as scrolling to it would).
    QWidget* row(std::size_t index);
    /// The row at `index` when it is built, else nullptr.
    QWidget* builtRow(std::size_t index) const;
    /// How many rows are built.
    std::size_t builtCount() const;
    /// The position of a built row, or count() when it is none of them.
    std::size_t indexOf(const QWidget* row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Slot {
        Kind kind;
        /// The built row's own height; unbuilt slots use their kind's measured height.
        int height;
        QWidget* row;
        /// The row's first and last widgets that Tab reaches.
        QWidget* firstFocus;
        QWidget* lastFocus;
    };

    /// Builds the rows within the visible part of the scroll area and half a screen around it.
    void buildVisible();
    QWidget* build(std::size_t index);
    /// Puts a new row into the focus chain after the last focusable widget of the nearest
    /// built row above it (or, for the first one, after the widget before the list).
    void linkIntoFocusChain(std::size_t index);
    /// The rows' heights changed, or rows came or went: place them again.
    void relayout();
    int estimatedHeight(Kind kind) const;
    void watchScrollArea();

    RowFactory factory_;
    std::vector<Slot> slots_;
    /// Top of each slot; tops_[count()] is the height of the whole list.
    std::vector<int> tops_;
    int measured_[3] = {0, 0, 0};
    int minimumWidth_ = 0;
    QPointer<QScrollArea> scrollArea_;
    QPointer<QWidget> focusAnchor_;
    bool building_ = false;
};

}  // namespace corvanta
