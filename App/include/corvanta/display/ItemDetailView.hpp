#pragma once
// The detail column of the vault browser: one decrypted item, read-only, as a grouped form.
// A title bar holds the item's name, the favourite star (a toggle once the owner can change
// it, with a "Folder" choice beside it for an item the person may not edit), "Archive" (or
// "Unarchive") for any item, and the "Edit" button (none for such an item); under the title, a shared item's
// organisation and collections; below them the kind's sections, the notes, the custom fields and the folder
// (DetailLayout decides which).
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
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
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
    /// What the title row's star and "Folder" choice do: both send the item's folder and
    /// favourite mark as the person wants them. Without it the star is a mark only.
    struct Organizing {
        std::function<void(std::optional<std::string> folderId, bool favorite)> set;
        /// The folders to choose from, by id and name.
        std::function<std::vector<std::pair<std::string, std::string>>()> folders;
        /// Archives the item (true) or takes it out of the archive (false); without it no
        /// "Archive" button shows.
        std::function<void(bool archived)> archive = {};
    };
    void setOrganizing(Organizing organizing);
    /// The star and the folder choice back to what the shown item holds (after a refusal).
    void showStoredOrganizing() {
        if (shown_) updateTitleRow();
    }
    /// How the detail guards an item that asks for the master password: whether the item was
    /// confirmed, and the prompt that confirms it and then runs `proceed`. Until confirmed, every
    /// concealed row holds no value and asks first; so do "Edit" and each file's "Save…". Without
    /// it (tests of other things) nothing is withheld. Takes effect at the next item shown.
    struct Reprompt {
        std::function<bool(const std::string& itemId)> isConfirmed;
        std::function<void(const std::string& itemId, std::function<void()> proceed)> ask;
    };
    void setReprompt(Reprompt reprompt) { reprompt_ = std::move(reprompt); }
    /// Whether the shown item's concealed values are withheld (not confirmed yet).
    bool withholdsSecrets() const { return withheld_; }
    /// The line under the title (a shared item's organisation and collections); nothing hides it.
    /// Takes effect at the next item shown.
    void setSharingLine(std::optional<QString> line) { sharingLineText_ = std::move(line); }
    /// The identity of the item shown, if any.
    const std::optional<std::string>& itemId() const { return itemId_; }

    SelectableLabel* titleLabel() const { return title_; }
    /// The favourite mark; hidden for other items.
    QLabel* favoriteMark() const { return star_; }
    /// The "Edit" button; nullptr without onEdit, hidden for an item the person may not edit.
    QPushButton* editButton() const { return edit_; }
    /// The star toggle (accessible name "Favorite"); hidden without setOrganizing.
    QToolButton* favoriteButton() const { return favorite_; }
    /// The archive toggle (accessible name "Archive", or "Unarchive" for an archived item, which
    /// shows it checked); hidden without Organizing::archive.
    QToolButton* archiveButton() const { return archive_; }
    /// The "Folder" choice; shown only for an item the person may not edit.
    QComboBox* folderChoice() const { return folder_; }
    /// The organisation and collections line; hidden for a personal item.
    QLabel* sharingLine() const { return sharing_; }
    /// The section widgets in order (each a FormSection).
    QList<QWidget*> sectionWidgets() const { return sections_; }
    /// The row widgets of a section, in order.
    static QList<QWidget*> rowWidgets(QWidget* section);

private:
    QWidget* makeRow(const DetailRow& row, QWidget* parent);
    /// Builds the form for `item` (withheld or not), keeping the reveals of `revealed`.
    void buildForm(const davivived::VaultItem& item, const std::map<QString, bool>& revealed);
    /// Asks for the master password; once confirmed, the form is built with the values and
    /// `act` runs on the row with that key (none when it left).
    void askThenAct(const QString& key, std::function<void(QWidget* row)> act);
    QWidget* rowWithKey(const QString& key) const;
    void updateTitleRow();
    void paintFavorite();
    void paintArchive();

    DisplayServices& services_;
    CopyAction onCopy_;
    std::function<void()> onEdit_;
    std::optional<std::string> itemId_;
    std::optional<davivived::VaultItem> shown_;
    SelectableLabel* title_ = nullptr;
    QLabel* star_ = nullptr;
    QLabel* archived_ = nullptr;
    QPushButton* edit_ = nullptr;
    QToolButton* archive_ = nullptr;
    QToolButton* favorite_ = nullptr;
    QComboBox* folder_ = nullptr;
    QLabel* sharing_ = nullptr;
    std::optional<QString> sharingLineText_;
    Organizing organizing_;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QList<QWidget*> sections_;
    AttachmentSaving attachmentSaving_;
    Reprompt reprompt_;
    bool withheld_ = false;
};

}  // namespace corvanta
