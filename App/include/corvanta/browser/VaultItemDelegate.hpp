#pragma once
// Draws one row of the vault browser's item list: the kind's symbol in a 22-point frame, the
// name over its second line (when there is one), and a yellow star for a favourite. Every row
// has the height of a two-line row, so the list lays out 50,000 rows without measuring them.

#include "corvanta/icons/Icons.hpp"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace corvanta {

class VaultItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kSpacing = 12;
    static constexpr int kSymbolFrameWidth = 22;
    static constexpr int kSymbolSize = 17;
    static constexpr int kStarSize = 12;
    /// The "shared" symbol after a shared item's name.
    static constexpr int kSharedSize = 12;
    static constexpr int kVerticalPadding = 2;
    static constexpr int kLineSpacing = 2;
    static constexpr int kSideMargin = 8;

    explicit VaultItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QPixmap& symbol(Icons::Symbol symbol, int size, const QColor& tint, qreal ratio) const;

    QFont nameFont_;
    QFont captionFont_;
    int nameHeight_ = 0;
    int captionHeight_ = 0;
    /// Tinted symbols, drawn once per symbol, colour and size rather than on every row.
    mutable QHash<QString, QPixmap> symbols_;
};

}  // namespace corvanta
