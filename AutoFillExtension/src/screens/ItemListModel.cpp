/*
 * Serves each item as a row carrying the name, a user-name caption, the id and an accessible text
 * that joins name and caption. The delegate reads the caption role back, both to paint a second,
 * smaller line and to size the row for one line or two. setItems resets the whole model, so views
 * drop their selection and query every row again.
 */
#include "screens/ItemListModel.hpp"

#include "corvanta/text/SecondaryText.hpp"

#include <QApplication>
#include <QPainter>

#include <utility>

namespace autofill {

namespace {

// The gap between the title and caption lines, and the inset of the text from the row's edges, in
// pixels.
constexpr int kLineSpacing = 2;
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 7;

QFont captionFont(const QFont& base) {
    QFont font = base;
    // Captions are 85% of the row font: 8.5 points under a 10-point title.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

}  // namespace

void ItemListModel::setItems(std::vector<davivived::VaultItem> items) {
    // A full reset rather than row inserts: the new vector replaces the old in one step, and views
    // must not keep indexes into the old one.
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QString ItemListModel::subtitle(const davivived::VaultItem& item) {
    const auto* login = item.login();
    // No login part or no user name gives an empty caption, which the delegate treats as a
    // one-line row.
    if (login == nullptr || !login->username) return {};
    return QString::fromStdString(*login->username);
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    // A row outside the vector answers an empty variant instead of indexing past the end.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= items_.size()) return {};
    const auto& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(item.name);
        case Qt::AccessibleTextRole: {
            const QString sub = subtitle(item);
            // A screen reader hears the name alone, or the name, a comma and the user name: "Bank"
            // with user name "u1" reads "Bank, u1".
            return sub.isEmpty() ? QString::fromStdString(item.name) : QString::fromStdString(item.name) + ", " + sub;
        }
        case kSubtitleRole:
            return subtitle(item);
        case kIdRole:
            return QString::fromStdString(item.id);
        default:
            return {};
    }
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString title = opt.text;
    // The style draws only the background, selection and focus; the text is cleared here so it is
    // not drawn a second time under the custom lines.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
    // The text area is the row less 12 px on each side and 7 px at the top and bottom.
    const QRect area = opt.rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QString subtitle = index.data(ItemListModel::kSubtitleRole).toString();

    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics titleMetrics(opt.font);
    QRect titleRect(area.left(), area.top(), area.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, area.width()));
    if (!subtitle.isEmpty()) {
        const QFont caption = captionFont(opt.font);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        // Off the highlight, the secondary colour that reads on the list's base; a field's
        // placeholder colour is too faint for text that must be read.
        painter->setPen(selected ? opt.palette.color(group, QPalette::HighlightedText)
                                 : corvanta::SecondaryText::color(opt.palette, corvanta::SecondaryText::Ground::base));
        // The caption starts 2 px below the last pixel row of the title box.
        const QRect subRect(area.left(), titleRect.bottom() + 1 + kLineSpacing, area.width(), captionMetrics.height());
        painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(subtitle, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics titleMetrics(option.font);
    int height = titleMetrics.height();
    if (!index.data(ItemListModel::kSubtitleRole).toString().isEmpty()) {
        height += kLineSpacing + QFontMetrics(captionFont(option.font)).height();
    }
    // Title line, plus 2 px and a caption line when there is a user name, plus 14 px of padding:
    // 16 + 2 + 13 + 14 = 45, or 30 without a caption.
    return {option.rect.width(), height + 2 * kVerticalPadding};
}

}  // namespace autofill
