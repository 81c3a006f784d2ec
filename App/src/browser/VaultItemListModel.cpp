/*
 * Presents a chosen subset of vault items as a flat Qt list. positions_ holds, for each row, an
 * index into the vector that the items_ callable returns, and setPositions replaces that mapping
 * inside a model reset. The items are fetched again on every lookup, so itemAt and rowOf check
 * each stored position against the current vector's size. data answers the display, accessibility
 * and custom roles from the item behind a row.
 */
#include "corvanta/browser/VaultItemListModel.hpp"

#include "corvanta/browser/VaultBrowserModel.hpp"
#include "corvanta/display/DisplayText.hpp"

#include <utility>

namespace corvanta {

VaultItemListModel::VaultItemListModel(ItemsSource items, QObject* parent)
    : QAbstractListModel(parent), items_(std::move(items)) {}

int VaultItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

const davivived::VaultItem* VaultItemListModel::itemAt(int row) const {
    // Rows outside positions_ give null, and data then returns an empty QVariant.
    if (row < 0 || static_cast<std::size_t>(row) >= positions_.size()) return nullptr;
    const auto& items = items_();
    const std::size_t position = positions_[static_cast<std::size_t>(row)];
    // A stored position that is past the end of the current vector reads as no item until
    // setPositions runs again.
    return position < items.size() ? &items[position] : nullptr;
}

int VaultItemListModel::rowOf(const std::string& itemId) const {
    const auto& items = items_();
    for (std::size_t row = 0; row < positions_.size(); ++row) {
        // The first row whose item has this id wins; -1 when none has it.
        if (positions_[row] < items.size() && items[positions_[row]].id == itemId) return static_cast<int>(row);
    }
    return -1;
}

QVariant VaultItemListModel::data(const QModelIndex& index, int role) const {
    const davivived::VaultItem* item = itemAt(index.row());
    if (item == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
            return qText(item->name);
        case Qt::AccessibleTextRole: {
            // Read out as the row shows it: name, second line, favourite.
            QString spoken = qText(item->name);
            if (item->isShared()) spoken += QStringLiteral(", ") + sharedName();
            // The second line is spoken only when VaultBrowserModel gives one, in the same order
            // the row draws it.
            if (const auto subtitle = VaultBrowserModel::subtitle(*item)) spoken += QStringLiteral(", ") + *subtitle;
            if (item->favorite) spoken += QStringLiteral(", Favorite");
            return spoken;
        }
        case IdRole:
            return qText(item->id);
        case SubtitleRole:
            if (auto subtitle = VaultBrowserModel::subtitle(*item)) return *subtitle;
            return {};
        case SymbolRole:
            return static_cast<int>(VaultBrowserModel::kindSymbol(item->kind()));
        case FavoriteRole:
            return item->favorite;
        case SharedRole:
            return item->isShared();
        default:
            return {};
    }
}

void VaultItemListModel::setPositions(std::vector<std::size_t> positions) {
    beginResetModel();
    positions_ = std::move(positions);
    endResetModel();
}

}  // namespace corvanta
