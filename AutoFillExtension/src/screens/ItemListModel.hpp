#pragma once
// The rows of a list of logins: one per entry, in the order given, each showing the item's
// name and, for a login with a user name, that name below it. The model holds the items by
// value so that a row hands back the whole item.

#include "davivived/model/VaultItem.hpp"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace autofill {

class ItemListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    /// The caption line (user name) of a row; empty for none.
    static constexpr int kSubtitleRole = Qt::UserRole + 1;
    /// The item's id.
    static constexpr int kIdRole = Qt::UserRole + 2;

    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<davivived::VaultItem> items);
    const std::vector<davivived::VaultItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    /// The user name a row shows under the name: a login's present, non-empty user name.
    static QString subtitle(const davivived::VaultItem& item);

private:
    std::vector<davivived::VaultItem> items_;
};

/// Draws a row: the name in the default font, the caption below it in a smaller, secondary
/// font, 2 points apart.
class ItemRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace autofill
