// The vault browser over the real session, logged in to the loopback vault server with the
// fixture's account: the rows and their order, the sort menu and its stored setting, the
// selection kept across refreshes and searches, the codes column, one refresh at a time,
// copies recorded as uses, the empty states, the editor sheet and the lock shortcut.

#include "QuickAccessFixture.hpp"
#include "WidgetTestMain.hpp"

#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/shell/Appearance.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;
using SidebarFilter = VaultBrowserModel::SidebarFilter;

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Adds a browser to the session, settings, display services and loopback server the base fixture
// provides.
class VaultBrowserTest : public QuickAccessFixture {
protected:
    // TearDown destroys the view first, so it never outlives the session and settings it was built
    // on.
    std::unique_ptr<VaultBrowserView> view_;

    void TearDown() override { view_.reset(); }

    // Each call builds a new view in place of the old one, so a second call shows how a fresh
    // browser reads the stored settings. The window is activated and awaited because the keyboard
    // shortcuts and focus checks need an active window.
    VaultBrowserView& open() {
        view_ = std::make_unique<VaultBrowserView>(*session_, settings_, display_.services);
        view_->resize(1000, 640);
        view_->show();
        view_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        return *view_;
    }

    QStringList names() const {
        QStringList shown;
        const VaultItemListModel& model = view_->itemModel();
        // Rows are read through the model's display role in list order, so the sort and filter are
        // checked as the list presents them.
        for (int row = 0; row < model.rowCount(); ++row) shown << model.index(row).data().toString();
        return shown;
    }

    /// The id of the row the list marks as selected, if any.
    std::optional<std::string> selectedRow() const {
        // The list's own selection is read, not the browser state, so the two can be compared when
        // a search hides the selected row.
        const QModelIndexList selected = view_->itemList()->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return std::nullopt;
        return selected.front().data(VaultItemListModel::IdRole).toString().toStdString();
    }

    // Clicks the centre of the row as a person would, so the view's selection handling runs; a
    // missing id stops the test at once.
    void clickRow(const std::string& itemId) {
        const int row = view_->itemModel().rowOf(itemId);
        ASSERT_GE(row, 0) << itemId;
        const QRect rect = view_->itemList()->visualRect(view_->itemModel().index(row));
        QTest::mouseClick(view_->itemList()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Returns nullptr when no option has that label; callers use the result directly, so a renamed
    // option makes the test fail.
    QAction* sortOption(const QString& label) const {
        for (QAction* action : view_->sortMenu()->actions()) {
            if (action->text() == label) return action;
        }
        return nullptr;
    }

    // Counts the sync requests the server has recorded, which tells how many refreshes actually
    // reached it.
    std::size_t syncRequests() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) count += request.path == "/api/sync" ? 1U : 0U;
        return count;
    }

    void refreshAndWait() {
        // The spy exists before the refresh starts, so a refresh that finishes at once is still
        // seen.
        QSignalSpy finished(view_.get(), &VaultBrowserView::refreshFinished);
        view_->startRefresh();
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    }
};

// The fixture's items in name order A to Z; the first entry is the item without a name, which
// sorts before all others.
const QString kAscending[] = {QString(),
                              QString::fromUtf8("Café ☕ 日本"),
                              QStringLiteral("Empty card"),
                              QStringLiteral("Empty identity"),
                              QStringLiteral("Passkey site"),
                              QStringLiteral("Passport"),
                              QStringLiteral("Visa"),
                              QStringLiteral("Wi-Fi")};

// The stored order "nameAscending" checks "Name (A–Z)"; choosing "Name (Z–A)" stores
// "nameDescending" under the key "vaultSort" and reverses the rows.
TEST_F(VaultBrowserTest, ListsTheItemsInTheStoredOrderAndTheSortMenuStoresTheChoice) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    EXPECT_EQ(view.title(), QStringLiteral("All Items"));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("All Items"));
    EXPECT_EQ(names(), QStringList(std::begin(kAscending), std::end(kAscending)));
    EXPECT_FALSE(view.listPlaceholder()->isVisible());
    // A row is read out as it shows: name, second line, favourite.
    const int visa = view.itemModel().rowOf(kVisaCard);
    // The row's accessible text is its name, its second line and "Favorite", comma separated.
    EXPECT_EQ(view.itemModel().index(visa).data(Qt::AccessibleTextRole).toString(),
              QString::fromUtf8("Visa, \u2022\u2022\u2022\u2022 1234, Favorite"));
    EXPECT_TRUE(sortOption(QString::fromUtf8("Name (A\u2013Z)"))->isChecked());

    QStringList labels;
    // Separators are skipped, so only the four choosable orders are compared.
    for (QAction* action : view.sortMenu()->actions()) {
        if (!action->isSeparator()) labels << action->text();
    }
    EXPECT_EQ(labels, (QStringList{QString::fromUtf8("Name (A\u2013Z)"), QString::fromUtf8("Name (Z\u2013A)"),
                                   QStringLiteral("Recently updated"), QStringLiteral("Recently used")}));

    sortOption(QString::fromUtf8("Name (Z\u2013A)"))->trigger();
    EXPECT_EQ(settings_.value(QStringLiteral("vaultSort")).toString(), QStringLiteral("nameDescending"));
    QStringList descending(std::begin(kAscending), std::end(kAscending));
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(names(), descending);
    EXPECT_TRUE(sortOption(QString::fromUtf8("Name (Z\u2013A)"))->isChecked());
    EXPECT_FALSE(sortOption(QString::fromUtf8("Name (A\u2013Z)"))->isChecked());
    // Choosing the marked option again leaves it marked.
    sortOption(QString::fromUtf8("Name (Z\u2013A)"))->trigger();
    EXPECT_TRUE(sortOption(QString::fromUtf8("Name (Z\u2013A)"))->isChecked());

    // A value that names no order: name A to Z, nothing marked, and the value stays stored.
    settings_.setValue(QStringLiteral("vaultSort"), QStringLiteral("byColour"));
    EXPECT_EQ(names(), QStringList(std::begin(kAscending), std::end(kAscending)));
    for (QAction* action : view.sortMenu()->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    EXPECT_EQ(settings_.value(QStringLiteral("vaultSort")).toString(), QStringLiteral("byColour"));

    // A new browser reads the stored order from its first draw.
    settings_.setValue(QStringLiteral("vaultSort"), QStringLiteral("nameDescending"));
    // open() replaces the view, and the new one draws in the stored order from the start.
    open();
    EXPECT_EQ(names(), descending);
}

// The browser's selected id is kept apart from the list's selected row: a refresh that rebuilds
// the list reselects the row, and a search or kind that hides it keeps the item in the detail
// column.
TEST_F(VaultBrowserTest, TheSelectionSurvivesARefreshAndASearchThatHidesItsRow) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    EXPECT_TRUE(view.detailPlaceholder()->isVisible());

    clickRow(kVisaCard);
    EXPECT_EQ(view.state().selectedItemId, kVisaCard);
    EXPECT_TRUE(view.detailView()->isVisible());
    EXPECT_EQ(view.detailView()->itemId(), kVisaCard);

    // A refresh that brings a new item: the list is made again, the row stays selected.
    addLogin("Aardvark");
    refreshAndWait();
    ASSERT_TRUE(names().contains(QStringLiteral("Aardvark")));
    EXPECT_EQ(selectedRow(), kVisaCard);
    EXPECT_EQ(view.detailView()->itemId(), kVisaCard);

    // A search that hides the row keeps the item in the detail column.
    QTest::keyClicks(view.searchField(), QStringLiteral("pass"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Passkey site"), QStringLiteral("Passport")}));
    // The list marks no row, yet the state keeps the card, so the detail column still shows it.
    EXPECT_EQ(selectedRow(), std::nullopt);
    EXPECT_EQ(view.state().selectedItemId, kVisaCard);
    EXPECT_TRUE(view.detailView()->isVisible());
    EXPECT_EQ(view.detailView()->itemId(), kVisaCard);
    // Cleared again: the row is selected again.
    view.searchField()->clear();
    EXPECT_EQ(selectedRow(), kVisaCard);

    // A kind that hides it does the same; the sidebar keeps the search text and the selection.
    view.sidebar()->setCurrentRow(6);  // Card
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::kind(davivived::ItemKind::card));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Card"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Empty card"), QStringLiteral("Visa")}));
    EXPECT_EQ(selectedRow(), kVisaCard);
}

// ---- Shared items -----------------------------------------------------------------------------

class SharedBrowserTest : public VaultBrowserTest {
protected:
    std::string homeFolder_;

    // Each shared test starts from the shared account with an extra folder named "Home", whose id
    // is kept for the folder check, and is logged in; the view is left for the test to open.
    void SetUp() override {
        serveSharedAccount();
        homeFolder_ = server_.addFolder(encrypted("Home"));
        logIn();
    }

    /// Chooses the sidebar entry whose first line is `title`.
    void choose(const QString& title) {
        QListWidget* sidebar = view_->sidebar();
        for (int row = 0; row < sidebar->count(); ++row) {
            if (sidebar->item(row)->text().section(QLatin1Char('\n'), 0, 0) == title) {
                sidebar->setCurrentRow(row);
                return;
            }
        }
        ADD_FAILURE() << title.toStdString();
    }

    QStringList sidebarTexts() const {
        QStringList texts;
        for (int row = 0; row < view_->sidebar()->count(); ++row) texts << view_->sidebar()->item(row)->text();
        return texts;
    }
};

// With organisations the sidebar adds "Vaults" and "Collections" sections, and the notices below
// the list report each organisation or item that could not be opened, one per line.
TEST_F(SharedBrowserTest, TheSidebarOffersEachVaultAndCollectionAndWhatCouldNotBeOpenedIsSaidUnderTheList) {
    VaultBrowserView& view = open();
    const QStringList expected =
        QStringList{// "Archive" is there, hidden while nothing is archived.
                    "All Items", "Favorites", "Codes", "Archive", "Types",        "Login",
                    "Card",      "Identity",  "Note",  "SSH Key", "Bank Account", "Driver's Licence",
                    "Passport"} +
        QStringList{"Vaults", "Personal", "Acme", "Family", "Collections"} +
        QStringList{"Engineering\nAcme", "Kids\nFamily", "Shared logins\nFamily"};
    EXPECT_EQ(sidebarTexts(), expected);
    EXPECT_FALSE(view.sharingNotices()->isHidden());
    EXPECT_EQ(view.sharingNotices()->text(),
              QStringLiteral("Shared items of Broken could not be opened.\n"
                             "Dormant is suspended; its shared items are not available.\n"
                             "Waiting Club: waiting for an administrator to confirm you.\n"
                             // The fixture's own item of an organisation it does not name.
                             "1 shared item could not be opened.\n"
                             // and its cipher of a kind this client does not know.
                             "1 item is stored in a form Corvanta cannot show yet."));
    // Secondary text, not a failure: the window's faded text colour.
    EXPECT_EQ(view.sharingNotices()->palette().color(QPalette::WindowText),
              DisplayStyle::secondary(view.sharingNotices()->palette(), DisplayStyle::Ground::window));

    struct Case {
        const char* entry;
        QStringList names;
    };
    // Choosing a vault or collection scopes the list: Family shows three shared items, Kids two of
    // them, and Personal only the person's own items.
    const Case cases[] = {
        {"Family", {"Family router", "Kids tablet", "Streaming"}},
        {"Acme", {"Build server"}},
        {"Kids", {"Kids tablet", "Streaming"}},
        {"Personal", QStringList(std::begin(kAscending), std::end(kAscending))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        choose(QString::fromLatin1(c.entry));
        EXPECT_EQ(view.titleLabel()->text(), QString::fromLatin1(c.entry));
        EXPECT_EQ(names(), c.names);
    }
    // Search works inside a vault.
    choose(QStringLiteral("Family"));
    view.searchField()->setText(QStringLiteral("stream"));
    EXPECT_EQ(names(), QStringList{"Streaming"});
}

// A shared row has SharedRole set and reads "Shared" in its accessible text; the detail's sharing
// line appears for it and hides again for a personal item.
TEST_F(SharedBrowserTest, ASharedRowCarriesTheSharedSymbolAndTheDetailNamesItsOrganisationAndCollections) {
    VaultBrowserView& view = open();
    const VaultItemListModel& model = view.itemModel();
    const QModelIndex shared = model.index(model.rowOf(SharedVaultSetup::inTwo));
    EXPECT_TRUE(shared.data(VaultItemListModel::SharedRole).toBool());
    EXPECT_EQ(shared.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Streaming, Shared, shared-user"));
    EXPECT_FALSE(model.index(model.rowOf(kVisaCard)).data(VaultItemListModel::SharedRole).toBool());

    clickRow(SharedVaultSetup::inTwo);
    ASSERT_FALSE(view.detailView()->sharingLine()->isHidden());
    EXPECT_EQ(view.detailView()->sharingLine()->text(), QString::fromUtf8("Family \u00B7 Kids, Shared logins"));
    clickRow(kVisaCard);
    EXPECT_TRUE(view.detailView()->sharingLine()->isHidden());
}

// For an item whose password its organisation hides, the detail shows "Hidden by Family" in place
// of the password and the PIN, and neither value appears in any label. Being read-only, it offers
// no "Edit" but keeps the star, the folder choice and the archive button.
TEST_F(SharedBrowserTest, AHiddenPasswordReadsHiddenByItsOrganisationAndAReadOnlyItemOffersStarAndFolderButNoEdit) {
    VaultBrowserView& view = open();
    clickRow(SharedVaultSetup::hidden);
    ItemDetailView* detail = view.detailView();
    EXPECT_TRUE(detail->findChildren<SecretFieldRow*>().isEmpty());
    QStringList values;
    for (auto* label : detail->findChildren<QLabel*>()) values << label->text();
    EXPECT_EQ(values.count(QStringLiteral("Hidden by Family")), 2) << "the password and the hidden PIN";
    EXPECT_FALSE(values.contains(QStringLiteral("tablet-pw")));
    EXPECT_FALSE(values.contains(QStringLiteral("4321")));
    ASSERT_NE(detail->editButton(), nullptr);
    EXPECT_TRUE(detail->editButton()->isHidden());
    EXPECT_FALSE(detail->folderChoice()->isHidden());
    EXPECT_FALSE(detail->favoriteButton()->isHidden());
    EXPECT_EQ(detail->favoriteButton()->accessibleName(), QStringLiteral("Favorite"));
    // Archiving is the person's own mark: offered for an item they may only read.
    EXPECT_FALSE(detail->archiveButton()->isHidden());

    // The star goes through the partial update, which a read-only item allows.
    detail->favoriteButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& item : session_->items()) {
            if (item.id == SharedVaultSetup::hidden) return item.favorite;
        }
        return false;
    }));
    bool partial = false;
    // At least one recorded request must have gone to a path ending in "/partial".
    for (const auto& request : server_.requests()) partial = partial || request.path.ends_with("/partial");
    EXPECT_TRUE(partial);
    EXPECT_TRUE(detail->favoriteButton()->isChecked());

    // So does the folder, keeping the star.
    QComboBox* folders = detail->folderChoice();
    ASSERT_EQ(folders->count(), 2);
    EXPECT_EQ(folders->itemText(0), QStringLiteral("No Folder"));
    EXPECT_EQ(folders->itemText(1), QStringLiteral("Home"));
    const std::string folderId = homeFolder_;
    // setCurrentIndex does not emit activated, so the signal is sent by hand as a person's choice
    // would send it.
    folders->setCurrentIndex(1);
    emit folders->activated(1);
    // The wait needs both the new folder and the star, showing the folder change left the
    // favourite mark in place.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& item : session_->items()) {
            if (item.id == SharedVaultSetup::hidden) return item.folderId == folderId && item.favorite;
        }
        return false;
    }));

    // Nor does the editor open for it any other way.
    view.openEditor(VaultBrowserModel::Editing::existing(SharedVaultSetup::hidden));
    EXPECT_EQ(view.editorSheet(), nullptr);

    // An editable shared item: "Edit", the star, no folder choice (the editor moves it).
    clickRow(SharedVaultSetup::editable);
    EXPECT_FALSE(detail->editButton()->isHidden());
    EXPECT_TRUE(detail->folderChoice()->isHidden());
    EXPECT_FALSE(detail->favoriteButton()->isHidden());
}

// The "Types" heading at row 4 has no item flags, so a click on it leaves "All Items" chosen, and
// a control-click on the chosen entry cannot clear the selection.
TEST_F(VaultBrowserTest, TheSidebarsTypeSectionAndHeadingCannotBeChosen) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    QStringList entries;
    for (int row = 0; row < view.sidebar()->count(); ++row) entries << view.sidebar()->item(row)->text();
    EXPECT_EQ(entries, (QStringList{"All Items", "Favorites", "Codes", "Archive", "Types", "Login", "Card", "Identity",
                                    "Note", "SSH Key", "Bank Account", "Driver's Licence", "Passport"}));
    EXPECT_EQ(view.sidebar()->item(4)->flags(), Qt::NoItemFlags);
    // Clicking the heading leaves the choice as it was.
    QTest::mouseClick(view.sidebar()->viewport(), Qt::LeftButton, {},
                      view.sidebar()->visualItemRect(view.sidebar()->item(4)).center());
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::all());
    EXPECT_EQ(view.sidebar()->selectedItems().size(), 1);

    QTest::mouseClick(view.sidebar()->viewport(), Qt::LeftButton, {},
                      view.sidebar()->visualItemRect(view.sidebar()->item(1)).center());
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::favorites());
    EXPECT_EQ(names(), (QStringList{QString::fromUtf8("Café ☕ 日本"), QStringLiteral("Visa")}));
    // A control-click on the chosen entry cannot leave the sidebar without a choice.
    QTest::mouseClick(view.sidebar()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view.sidebar()->visualItemRect(view.sidebar()->item(1)).center());
    EXPECT_EQ(view.sidebar()->selectedItems().size(), 1);
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::favorites());

    // The column widths.
    EXPECT_EQ(view.sidebar()->parentWidget()->minimumWidth(), VaultBrowserView::kSidebarMinimumWidth);
    EXPECT_EQ(view.splitter()->widget(1)->minimumWidth(), VaultBrowserView::kItemListMinimumWidth);
}

// The fixture starts with nothing archived, so the "Archive" entry at row 3 is hidden.
TEST_F(VaultBrowserTest, TheArchiveShowsOnlyWhileAnItemIsArchivedAndListsOnlyThose) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    QListWidgetItem* archive = view.sidebar()->item(3);
    ASSERT_EQ(archive->text(), QStringLiteral("Archive"));
    EXPECT_TRUE(archive->isHidden());
    const QString cafe = QString::fromUtf8("Café ☕ 日本");
    ASSERT_TRUE(names().contains(cafe));

    // Sets or clears the café login's archive date on the server and refreshes, so the change
    // arrives the way one made on another device would.
    const auto setArchived = [&](boost::json::value date) {
        ASSERT_TRUE(
            server_.changeCipher(kCafeLogin, [&](boost::json::object& cipher) { cipher["archivedDate"] = date; }));
        refreshAndWait();
    };
    setArchived("2024-06-01T00:00:00Z");
    EXPECT_FALSE(archive->isHidden());
    EXPECT_FALSE(names().contains(cafe));
    QTest::mouseClick(view.sidebar()->viewport(), Qt::LeftButton, {}, view.sidebar()->visualItemRect(archive).center());
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::archive());
    EXPECT_EQ(names(), (QStringList{cafe}));

    // Unarchived elsewhere: the entry goes and every item shows again.
    setArchived(nullptr);
    EXPECT_TRUE(archive->isHidden());
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::all());
    EXPECT_TRUE(names().contains(cafe));
}

TEST_F(VaultBrowserTest, TheDetailAndTheRowMenuArchiveAndUnarchiveAnItem) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    QListWidgetItem* archiveEntry = view.sidebar()->item(3);
    const QString cafe = QString::fromUtf8("Café ☕ 日本");
    const auto archived = [&] {
        for (const auto& item : session_->items()) {
            if (item.id == kCafeLogin) return item.isArchived();
        }
        return false;
    };
    // Counts the requests the server received for the café login on the given route, such as
    // "/archive".
    const auto requestsTo = [&](const std::string& route) {
        const auto requests = server_.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request.path == std::string("/api/ciphers/") + kCafeLogin + route;
        });
    };
    clickRow(kCafeLogin);
    ItemDetailView* detail = view.detailView();
    QToolButton* button = detail->archiveButton();
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Archive"));
    EXPECT_FALSE(button->isChecked());
    auto* mark = detail->findChild<QLabel*>(QStringLiteral("archivedMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isHidden());

    // Archived from the detail: the row leaves "All Items", the sidebar offers "Archive", and
    // the detail still shows the item, now marked.
    button->click();
    ASSERT_TRUE(waitUntil(archived));
    EXPECT_EQ(requestsTo("/archive"), 1);
    EXPECT_FALSE(names().contains(cafe));
    EXPECT_FALSE(archiveEntry->isHidden());
    EXPECT_EQ(detail->itemId(), std::optional<std::string>(kCafeLogin));
    EXPECT_FALSE(mark->isHidden());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Unarchive"));
    EXPECT_TRUE(button->isChecked());

    // The row's context menu, opened where the row is, offers the opposite of what the item is.
    QTest::mouseClick(view.sidebar()->viewport(), Qt::LeftButton, {},
                      view.sidebar()->visualItemRect(archiveEntry).center());
    ASSERT_EQ(names(), (QStringList{cafe}));
    EXPECT_EQ(view.itemList()->contextMenuPolicy(), Qt::CustomContextMenu);
    const QRect row = view.itemList()->visualRect(view.itemModel().index(0));
    // The list asks for a custom menu; sending its signal at the row's centre opens the menu
    // without a real right click.
    emit view.itemList()->customContextMenuRequested(row.center());
    // The menu is found as a child of the list by its object name and holds a single action, the
    // opposite of the item's state.
    QMenu* menu = view.itemList()->findChild<QMenu*>(QStringLiteral("itemMenu"));
    ASSERT_TRUE(waitUntil([menu] { return menu != nullptr && menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* unarchive = menu->actions().front();
    EXPECT_EQ(unarchive->text(), QStringLiteral("Unarchive"));
    unarchive->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return !archived(); }));
    EXPECT_EQ(requestsTo("/unarchive"), 1);
    // The last archived item back: the entry goes and the list shows every item again.
    EXPECT_TRUE(archiveEntry->isHidden());
    EXPECT_EQ(view.state().sidebarSelection, SidebarFilter::all());
    EXPECT_TRUE(names().contains(cafe));
    EXPECT_TRUE(mark->isHidden());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Archive"));
    EXPECT_FALSE(button->isChecked());

    // A refusal leaves the toggle as the vault holds it.
    server_.overrideRoute("PUT", std::string("/api/ciphers/") + kCafeLogin + "/archive",
                          ServerReply::json(400, R"({"message":"Archiving is not available."})"), 1);
    button->click();
    ASSERT_TRUE(waitUntil([&] { return session_->errorMessage().has_value(); }));
    EXPECT_EQ(session_->errorMessage().value_or(""), "Archiving is not available.");
    // Lets the toggle go back, so it ends unchecked, as the vault still holds the item.
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(archived());

    // Any other row offers "Archive"; no menu for a place without a row.
    const std::unique_ptr<QMenu> other(view.makeItemMenu(kVisaCard, nullptr));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->actions().front()->text(), QStringLiteral("Archive"));
    EXPECT_EQ(view.makeItemMenu("no-such-item", nullptr), nullptr);
}

// Choosing "Codes" (row 2) replaces the item list with the codes list, hides "New item" and
// "Sort", keeps the search text and gives it to the codes list.
TEST_F(VaultBrowserTest, CodesReplaceTheListAndKeepTheSearchText) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    QTest::keyClicks(view.searchField(), QStringLiteral("caf"));
    ASSERT_EQ(names().size(), 1);

    view.sidebar()->setCurrentRow(2);  // Codes
    CodesListView* codes = view.codesList();
    ASSERT_NE(codes, nullptr);
    EXPECT_TRUE(codes->isVisible());
    EXPECT_FALSE(view.itemList()->isVisible());
    EXPECT_FALSE(view.newItemButton()->isVisible());
    EXPECT_FALSE(view.sortButton()->isVisible());
    EXPECT_TRUE(view.refreshButton()->isVisible());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Codes"));
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("caf"));
    EXPECT_EQ(codes->model().query(), QStringLiteral("caf"));
    EXPECT_EQ(view.splitter()->widget(1)->minimumWidth(), VaultBrowserView::kCodesListMinimumWidth);
    ASSERT_EQ(codes->model().rowCount(), 1);

    // A row chosen in the codes list shows that login's details.
    codes->list()->setCurrentIndex(codes->model().index(0));
    EXPECT_EQ(view.state().selectedItemId, kCafeLogin);
    EXPECT_EQ(view.detailView()->itemId(), kCafeLogin);

    // Typing reaches the codes list.
    QTest::keyClicks(view.searchField(), QStringLiteral("zz"));
    EXPECT_EQ(codes->model().rowCount(), 0);

    // Back to the items: the list again, with the search text and the selection.
    view.searchField()->setText(QStringLiteral("caf"));
    view.sidebar()->setCurrentRow(0);
    // The codes list is removed only after the event loop runs, so the test waits for it to go.
    ASSERT_TRUE(waitUntil([&] { return view.codesList() == nullptr; }));
    EXPECT_TRUE(view.itemList()->isVisible());
    EXPECT_TRUE(view.newItemButton()->isVisible());
    EXPECT_TRUE(view.sortButton()->isVisible());
    EXPECT_EQ(selectedRow(), kCafeLogin);
}

// The override blocks each sync request on the server until release is set and then lets the
// normal reply go out, returning nothing of its own. Meanwhile the browser must show it is
// refreshing and refuse the shortcut, the action and startRefresh.
TEST_F(VaultBrowserTest, ASecondRefreshCannotStartWhileOneRuns) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    // The server holds the next sync until the test lets it go.
    std::atomic<bool> release{false};
    server_.overrideAll([&](const RecordedRequest& request) -> std::optional<ServerReply> {
        if (request.path == "/api/sync") {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    });
    const std::size_t before = syncRequests();
    QSignalSpy finished(&view, &VaultBrowserView::refreshFinished);

    // Control+R starts the refresh; the state, the disabled action and the progress bar in place
    // of the button all change at once.
    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(view.state().isRefreshing);
    EXPECT_FALSE(view.refreshAction()->isEnabled());
    EXPECT_FALSE(view.refreshButton()->isVisible());
    EXPECT_TRUE(view.refreshProgress()->isVisible());
    EXPECT_EQ(view.refreshProgress()->accessibleName(), QStringLiteral("Refresh"));
    ASSERT_TRUE(waitUntil([&] { return syncRequests() == before + 1; }));
    // Neither the shortcut nor the action starts another one.
    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
    view.refreshAction()->trigger();
    view.startRefresh();
    // Gives any second refresh time to reach the server before the count is checked.
    QTest::qWait(100);

    release = true;
    // Exactly one refresh finished and exactly one sync request arrived after all four attempts.
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(syncRequests(), before + 1);
    EXPECT_FALSE(view.state().isRefreshing);
    EXPECT_TRUE(view.refreshAction()->isEnabled());
    EXPECT_TRUE(view.refreshButton()->isVisible());
    EXPECT_FALSE(view.refreshProgress()->isVisible());
    server_.clearOverrides();

    // A failed refresh ends the same way, the message left to the session.
    server_.overrideRoute("GET", "/api/sync", ServerReply::empty(500), 1);
    refreshAndWait();
    EXPECT_FALSE(view.state().isRefreshing);
    EXPECT_TRUE(view.refreshAction()->isEnabled());
    EXPECT_TRUE(session_->errorMessage().has_value());
}

// With "recentlyUsed" stored, the first copy in the card's detail records a use, which moves the
// card to the top of the list while its row stays selected.
TEST_F(VaultBrowserTest, ACopyInTheDetailRecordsAUseAndRecentlyUsedPutsTheItemFirst) {
    serveAccount();
    logIn();
    settings_.setVaultSort(QStringLiteral("recentlyUsed"));
    VaultBrowserView& view = open();
    EXPECT_TRUE(sortOption(QStringLiteral("Recently used"))->isChecked());
    ASSERT_NE(names().front(), QStringLiteral("Visa"));

    clickRow(kVisaCard);
    const auto copies = view.detailView()->findChildren<CopyButton*>();
    ASSERT_FALSE(copies.isEmpty());
    copies.front()->click();
    EXPECT_TRUE(display_.clipboard.text().has_value());
    EXPECT_TRUE(usage().contains(kVisaCard));
    EXPECT_EQ(names().front(), QStringLiteral("Visa"));
    EXPECT_EQ(selectedRow(), kVisaCard);
}

TEST_F(VaultBrowserTest, TheEmptyStatesSayWhetherTheVaultIsEmptyOrNothingMatches) {
    // Checks the list placeholder is shown, lies after the list among their parent's children so
    // it is drawn over it, and has the expected title, symbol name and description.
    const auto expectPlaceholder = [&](const char* title, const char* symbol, const char* description) {
        ASSERT_TRUE(view_->listPlaceholder()->isVisible());
        // Drawn over the list: later among its siblings.
        const QObjectList layers = view_->listPlaceholder()->parentWidget()->children();
        EXPECT_GT(layers.indexOf(view_->listPlaceholder()), layers.indexOf(view_->itemList()));
        EXPECT_EQ(view_->listPlaceholderTitle()->text(), QString::fromLatin1(title));
        EXPECT_EQ(view_->listPlaceholderSymbol()->property(Icons::symbolProperty).toString(),
                  QString::fromLatin1(symbol));
        EXPECT_EQ(view_->listPlaceholderDescription()->text(), QString::fromLatin1(description));
    };
    const char* noMatches = "Nothing matches the current search and filters.";
    // An account with no items, so "All Items" starts with "No Items".
    serveAccount(/*withItems=*/false);
    logIn();
    VaultBrowserView& view = open();
    expectPlaceholder("No Items", "lock.rectangle", "Your vault is empty.");
    // A single space already counts as search text and turns the wording into "No Matches".
    view.searchField()->setText(QStringLiteral(" "));
    expectPlaceholder("No Matches", "line.3.horizontal.decrease.circle", noMatches);
    view.searchField()->clear();
    expectPlaceholder("No Items", "lock.rectangle", "Your vault is empty.");
    // Rows 1 and 7 are "Favorites" and "Identity": any entry but "All Items" says "No Matches".
    view.sidebar()->setCurrentRow(1);
    expectPlaceholder("No Matches", "line.3.horizontal.decrease.circle", noMatches);
    view.sidebar()->setCurrentRow(7);
    expectPlaceholder("No Matches", "line.3.horizontal.decrease.circle", noMatches);

    // Items arrive with a refresh: the placeholder goes.
    view.sidebar()->setCurrentRow(0);
    // Back on "All Items", an item added on the server and a refresh take the placeholder away.
    addLogin("Mail");
    refreshAndWait();
    EXPECT_FALSE(view.listPlaceholder()->isVisible());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Mail")});
    view.searchField()->setText(QStringLiteral("zzz"));
    expectPlaceholder("No Matches", "line.3.horizontal.decrease.circle", noMatches);
}

// The "New item" menu lists the five kinds; choosing "Note" opens a window-modal sheet whose
// editing id is "new-secureNote", and cancelling clears the editing state once the sheet is gone.
TEST_F(VaultBrowserTest, TheEditorSheetOpensForANewItemOrTheShownOne) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    QStringList menu;
    for (QAction* action : view.newItemMenu()->actions()) menu << action->text();
    ASSERT_EQ(menu, (QStringList{"Login", "Note", "Card", "Identity", "SSH Key"}));
    EXPECT_EQ(view.newItemButton()->accessibleName(), QStringLiteral("New item"));
    EXPECT_EQ(view.sortButton()->accessibleName(), QStringLiteral("Sort"));
    EXPECT_EQ(view.refreshButton()->accessibleName(), QStringLiteral("Refresh"));
    EXPECT_EQ(view.lockButton()->accessibleName(), QStringLiteral("Lock vault"));
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("Search"));

    view.newItemMenu()->actions().at(1)->trigger();
    ASSERT_TRUE(view.state().editing.has_value());
    EXPECT_EQ(view.state().editing->id(), "new-secureNote");
    auto* sheet = qobject_cast<ItemEditorView*>(view.editorSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.editorSheet() == nullptr; }));
    EXPECT_FALSE(view.state().editing.has_value());

    // "Edit" in the detail opens the sheet for the shown card, filled with its name.
    clickRow(kVisaCard);
    ASSERT_NE(view.detailView()->editButton(), nullptr);
    view.detailView()->editButton()->click();
    ASSERT_TRUE(view.state().editing.has_value());
    EXPECT_EQ(view.state().editing->id(), kVisaCard);
    sheet = qobject_cast<ItemEditorView*>(view.editorSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Visa"));
    // The sheet does not change the selection when it closes.
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return view.editorSheet() == nullptr; }));
    EXPECT_EQ(view.state().selectedItemId, kVisaCard);

    // An item that has left the vault: an empty sheet that Escape closes.
    view.openEditor(VaultBrowserModel::Editing::existing("no-such-item"));
    ASSERT_NE(view.editorSheet(), nullptr);
    EXPECT_EQ(qobject_cast<ItemEditorView*>(view.editorSheet()), nullptr);
    view.editorSheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return view.editorSheet() == nullptr; }));
}

// The card is selected and "Codes" is shown when Control+Shift+L locks the session with the
// user-requested reason.
TEST_F(VaultBrowserTest, TheLockShortcutLocksWhateverIsSelected) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    clickRow(kVisaCard);
    view.sidebar()->setCurrentRow(2);
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(session_->state(), State::locked);
    EXPECT_EQ(session_->lockReason(), vaultstore::AppSession::LockReason::userRequested);
    // The items are gone from the view as they are from the session.
    view.sidebar()->setCurrentRow(0);
    EXPECT_EQ(view.itemModel().rowCount(), 0);
    EXPECT_TRUE(view.detailPlaceholder()->isVisible());
}

// A low window makes the café login's detail taller than its column, so it can be scrolled to the
// bottom; a large-type window is also opened from a secret field.
TEST_F(VaultBrowserTest, AChangeElsewhereInTheVaultLeavesTheShownItemAsItIs) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    view.resize(1000, 260);
    clickRow(kCafeLogin);
    QCoreApplication::processEvents();
    auto* scroll = view.detailView()->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the detail must be taller than its column";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int scrolled = scroll->verticalScrollBar()->value();
    QWidget* form = scroll->widget();
    auto* secret = view.detailView()->findChild<SecretFieldRow*>();
    ASSERT_NE(secret, nullptr);
    secret->showLargeType();
    QPointer<LargeTypeView> sheet = secret->largeTypeView();
    ASSERT_FALSE(sheet.isNull());

    // A refresh that only adds another item must keep the same form widget, its scroll position
    // and the large-type window.
    addLogin("Aardvark");
    refreshAndWait();
    ASSERT_TRUE(names().contains(QStringLiteral("Aardvark")));
    // Deferred deletions run first, so a form replaced during the refresh would already be gone
    // when compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->widget(), form);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    ASSERT_FALSE(sheet.isNull()) << "the large-type window stays open";
    EXPECT_TRUE(must(sheet.data()).isVisible());
    must(sheet.data()).close();
}

// The Find shortcut moves focus to the search field and selects its text, from the item list and
// from the sidebar while the codes list is shown.
TEST_F(VaultBrowserTest, FindPutsTheCursorInTheSearchFieldWithItsTextSelected) {
    serveAccount();
    logIn();
    VaultBrowserView& view = open();
    QTest::keyClicks(view.searchField(), QStringLiteral("visa"));
    clickRow(kVisaCard);
    view.itemList()->setFocus();
    ASSERT_FALSE(view.searchField()->hasFocus());
    QTest::keySequence(view.itemList(), QKeySequence::Find);
    EXPECT_TRUE(view.searchField()->hasFocus());
    EXPECT_EQ(view.searchField()->selectedText(), QStringLiteral("visa"));

    // From the detail column too, and with the codes list shown.
    view.sidebar()->setCurrentRow(2);
    ASSERT_NE(view.codesList(), nullptr);
    view.sidebar()->setFocus();
    QTest::keySequence(view.sidebar(), QKeySequence::Find);
    EXPECT_TRUE(view.searchField()->hasFocus());
    EXPECT_EQ(view.searchField()->selectedText(), QStringLiteral("visa"));
}

// Thirty extra logins make the list taller than a 400 pixel window, so its vertical scroll bar
// appears.
TEST_F(VaultBrowserTest, TheListsFitTheirColumnWithoutAFrameOrASidewaysScrollBar) {
    serveAccount();
    for (int added = 0; added < 30; ++added) addLogin("Filler " + std::to_string(added));
    logIn();
    VaultBrowserView& view = open();
    view.resize(1000, 400);
    QCoreApplication::processEvents();
    QListView* list = view.itemList();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible()) << "the list must need scrolling";
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const int room = list->viewport()->width();
    for (int row = 0; row < view.itemModel().rowCount(); ++row) {
        const QRect rect = list->visualRect(view.itemModel().index(row));
        // Every row must end inside the viewport, left of the scroll bar, otherwise a sideways
        // scroll bar would be needed.
        EXPECT_LE(rect.right(), room - 1) << "row " << row << " runs under the scroll bar";
    }
    EXPECT_EQ(list->frameWidth(), 0);

    view.sidebar()->setCurrentRow(2);  // Codes
    ASSERT_NE(view.codesList(), nullptr);
    QCoreApplication::processEvents();
    auto* codes = view.codesList()->findChild<QListView*>();
    ASSERT_NE(codes, nullptr);
    // The codes list uses the same frame width as the item list, which is none.
    EXPECT_EQ(codes->frameWidth(), list->frameWidth());
    EXPECT_FALSE(codes->horizontalScrollBar()->isVisible());
}

// At the smallest width the window allows, the detail column keeps room for an item's title:
// a title of two words shows each word whole, never a letter or two a line.
TEST_F(VaultBrowserTest, AtTheSmallestWidthTheDetailColumnShowsEachWordOfTheTitleWhole) {
    serveAccount();
    const QString name = QStringLiteral("Northwind Brokerage");
    const std::string id = addLogin(name.toStdString());
    logIn();
    VaultBrowserView& view = open();
    // Row 0 shows the item list and row 2 the codes list; the item is selected by a click in the
    // first and through selectItem in the second.
    for (const int sidebarRow : {0, 2}) {  // the item list, then the codes list
        SCOPED_TRACE(sidebarRow == 0 ? "item list" : "codes list");
        view.sidebar()->setCurrentRow(sidebarRow);
        if (sidebarRow == 0) {
            clickRow(id);
        } else {
            ASSERT_NE(view.codesList(), nullptr);
            view.selectItem(id);
        }
        ASSERT_EQ(view.detailView()->itemId(), id);
        // Asking for a width of 1 shrinks the window to its minimum width, which the next
        // assertion confirms.
        view.resize(1, 640);
        QCoreApplication::processEvents();
        ASSERT_EQ(view.width(), view.minimumWidth());
        const QWidget* detail = view.splitter()->widget(2);
        EXPECT_GE(detail->width(), VaultBrowserView::kDetailMinimumWidth);
        EXPECT_GE(VaultBrowserView::kDetailMinimumWidth, 280);

        QLabel* title = view.detailView()->titleLabel();
        ASSERT_EQ(title->text(), name);
        const QFontMetrics metrics(title->font());
        // The title label must be at least as wide as each word of "Northwind Brokerage", so no
        // word is broken.
        for (const QString& word : name.split(QLatin1Char(' '))) {
            EXPECT_GE(title->contentsRect().width(), metrics.horizontalAdvance(word)) << word.toStdString();
        }
        // The title may take at most two lines, plus its margins and a two-pixel allowance.
        EXPECT_LE(title->height(), (2 * metrics.lineSpacing()) + title->contentsMargins().top() +
                                       title->contentsMargins().bottom() + (2 * title->margin()) + 2);
        view.resize(1000, 640);
    }
}

TEST_F(VaultBrowserTest, ASwitchToDarkRecoloursThePlaceholdersAndTheSidebarHeading) {
    // The starting palette and style are kept so the end of the test can put them back.
    const QPalette platformPalette = QApplication::palette();
    const QString platformStyle = QApplication::style()->name();
    // The Fusion style with the light palette sets known starting colours.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Appearance::lightPalette());
    serveAccount(/*withItems=*/false);
    logIn();
    VaultBrowserView& view = open();
    ASSERT_TRUE(view.listPlaceholder()->isVisible());
    QListWidgetItem* heading = nullptr;
    // The heading is found as the row without item flags.
    for (int row = 0; row < view.sidebar()->count(); ++row) {
        if (view.sidebar()->item(row)->flags() == Qt::NoItemFlags) heading = view.sidebar()->item(row);
    }
    ASSERT_NE(heading, nullptr);
    // Both lie on the list's base.
    const QColor light = DisplayStyle::secondary(DisplayStyle::Ground::base);
    QLabel* description = view.listPlaceholderDescription();
    EXPECT_EQ(description->palette().color(description->foregroundRole()), light);

    // Switching to the dark palette must recolour the description, the sidebar heading and the
    // placeholder symbol's tint to the new secondary colour.
    QApplication::setPalette(Appearance::darkPalette());
    QCoreApplication::processEvents();
    const QColor dark = DisplayStyle::secondary(DisplayStyle::Ground::base);
    ASSERT_NE(dark, light);
    EXPECT_EQ(description->palette().color(description->foregroundRole()), dark);
    EXPECT_EQ(heading->foreground().color(), dark);
    EXPECT_EQ(view.listPlaceholderSymbol()->property("tint").value<QColor>(), dark);
    QApplication::setStyle(QStyleFactory::create(platformStyle));
    QApplication::setPalette(platformPalette);
}

}  // namespace
