#pragma once
// The main window's content while the vault is unlocked: three columns side by side.
// - The sidebar: "All Items", "Favorites", "Codes" and one entry per kind, with the lock
//   button (Ctrl+Shift+L) above it.
// - The content column: the search field and, under the title, either the filtered, searched
//   and sorted item list with the "New item", "Sort" and "Refresh" buttons, or, for "Codes",
//   the one-time codes list with "Refresh" only. The search text is shared by both lists.
// - The detail column: the selected item (looked up among all items, so a search that hides
//   its row leaves it shown) or a placeholder.
// Items are created and edited in a window-modal editor sheet. The browser reads the items
// only through the session and writes nothing but the "vaultSort" setting; copies made in the
// detail column are recorded as uses of the item.
//
// The list is computed again whenever what it is made from changes (the search text, the
// sidebar, the sort order, the session's items, and the usage dates under "Recently used"),
// and the selection, kept as an item id, is put back on its row each time. Everything runs on
// the main thread.

#include "corvanta/browser/VaultBrowserModel.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/editor/EditorSession.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace davivived {
struct VaultItem;
}
namespace vaultstore {
class AppSession;
class SettingsStore;
}  // namespace vaultstore

namespace corvanta {

class CodesListView;
class ItemDetailView;
class VaultItemListModel;

class VaultBrowserView final : public QWidget {
    Q_OBJECT

public:
    // The columns' widths: minimum and ideal; none has a maximum. The detail column keeps a
    // minimum of its own, so that an item's title never wraps a letter or two a line; the
    // window's minimum width grows with it.
    static constexpr int kSidebarMinimumWidth = 170;
    static constexpr int kSidebarIdealWidth = 190;
    static constexpr int kItemListMinimumWidth = 240;
    static constexpr int kItemListIdealWidth = 300;
    static constexpr int kCodesListMinimumWidth = 260;
    static constexpr int kCodesListIdealWidth = 320;
    static constexpr int kDetailMinimumWidth = 280;

    VaultBrowserView(vaultstore::AppSession& session, vaultstore::SettingsStore& settings, DisplayServices& services,
                     QWidget* parent = nullptr);
    ~VaultBrowserView() override;

    /// The browser's state: search text, selection, sidebar entry, refresh, editor, sort.
    const VaultBrowserModel& state() const { return state_; }
    vaultstore::VaultFilter filter() const { return state_.filter(); }
    QString title() const { return state_.title(); }

    /// The refresh buttons' and Ctrl+R's action: one refresh at a time; the result is left to
    /// the session (its error text), the selection stays.
    void startRefresh();
    /// What the sidebar, the list and the menus do when chosen.
    void selectSidebar(const VaultBrowserModel::SidebarFilter& filter);
    void selectItem(const std::optional<std::string>& itemId);
    void openEditor(const VaultBrowserModel::Editing& editing);

    QSplitter* splitter() const { return splitter_; }
    QListWidget* sidebar() const { return sidebar_; }
    /// The lines for the organisations and shared items that could not be opened, under the
    /// list; hidden when there are none.
    QLabel* sharingNotices() const { return notices_; }
    QAction* lockAction() const { return lockAction_; }
    QToolButton* lockButton() const { return lockButton_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* newItemButton() const { return newItem_; }
    QMenu* newItemMenu() const { return newItemMenu_; }
    QToolButton* sortButton() const { return sort_; }
    QMenu* sortMenu() const { return sortMenu_; }
    QAction* refreshAction() const { return refreshAction_; }
    /// Ctrl+F: the cursor to the search field, its text selected.
    QAction* findAction() const { return findAction_; }
    QToolButton* refreshButton() const { return refresh_; }
    /// The small progress indicator shown in the refresh button's place while refreshing.
    QProgressBar* refreshProgress() const { return refreshProgress_; }
    QListView* itemList() const { return list_; }
    VaultItemListModel& itemModel() const { return *itemModel_; }
    /// The codes list while "Codes" is chosen, else nullptr.
    CodesListView* codesList() const;
    /// The placeholder over the empty item list, and its parts.
    QWidget* listPlaceholder() const { return listPlaceholder_; }
    QLabel* listPlaceholderTitle() const { return listPlaceholderTitle_; }
    QLabel* listPlaceholderSymbol() const { return listPlaceholderSymbol_; }
    QLabel* listPlaceholderDescription() const { return listPlaceholderDescription_; }
    ItemDetailView* detailView() const { return detail_; }
    /// The context menu of the row of `itemId` ("Archive" or "Unarchive"); nullptr when the
    /// vault holds no such item. The caller owns it.
    QMenu* makeItemMenu(const std::string& itemId, QWidget* parent);
    QWidget* detailPlaceholder() const { return detailPlaceholder_; }
    /// The open editor sheet, or nullptr.
    QDialog* editorSheet() const { return editor_.data(); }

signals:
    /// A refresh started here ended (whatever its result).
    void refreshFinished();

private:
    QWidget* buildSidebar();
    QWidget* buildContent();
    QWidget* buildDetail();
    void setQuery(const QString& query);
    void setSortRaw(const QString& raw);
    void updateList();
    void restoreListSelection();
    void followListSelection();
    /// The vault's item with that id (all items, not the filtered list), or nullptr.
    const davivived::VaultItem* findItem(const std::string& itemId) const;
    void updateDetail(bool itemsChanged);
    void updateContentMode();
    void updateSortChecks();
    void setRefreshing(bool refreshing);
    /// The sidebar's symbols and heading in the colours of the palette in use.
    void tintSidebar();
    /// The sidebar's rows afresh from the session's organisations.
    void fillSidebar();
    /// The organisations changed: the sidebar, the notices, the list and the detail again.
    void sharingChanged();
    void updateNotices();
    /// Shows the sidebar's "Archive" only while the vault holds an archived item.
    void updateArchiveEntry();
    /// Archives the item or takes it out of the archive; it then leaves the list it was in.
    /// A refusal is the session's to show.
    void setArchived(const std::string& itemId, bool archived);

    vaultstore::AppSession& session_;
    vaultstore::SettingsStore& settings_;
    DisplayServices& services_;
    AppSessionEditorAdapter editorSession_;
    VaultBrowserModel state_;
    bool restoringSelection_ = false;

    QSplitter* splitter_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    std::vector<VaultBrowserModel::SidebarEntry> sidebarEntries_;
    QLabel* notices_ = nullptr;
    QColor sidebarTint_;
    QColor sidebarSecondary_;
    QAction* lockAction_ = nullptr;
    QToolButton* lockButton_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* newItem_ = nullptr;
    QMenu* newItemMenu_ = nullptr;
    QToolButton* sort_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    QActionGroup* sortGroup_ = nullptr;
    QAction* refreshAction_ = nullptr;
    QAction* findAction_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QProgressBar* refreshProgress_ = nullptr;
    QStackedWidget* contentStack_ = nullptr;
    QWidget* listPage_ = nullptr;
    QListView* list_ = nullptr;
    VaultItemListModel* itemModel_ = nullptr;
    QWidget* listPlaceholder_ = nullptr;
    QLabel* listPlaceholderTitle_ = nullptr;
    QLabel* listPlaceholderSymbol_ = nullptr;
    QLabel* listPlaceholderDescription_ = nullptr;
    QPointer<CodesListView> codes_;
    QStackedWidget* detailStack_ = nullptr;
    ItemDetailView* detail_ = nullptr;
    QWidget* detailPlaceholder_ = nullptr;
    QPointer<QDialog> editor_;
    std::string editorId_;
};

}  // namespace corvanta
