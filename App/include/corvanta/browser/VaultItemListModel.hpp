#pragma once
// The rows of the vault browser's item list: positions into the session's items, in the
// filter's order. Nothing is copied out of the items; a row's texts are read when it is drawn,
// so a list of 50,000 items costs only its positions and the rows on screen.

#include "davivived/model/VaultItem.hpp"

#include <QAbstractListModel>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class VaultItemListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    /// The vault's items as they are now (the session's items while unlocked).
    using ItemsSource = std::function<const std::vector<davivived::VaultItem>&()>;

    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,  // a text, or invalid for one line only
        SymbolRole,    // the kind's Icons::Symbol, as an int
        FavoriteRole,
        SharedRole,  // whether the item is an organisation's (the row's "shared" symbol)
    };
    /// The accessible name of the "shared" symbol.
    static QString sharedName() { return QStringLiteral("Shared"); }

    explicit VaultItemListModel(ItemsSource items, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    /// Shows these positions of the items, in this order.
    void setPositions(std::vector<std::size_t> positions);
    /// The item of a row; nullptr past the end or when the items changed under the rows.
    const davivived::VaultItem* itemAt(int row) const;
    /// The row of an item, or -1.
    int rowOf(const std::string& itemId) const;

private:
    ItemsSource items_;
    std::vector<std::size_t> positions_;
};

}  // namespace corvanta
