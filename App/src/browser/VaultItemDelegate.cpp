#include "corvanta/browser/VaultItemDelegate.hpp"

#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/DisplayStyle.hpp"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace corvanta {

VaultItemDelegate::VaultItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      nameFont_(DisplayStyle::font(DisplayStyle::TextStyle::body)),
      captionFont_(DisplayStyle::font(DisplayStyle::TextStyle::caption)),
      nameHeight_(QFontMetrics(nameFont_).height()),
      captionHeight_(QFontMetrics(captionFont_).height()) {}

QSize VaultItemDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex&) const {
    // No width of its own: the list makes every row as wide as its viewport, so a row never
    // runs under the vertical scroll bar nor makes the list scroll sideways.
    return {0, (2 * kVerticalPadding) + nameHeight_ + kLineSpacing + captionHeight_ + 8};
}

const QPixmap& VaultItemDelegate::symbol(Icons::Symbol symbol, int size, const QColor& tint, qreal ratio) const {
    const QString key =
        QStringLiteral("%1/%2/%3/%4").arg(static_cast<int>(symbol)).arg(size).arg(tint.rgba()).arg(ratio);
    auto found = symbols_.find(key);
    if (found == symbols_.end()) found = symbols_.insert(key, Icons::pixmap(symbol, QSize(size, size), tint, ratio));
    return *found;
}

void VaultItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    DisplayStyle::paintRowBackground(painter, background);

    painter->save();
    const QRect row = option.rect.adjusted(kSideMargin, kVerticalPadding, -kSideMargin, -kVerticalPadding);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On the highlight the second line is as strong as the first: faded, it would not read.
    // Off it, the second line and the kind's symbol are drawn on the list's base.
    const QColor secondary = selected ? text : DisplayStyle::secondary(option.palette, DisplayStyle::Ground::base);
    const qreal ratio = painter->device()->devicePixelRatioF();

    // The kind's symbol, centred in its frame.
    const auto kind = static_cast<Icons::Symbol>(index.data(VaultItemListModel::SymbolRole).toInt());
    const QRect frame(row.left(), row.top(), kSymbolFrameWidth, row.height());
    painter->drawPixmap(
        QRect(frame.center().x() - (kSymbolSize / 2), frame.center().y() - (kSymbolSize / 2), kSymbolSize, kSymbolSize),
        symbol(kind, kSymbolSize, secondary, ratio));

    // The star at the trailing edge, only for a favourite.
    int right = row.right();
    if (index.data(VaultItemListModel::FavoriteRole).toBool()) {
        const QRect star(row.right() - kStarSize, row.center().y() - (kStarSize / 2), kStarSize, kStarSize);
        painter->drawPixmap(star, symbol(Icons::Symbol::starFill, kStarSize, DisplayStyle::yellow(), ratio));
        right = star.left() - kSpacing;
    }

    // The name, and below it the second line when there is one; centred as a block.
    const int left = frame.right() + 1 + kSpacing;
    const int width = right - left;
    const QVariant subtitle = index.data(VaultItemListModel::SubtitleRole);
    const int height = subtitle.isValid() ? nameHeight_ + kLineSpacing + captionHeight_ : nameHeight_;
    int y = row.top() + ((row.height() - height) / 2);
    painter->setFont(nameFont_);
    painter->setPen(text);
    // A shared item's symbol follows its name; a long name gives way to it.
    const bool shared = index.data(VaultItemListModel::SharedRole).toBool();
    const int sharedRoom = shared ? kSpacing / 2 + kSharedSize : 0;
    const QString name = QFontMetrics(nameFont_).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                            std::max(0, width - sharedRoom));
    painter->drawText(QRect(left, y, width, nameHeight_), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (shared) {
        const int x = left + QFontMetrics(nameFont_).horizontalAdvance(name) + (kSpacing / 2);
        painter->drawPixmap(QRect(x, y + ((nameHeight_ - kSharedSize) / 2), kSharedSize, kSharedSize),
                            symbol(Icons::Symbol::person2, kSharedSize, secondary, ratio));
    }
    if (subtitle.isValid()) {
        y += nameHeight_ + kLineSpacing;
        painter->setFont(captionFont_);
        painter->setPen(secondary);
        painter->drawText(QRect(left, y, width, captionHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(captionFont_).elidedText(subtitle.toString(), Qt::ElideRight, width));
    }
    painter->restore();
}

}  // namespace corvanta
