#pragma once
// The detail column of the vault browser: one decrypted item, read-only, as a grouped form.
// A title bar holds the item's name, the favourite star and the "Edit" button; below it the
// kind's sections, the notes, the custom fields and the folder (DetailLayout decides which).
// Every copy made anywhere in the form is reported through the one onCopy.
//
// Showing another item builds fresh rows, so nothing of the previous item stays revealed or
// open in large type; a new version of the same item keeps the reveal state of its masked
// rows.

#include "corvanta/display/AttachmentRow.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DetailLayout.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/SelectableLabel.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvanta {

class ItemDetailView final : public QWidget {
    Q_OBJECT

public:
    /// `onEdit` empty: no "Edit" button.
    ItemDetailView(DisplayServices& services, CopyAction onCopy, std::function<void()> onEdit = {},
                   QWidget* parent = nullptr);

    /// Shows `item` (or a new version of the shown one); the shown item unchanged leaves the
    /// form alone.
    void setItem(const davivived::VaultItem& item);
    /// How the "Attachments" section saves a file; without it an item's files are not listed.
    /// Takes effect at the next item shown.
    void setAttachmentSaving(AttachmentSaving saving) { attachmentSaving_ = std::move(saving); }
    /// The identity of the item shown, if any.
    const std::optional<std::string>& itemId() const { return itemId_; }

    SelectableLabel* titleLabel() const { return title_; }
    /// The favourite mark; hidden for other items.
    QLabel* favoriteMark() const { return star_; }
    /// The "Edit" button; nullptr without onEdit.
    QPushButton* editButton() const { return edit_; }
    /// The section widgets in order (each a FormSection).
    QList<QWidget*> sectionWidgets() const { return sections_; }
    /// The row widgets of a section, in order.
    static QList<QWidget*> rowWidgets(QWidget* section);

private:
    QWidget* makeRow(const DetailRow& row, QWidget* parent);

    DisplayServices& services_;
    CopyAction onCopy_;
    std::function<void()> onEdit_;
    std::optional<std::string> itemId_;
    std::optional<davivived::VaultItem> shown_;
    SelectableLabel* title_ = nullptr;
    QLabel* star_ = nullptr;
    QLabel* archived_ = nullptr;
    QPushButton* edit_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QList<QWidget*> sections_;
    AttachmentSaving attachmentSaving_;
};

}  // namespace corvanta
