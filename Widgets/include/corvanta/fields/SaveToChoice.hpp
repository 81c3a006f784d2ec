#pragma once
// The "Save to" choice of a new item, for every place that creates one (the item editor, a
// passkey registration's new login): a menu of "Personal" (left out where an organisation owns
// new items, which a note then says) and each organisation that can take the item; for a chosen
// organisation its writable collections as check boxes, and "Choose at least one collection."
// while none is ticked. It edits a vaultstore::NewItemDestination that its owner keeps (and
// that outlives it), and says so through changed().

#include "vaultstore/items/NewItemDestination.hpp"

#include <QWidget>

class QComboBox;
class QLabel;

namespace corvanta {

class SaveToChoice final : public QWidget {
    Q_OBJECT

public:
    /// `showCaption`: a "Save to" caption before the menu (where no section header says it).
    SaveToChoice(vaultstore::NewItemDestination& destination, bool showCaption, QWidget* parent = nullptr);

    QComboBox* menu() const { return menu_; }
    /// The chosen organisation's collections, as check boxes (object name "collection", the
    /// collection's id in the property "collectionId"); hidden for the personal vault.
    QWidget* collections() const { return collections_; }
    /// "Choose at least one collection.", shown while an organisation has none ticked.
    QLabel* noCollectionText() const { return noCollection_; }
    /// "Your organisation requires new items to be saved to it.", or nullptr.
    QLabel* ownedNote() const { return ownedNote_; }

signals:
    /// The vault or a collection changed.
    void changed();

private:
    void showCollections();

    vaultstore::NewItemDestination& destination_;
    QComboBox* menu_ = nullptr;
    QWidget* collections_ = nullptr;
    QLabel* noCollection_ = nullptr;
    QLabel* ownedNote_ = nullptr;
};

}  // namespace corvanta
