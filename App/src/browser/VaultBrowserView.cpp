/*
 * The vault browser's three-column screen: a sidebar of filters, a content column that holds
 * either the filtered item list or, for "Codes", a codes list, and a detail column with the
 * selected item or a placeholder. state_ (the browser model) is the one record of search text,
 * sort, sidebar choice, selected item and open editor; the session's signals and the widgets' own
 * signals change it, and the update methods redraw the widgets from it. Changes that the code
 * itself makes to the widgets are kept from echoing back into state_ through QSignalBlocker and
 * restoringSelection_. The codes list and the editor exist only while they are needed, and both
 * are held through a QPointer.
 */
#include "corvanta/browser/VaultBrowserView.hpp"

#include "corvanta/browser/SessionAttachmentSaving.hpp"

#include "corvanta/browser/VaultItemDelegate.hpp"
#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/RepromptGate.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QAction>

#include <QActionGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include <algorithm>
#include <utility>

namespace corvanta {

using vaultstore::AppSession;
using vaultstore::VaultFilter;
using SidebarFilter = VaultBrowserModel::SidebarFilter;
using Editing = VaultBrowserModel::Editing;

namespace {

constexpr int kBarMargin = 8;
constexpr int kPlaceholderSymbolSize = 40;
constexpr int kProgressWidth = 28;
constexpr int kProgressHeight = 8;

// The name serves as both the accessible name and the tooltip; buttons that have a shortcut set
// their own tooltip afterwards.
QToolButton* toolButton(const QString& name, Icons::Symbol symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(name);
    Icons::apply(button, symbol);
    return button;
}

// Declared ahead because makePlaceholder hooks it up before its body appears below.
void followPalette(QLabel* symbol);

/// What a placeholder's parts are drawn on: the list's base for the one laid over the list.
DisplayStyle::Ground groundOf(const QWidget* part) {
    // A child with no role of its own reports its parent's role, so the symbol label inside the
    // list's placeholder also reads as drawn on base.
    return part->backgroundRole() == QPalette::Base ? DisplayStyle::Ground::base : DisplayStyle::Ground::window;
}

/// A centred "content unavailable" block: symbol, title, description, drawn on `ground`. It
/// paints no background: over the list, the list's base shows through and its texts take the
/// base's text colour.
QWidget* makePlaceholder(QWidget* parent, DisplayStyle::Ground ground, QLabel*& title, QLabel*& symbol,
                         QLabel*& description) {
    auto* placeholder = new QWidget(parent);
    // Only the base ground sets a role; the window ground keeps the default one.
    if (ground == DisplayStyle::Ground::base) placeholder->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(placeholder);
    // Equal stretches above and below keep the block centred vertically in whatever height it
    // gets.
    column->addStretch(1);
    symbol = new QLabel(placeholder);
    symbol->setAlignment(Qt::AlignCenter);
    title = new QLabel(placeholder);
    title->setAlignment(Qt::AlignCenter);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.3);
    title->setFont(headline);
    description = new QLabel(placeholder);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    // The description takes the secondary colour matching its ground, so its tone matches the
    // symbol beneath.
    DisplayStyle::setTextRole(description, ground == DisplayStyle::Ground::base
                                               ? DisplayStyle::ColorRole::secondaryOnBase
                                               : DisplayStyle::ColorRole::secondaryOnWindow);
    // Hooked before any symbol is shown; the hook does nothing until showPlaceholder has stored
    // one.
    followPalette(symbol);
    column->addWidget(symbol);
    column->addWidget(title);
    column->addWidget(description);
    column->addStretch(1);
    return placeholder;
}

void showPlaceholder(const VaultBrowserModel::EmptyState& state, QLabel* title, QLabel* symbol, QLabel* description) {
    title->setText(state.title);
    description->setText(state.description);
    // The symbol is tinted at once in the current secondary colour of its ground.
    Icons::apply(symbol, state.symbol, QSize(kPlaceholderSymbolSize, kPlaceholderSymbolSize),
                 DisplayStyle::secondary(groundOf(symbol)));
    // Tinted again in the colours of a new scheme; only the latest symbol counts.
    symbol->setProperty("placeholderSymbol", static_cast<int>(state.symbol));
}

// Keeps a placeholder's symbol in the secondary colour of the palette in use.
void followPalette(QLabel* symbol) {
    // Runs on every restyle: it skips a label that has never shown a symbol, and skips the redraw
    // when the label's "tint" property already equals the new secondary colour.
    DisplayStyle::whenRestyled(symbol, [symbol] {
        const QVariant shown = symbol->property("placeholderSymbol");
        if (!shown.isValid()) return;
        const QColor tint = DisplayStyle::secondary(groundOf(symbol));
        if (symbol->property("tint").value<QColor>() == tint) return;
        // The stored int is turned back into the symbol, so the last symbol shown is the one
        // redrawn.
        Icons::apply(symbol, static_cast<Icons::Symbol>(shown.toInt()),
                     QSize(kPlaceholderSymbolSize, kPlaceholderSymbolSize), tint);
    });
}

}  // namespace

// The stored sort is read into the state before any column is built, so the first list and the
// sort menu's marks both come from it.
VaultBrowserView::VaultBrowserView(AppSession& session, vaultstore::SettingsStore& settings, DisplayServices& services,
                                   QWidget* parent)
    : QWidget(parent), session_(session), settings_(settings), services_(services), editorSession_(session) {
    setObjectName(QStringLiteral("vaultBrowser"));
    state_.sortRaw = settings_.vaultSort();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("browserColumns"));
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(buildSidebar());
    splitter_->addWidget(buildContent());
    splitter_->addWidget(buildDetail());
    // Only the detail column takes extra width; the sidebar and the list keep their share when the
    // window grows.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    // The detail column starts at twice the list's ideal width.
    splitter_->setSizes({kSidebarIdealWidth, kItemListIdealWidth, kItemListIdealWidth * 2});
    layout->addWidget(splitter_);

    // Read-only slots: nothing here re-enters the session while it applies a result.
    connect(&session_, &AppSession::itemsChanged, this, [this] {
        // The archive entry goes first: losing the last archived item may move the choice to "All
        // Items", which already redraws the list.
        updateArchiveEntry();
        // While codes are shown the item list is left as it is; it is redrawn when the item list
        // comes back.
        if (!state_.showsCodes()) updateList();
        // True makes the detail reload the selected item even when it is the same one.
        updateDetail(true);
    });
    connect(&session_, &AppSession::sharingChanged, this, &VaultBrowserView::sharingChanged);
    connect(&session_, &AppSession::usageChanged, this, [this] {
        // Usage only changes the order when the list is sorted by recent use.
        if (!state_.showsCodes() && state_.filter().sort == VaultFilter::Sort::recentlyUsed) updateList();
    });
    connect(&settings_, &vaultstore::SettingsStore::valueChanged, this, [this](const QString& key) {
        // A sort chosen in this view's own menu also comes back through here; setSortRaw ignores a
        // value it already has.
        if (key == QLatin1String(vaultstore::SettingsStore::kVaultSortKey)) setSortRaw(settings_.vaultSort());
    });

    // The first drawing, in the same order that the later changes follow: marks, notices, the
    // content mode and title, the archive entry, the list, then the detail.
    updateSortChecks();
    updateNotices();
    updateContentMode();
    updateArchiveEntry();
    updateList();
    updateDetail(true);
    // Focus given to the view lands on the item list.
    setFocusProxy(list_);
}

VaultBrowserView::~VaultBrowserView() {
    // An editor still open is deleted with the view; the pointer is null once the editor closed,
    // because it deletes itself on close.
    if (QDialog* editor = editor_.data()) delete editor;
}

CodesListView* VaultBrowserView::codesList() const {
    // Null whenever the item list, not the codes list, is showing.
    return codes_.data();
}

// ---- The columns --------------------------------------------------------------------------------

QWidget* VaultBrowserView::buildSidebar() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("sidebarColumn"));
    column->setMinimumWidth(kSidebarMinimumWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    lockAction_ = new QAction(Icons::icon(Icons::Symbol::lockFill), tr("Lock vault"), this);
    lockAction_->setObjectName(QStringLiteral("lockAction"));
    // The action is added to the view, so its shortcut works while the view is active; the toolbar
    // button only triggers the same action.
    lockAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    addAction(lockAction_);
    connect(lockAction_, &QAction::triggered, this, [this] { session_.lock(AppSession::LockReason::userRequested); });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kBarMargin, kBarMargin, kBarMargin, kBarMargin);
    bar->addStretch(1);
    lockButton_ = toolButton(tr("Lock vault"), Icons::Symbol::lockFill, column);
    lockButton_->setObjectName(QStringLiteral("lockButton"));
    // The tooltip shows the shortcut in the platform's own notation.
    lockButton_->setToolTip(tr("Lock vault (%1)").arg(lockAction_->shortcut().toString(QKeySequence::NativeText)));
    connect(lockButton_, &QToolButton::clicked, lockAction_, &QAction::trigger);
    bar->addWidget(lockButton_);
    stack->addLayout(bar);

    sidebar_ = new QListWidget(column);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAccessibleName(tr("Sidebar"));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    // Filled and tinted before the selection handler is connected, so setting the first row below
    // does not go through selectSidebar.
    fillSidebar();
    tintSidebar();
    // Re-tinted whenever the style changes; tintSidebar returns early when the colours are
    // unchanged.
    DisplayStyle::whenRestyled(sidebar_, [this] { tintSidebar(); });
    // Row 0 is the "All Items" entry.
    sidebar_->setCurrentRow(0);
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = sidebar_->selectedItems();
        const auto& all = sidebarEntries_;
        // An empty selection can come from a click; the row whose filter matches the state is
        // marked again, with signals blocked so this handler does not run a second time.
        if (selected.isEmpty()) {
            // A click cannot leave the sidebar without a choice: the current one stays marked.
            for (int row = 0; row < sidebar_->count(); ++row) {
                const auto& filter = all[static_cast<std::size_t>(row)].filter;
                if (filter && *filter == state_.sidebarSelection) {
                    const QSignalBlocker blocker(sidebar_);
                    sidebar_->setCurrentRow(row);
                }
            }
            return;
        }
        // The row's UserRole holds its index into sidebarEntries_; headings are not selectable,
        // and the filter check still skips them.
        const auto& filter = all[static_cast<std::size_t>(selected.front()->data(Qt::UserRole).toInt())].filter;
        if (filter) selectSidebar(*filter);
    });
    stack->addWidget(sidebar_);
    return column;
}

void VaultBrowserView::fillSidebar() {
    // Blocked while clearing and refilling, so the emptied and changed selection does not reach
    // selectSidebar.
    const QSignalBlocker blocker(sidebar_);
    sidebarEntries_ = VaultBrowserModel::sidebarEntries(session_.sharing());
    sidebar_->clear();
    for (std::size_t index = 0; index < sidebarEntries_.size(); ++index) {
        const auto& entry = sidebarEntries_[index];
        // A collection of one of several organisations names it on a second line.
        const QString text = entry.detail.isEmpty() ? entry.title : entry.title + QLatin1Char('\n') + entry.detail;
        auto* row = new QListWidgetItem(text, sidebar_);
        // The index lets a selected row find its entry again, whatever the rows show.
        row->setData(Qt::UserRole, static_cast<int>(index));
        if (!entry.detail.isEmpty())
            row->setData(Qt::AccessibleTextRole, entry.title + QStringLiteral(", ") + entry.detail);
        if (!entry.filter) {
            // A section heading: not selectable, so exactly one entry is always selected.
            row->setFlags(Qt::NoItemFlags);
            QFont heading = row->font();
            heading.setBold(true);
            heading.setPointSizeF(heading.pointSizeF() * 0.85);
            row->setFont(heading);
        }
    }
    // New rows take the colours afresh.
    sidebarTint_ = QColor();
    tintSidebar();
    // The new rows take the archive entry's hidden state again; this may also move the choice to
    // "All Items".
    updateArchiveEntry();
}

void VaultBrowserView::sharingChanged() {
    fillSidebar();
    bool present = false;
    // Checked against the freshly built entries, after the refill.
    for (const auto& entry : sidebarEntries_) present = present || entry.filter == state_.sidebarSelection;
    // A vault or collection that left the sidebar leaves the list on "All Items".
    if (!present) state_.sidebarSelection = SidebarFilter::all();
    // The row of the chosen filter is marked again with signals blocked, since the refill left no
    // row current.
    for (int row = 0; row < static_cast<int>(sidebarEntries_.size()); ++row) {
        if (sidebarEntries_[static_cast<std::size_t>(row)].filter == state_.sidebarSelection) {
            const QSignalBlocker blocker(sidebar_);
            sidebar_->setCurrentRow(row);
        }
    }
    updateNotices();
    updateContentMode();
    // While codes are shown the list is not redrawn; the title and the detail still follow the
    // change.
    if (!state_.showsCodes()) updateList();
    updateDetail(true);
}

void VaultBrowserView::updateNotices() {
    QStringList lines;
    for (const std::string& line : session_.sharing().notices()) lines << qText(line);
    // One notice per line; the label hides when there are none.
    notices_->setText(lines.join(QLatin1Char('\n')));
    notices_->setVisible(!lines.isEmpty());
}

void VaultBrowserView::tintSidebar() {
    const auto& entries = sidebarEntries_;
    const QColor accent = DisplayStyle::accent();
    const QColor selected = sidebar_->palette().color(QPalette::HighlightedText);
    // The heading is drawn on the sidebar list's base.
    const QColor secondary = DisplayStyle::secondary(DisplayStyle::Ground::base);
    // Nothing to do while both the accent and the heading colour are unchanged.
    if (accent == sidebarTint_ && secondary == sidebarSecondary_) return;
    sidebarTint_ = accent;
    sidebarSecondary_ = secondary;
    // Bounded by both counts, so rows and entries out of step cannot index past either.
    for (int index = 0; index < sidebar_->count() && index < static_cast<int>(entries.size()); ++index) {
        const auto& entry = entries[static_cast<std::size_t>(index)];
        QListWidgetItem* row = sidebar_->item(index);
        if (entry.symbol) {
            // The accent on the plain row, the highlighted text's colour on the selected one.
            QIcon icon;
            const QSize size = sidebar_->iconSize();
            // Pixmaps are drawn at the screen's pixel ratio so the symbols stay sharp.
            const qreal ratio = devicePixelRatioF();
            icon.addPixmap(Icons::pixmap(*entry.symbol, size, accent, ratio), QIcon::Normal);
            // The selected state takes the highlighted text's colour, so the symbol stays visible
            // on the highlight.
            icon.addPixmap(Icons::pixmap(*entry.symbol, size, selected, ratio), QIcon::Selected);
            row->setIcon(icon);
        }
        // Only the section headings get the secondary text colour.
        if (!entry.filter) row->setForeground(secondary);
    }
}

QWidget* VaultBrowserView::buildContent() {
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("contentColumn"));
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kBarMargin + 4, kBarMargin, kBarMargin, 4);
    title_ = new QLabel(content_);
    title_->setObjectName(QStringLiteral("browserTitle"));
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.25);
    title_->setFont(headline);
    bar->addWidget(title_, 1);

    newItem_ = toolButton(tr("New item"), Icons::Symbol::plus, content_);
    newItem_->setObjectName(QStringLiteral("newItemButton"));
    newItem_->setPopupMode(QToolButton::InstantPopup);
    newItemMenu_ = new QMenu(newItem_);
    newItemMenu_->setObjectName(QStringLiteral("newItemMenu"));
    // One action per kind, in the order newItemKinds gives, which differs from the sidebar's
    // order.
    for (const davivived::ItemKind kind : VaultBrowserModel::newItemKinds()) {
        QAction* action = newItemMenu_->addAction(Icons::icon(VaultBrowserModel::kindSymbol(kind)),
                                                  VaultBrowserModel::kindLabel(kind));
        // The kind is captured by value; each action opens a new item of its own kind.
        connect(action, &QAction::triggered, this, [this, kind] { openEditor(Editing::newItem(kind)); });
    }
    newItem_->setMenu(newItemMenu_);
    bar->addWidget(newItem_);

    sort_ = toolButton(tr("Sort"), Icons::Symbol::arrowUpArrowDown, content_);
    sort_->setObjectName(QStringLiteral("sortButton"));
    sort_->setPopupMode(QToolButton::InstantPopup);
    sortMenu_ = new QMenu(sort_);
    sortMenu_->setObjectName(QStringLiteral("sortMenu"));
    sortMenu_->addSection(tr("Sort"));
    sortGroup_ = new QActionGroup(sortMenu_);
    // No mark at all while the stored value names no order.
    sortGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const VaultFilter::Sort sort : VaultFilter::Sort::allCases()) {
        // The raw value is kept as the action's data; updateSortChecks compares against it.
        const QString raw = QString::fromLatin1(sort.rawValue().data(), static_cast<qsizetype>(sort.rawValue().size()));
        QAction* action =
            sortMenu_->addAction(QString::fromUtf8(sort.label().data(), static_cast<qsizetype>(sort.label().size())));
        action->setCheckable(true);
        action->setData(raw);
        sortGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, raw] {
            // Only the setting is written; its valueChanged signal then brings the order into the
            // state and redraws the list.
            settings_.setVaultSort(raw);
            // Choosing the marked option again keeps it marked (the group would clear it).
            updateSortChecks();
        });
    }
    sort_->setMenu(sortMenu_);
    bar->addWidget(sort_);

    refreshAction_ = new QAction(Icons::icon(Icons::Symbol::arrowClockwise), tr("Refresh"), this);
    refreshAction_->setObjectName(QStringLiteral("refreshAction"));
    // Ctrl+R refreshes from anywhere the view's actions apply; the toolbar button only triggers
    // this action.
    refreshAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(refreshAction_);
    connect(refreshAction_, &QAction::triggered, this, &VaultBrowserView::startRefresh);
    refresh_ = toolButton(tr("Refresh"), Icons::Symbol::arrowClockwise, content_);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    refresh_->setToolTip(tr("Refresh (%1)").arg(refreshAction_->shortcut().toString(QKeySequence::NativeText)));
    connect(refresh_, &QToolButton::clicked, refreshAction_, &QAction::trigger);
    bar->addWidget(refresh_);
    refreshProgress_ = new QProgressBar(content_);
    refreshProgress_->setObjectName(QStringLiteral("refreshProgress"));
    refreshProgress_->setAccessibleName(tr("Refresh"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    refreshProgress_->setRange(0, 0);
    refreshProgress_->setTextVisible(false);
    refreshProgress_->setFixedSize(kProgressWidth, kProgressHeight);
    // Hidden until a refresh runs; setRefreshing swaps it with the refresh button.
    refreshProgress_->hide();
    bar->addWidget(refreshProgress_);
    stack->addLayout(bar);

    search_ = new QLineEdit(content_);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(tr("Search"));
    search_->setAccessibleName(tr("Search"));
    search_->setClearButtonEnabled(true);
    search_->addAction(Icons::icon(Icons::Symbol::magnifyingglass), QLineEdit::LeadingPosition);
    // Every keystroke refilters; setQuery ignores text that has not changed.
    connect(search_, &QLineEdit::textChanged, this, &VaultBrowserView::setQuery);
    findAction_ = new QAction(tr("Find"), this);
    findAction_->setObjectName(QStringLiteral("findAction"));
    findAction_->setShortcut(QKeySequence::Find);
    // Find only acts while focus is within this view, so the same shortcut elsewhere in the window
    // is left alone.
    findAction_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(findAction_);
    connect(findAction_, &QAction::triggered, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kBarMargin, 0, kBarMargin, kBarMargin);
    searchRow->addWidget(search_);
    stack->addLayout(searchRow);

    contentStack_ = new QStackedWidget(content_);
    listPage_ = new QWidget(contentStack_);
    auto* layers = new QStackedLayout(listPage_);
    // StackAll shows both layers at once, so the placeholder can sit over the list rather than
    // replace it.
    layers->setStackingMode(QStackedLayout::StackAll);
    list_ = new QListView(listPage_);
    list_->setObjectName(QStringLiteral("itemList"));
    list_->setAccessibleName(tr("Items"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model reads the session's items through this getter; updateList only hands it the
    // positions to show.
    itemModel_ = new VaultItemListModel(
        [this]() -> const std::vector<davivived::VaultItem>& { return session_.items(); }, list_);
    list_->setModel(itemModel_);
    list_->setItemDelegate(new VaultItemDelegate(list_));
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VaultBrowserView::followListSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Only a click on a row opens a menu; the menu deletes itself once closed.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = makeItemMenu(index.data(VaultItemListModel::IdRole).toString().toStdString(), list_);
        if (menu == nullptr) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    listPlaceholder_ = makePlaceholder(listPage_, DisplayStyle::Ground::base, listPlaceholderTitle_,
                                       listPlaceholderSymbol_, listPlaceholderDescription_);
    listPlaceholder_->setObjectName(QStringLiteral("listPlaceholder"));
    // Clicks pass through the placeholder to the list underneath.
    listPlaceholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layers->addWidget(list_);
    layers->addWidget(listPlaceholder_);
    contentStack_->addWidget(listPage_);
    stack->addWidget(contentStack_, 1);

    // What of the organisations could not be opened: said quietly, not as a failure.
    notices_ = new QLabel(content_);
    notices_->setObjectName(QStringLiteral("sharingNotices"));
    notices_->setWordWrap(true);
    // Plain text, so names in the notices are never read as markup.
    notices_->setTextFormat(Qt::PlainText);
    notices_->setContentsMargins(kBarMargin + 4, 6, kBarMargin, kBarMargin);
    DisplayStyle::apply(notices_, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextRole(notices_, DisplayStyle::ColorRole::secondaryOnWindow);
    notices_->hide();
    stack->addWidget(notices_);
    return content_;
}

QWidget* VaultBrowserView::buildDetail() {
    detailStack_ = new QStackedWidget(this);
    detailStack_->setObjectName(QStringLiteral("detailColumn"));
    detailStack_->setMinimumWidth(kDetailMinimumWidth);
    // The detail placeholder's labels stay local, since its text never changes after this.
    QLabel* title = nullptr;
    QLabel* symbol = nullptr;
    QLabel* description = nullptr;
    detailPlaceholder_ = makePlaceholder(detailStack_, DisplayStyle::Ground::window, title, symbol, description);
    detailPlaceholder_->setObjectName(QStringLiteral("detailPlaceholder"));
    showPlaceholder({tr("No Item Selected"), Icons::Symbol::sidebarRight, tr("Select an item to see its details.")},
                    title, symbol, description);
    detail_ = new ItemDetailView(
        services_,
        [this] {
            if (const auto& itemId = detail_->itemId()) session_.recordUsage(*itemId);
        },
        [this] {
            if (const auto& itemId = detail_->itemId()) openEditor(Editing::existing(*itemId));
        },
        detailStack_);
    // Saving goes through the session, and each destination folder is remembered in the settings.
    detail_->setAttachmentSaving(SessionAttachmentSaving::over(session_, settings_));
    // An item that asks for the master password shows its secrets once the session confirmed
    // it; the confirmation lasts while it stays selected.
    detail_->setReprompt(ItemDetailView::Reprompt{
        .isConfirmed = [this](const std::string& itemId) { return session_.isConfirmed(itemId); },
        .ask =
            [this](const std::string& itemId, std::function<void()> proceed) {
                RepromptGate::ask(session_, this, itemId, MasterPasswordPrompt::itemSentence(), std::move(proceed));
            }});
    // The star and the folder of any item, one the person may only read included, go through
    // the session's partial update; a refusal is the session's to show, and the toggle goes
    // back to what the vault holds.
    detail_->setOrganizing(ItemDetailView::Organizing{.set =
                                                          [this](std::optional<std::string> folderId, bool favorite) {
                                                              // The item is read when the toggle is used, not when
                                                              // the hook is built.
                                                              const auto& itemId = detail_->itemId();
                                                              if (!itemId) return;
                                                              // The session's answer can come after the view is
                                                              // gone; the guarded pointer is checked before use.
                                                              QPointer<VaultBrowserView> self(this);
                                                              session_.setFolderAndFavorite(
                                                                  *itemId, std::move(folderId), favorite,
                                                                  [self](std::optional<davivived::VaultItem> saved) {
                                                                      // A saved change needs nothing here: the session's
                                                                      // items signal redraws the detail.
                                                                      if (saved) return;
                                                                      if (VaultBrowserView* view = self.data()) {
                                                                          view->detail_->showStoredOrganizing();
                                                                      }
                                                                  });
                                                          },
                                                      .folders =
                                                          [this] {
                                                              std::vector<std::pair<std::string, std::string>> folders;
                                                              // Id and name pairs, in the order the session lists
                                                              // its folders.
                                                              for (const auto& folder : session_.folders())
                                                                  folders.emplace_back(folder.id, folder.name);
                                                              return folders;
                                                          },
                                                      .archive =
                                                          [this](bool archived) {
                                                              if (const auto& itemId = detail_->itemId())
                                                                  setArchived(*itemId, archived);
                                                          }});
    // Added first, so the placeholder is what the detail column shows until updateDetail chooses.
    detailStack_->addWidget(detailPlaceholder_);
    detailStack_->addWidget(detail_);
    return detailStack_;
}

// ---- State changes -------------------------------------------------------------------------------

void VaultBrowserView::setQuery(const QString& query) {
    // Unchanged text does nothing. While codes are shown only the codes list is filtered, and the
    // item list is redrawn once it comes back.
    if (state_.query == query) return;
    state_.query = query;
    if (CodesListView* codes = codes_.data()) {
        codes->setQuery(query);
    } else {
        updateList();
    }
}

void VaultBrowserView::setSortRaw(const QString& raw) {
    if (state_.sortRaw == raw) return;
    state_.sortRaw = raw;
    updateSortChecks();
    // The codes list has no sort of its own, so only the item list is redrawn.
    if (!state_.showsCodes()) updateList();
}

void VaultBrowserView::updateArchiveEntry() {
    const auto& items = session_.items();
    // The whole vault is checked, not the filtered list.
    const bool any = std::any_of(items.begin(), items.end(), [](const auto& item) { return item.isArchived(); });
    const auto& entries = sidebarEntries_;
    for (int row = 0; row < sidebar_->count() && row < static_cast<int>(entries.size()); ++row) {
        if (entries[static_cast<std::size_t>(row)].filter == SidebarFilter::archive())
            sidebar_->item(row)->setHidden(!any);
    }
    // The last archived item gone, the archive's list gives way to every item.
    if (!any && state_.sidebarSelection == SidebarFilter::archive()) selectSidebar(SidebarFilter::all());
}

void VaultBrowserView::setArchived(const std::string& itemId, bool archived) {
    // The session's answer brings the new items: the list, the sidebar and the detail follow.
    // A refusal is the session's to show; the detail's toggle goes back to what the vault holds.
    QPointer<VaultBrowserView> self(this);
    // Only a refusal is handled here; a success arrives as changed items.
    session_.setArchived(itemId, archived, [self](std::optional<davivived::VaultItem> saved) {
        if (saved) return;
        if (VaultBrowserView* view = self.data()) view->detail_->showStoredOrganizing();
    });
}

QMenu* VaultBrowserView::makeItemMenu(const std::string& itemId, QWidget* parent) {
    // Nothing when the item is not in the vault; the caller then shows no menu.
    const davivived::VaultItem* item = findItem(itemId);
    if (item == nullptr) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("itemMenu"));
    const bool archived = item->isArchived();
    QAction* archive =
        menu->addAction(Icons::icon(Icons::Symbol::archivebox), archived ? tr("Unarchive") : tr("Archive"));
    archive->setObjectName(QStringLiteral("archiveAction"));
    connect(archive, &QAction::triggered, this, [this, itemId, archived] { setArchived(itemId, !archived); });
    return menu;
}

void VaultBrowserView::selectSidebar(const SidebarFilter& filter) {
    const auto& entries = sidebarEntries_;
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        // The matching row is moved even when the state already holds this choice, so a call from
        // code also marks the sidebar.
        if (entries[static_cast<std::size_t>(row)].filter == filter && sidebar_->currentRow() != row) {
            const QSignalBlocker blocker(sidebar_);
            sidebar_->setCurrentRow(row);
        }
    }
    // An unchanged choice stops here, before the content mode and the list are redrawn.
    if (state_.sidebarSelection == filter) return;
    // The search text and the selected item stay.
    state_.sidebarSelection = filter;
    // The content mode comes first, so when leaving codes the item list is back in place before it
    // is redrawn.
    updateContentMode();
    if (!state_.showsCodes()) updateList();
}

void VaultBrowserView::selectItem(const std::optional<std::string>& itemId) {
    if (state_.selectedItemId == itemId) return;
    state_.selectedItemId = itemId;
    // A confirmation of the master password covers the selected item only.
    session_.forgetConfirmation();
    // Whichever list is showing mirrors the new selection.
    if (CodesListView* codes = codes_.data()) {
        codes->setSelectedItemId(itemId);
    } else {
        restoreListSelection();
    }
    // False: the same item stays as it is unless it changed or its secrets' masking did.
    updateDetail(false);
}

void VaultBrowserView::updateContentMode() {
    const bool codes = state_.showsCodes();
    title_->setText(state_.title());
    // New items and sorting belong to the item list only, and hide while codes are shown.
    newItem_->setVisible(!codes);
    sort_->setVisible(!codes);
    content_->setMinimumWidth(codes ? kCodesListMinimumWidth : kItemListMinimumWidth);
    if (codes && !codes_) {
        // A fresh codes list each time: no copy mark, no large-type window from before.
        auto* view = new CodesListView(
            services_, [this]() -> const std::vector<davivived::VaultItem>& { return session_.items(); },
            [this](const std::string& itemId) { session_.recordUsage(itemId); }, contentStack_);
        // Each copy of a code of a login that asks for the master password asks for it.
        view->model().setConfirm([this](const std::string& itemId, std::function<void()> proceed) {
            const davivived::VaultItem* item = findItem(itemId);
            if (item != nullptr) RepromptGate::eachTime(session_, this, *item, std::move(proceed));
        });
        // The new list starts from the current search and selection.
        view->setQuery(state_.query);
        view->setSelectedItemId(state_.selectedItemId);
        connect(view, &CodesListView::selectedItemIdChanged, this,
                [this](const std::optional<std::string>& itemId) { selectItem(itemId); });
        codes_ = view;
        contentStack_->addWidget(view);
        contentStack_->setCurrentWidget(view);
        // The middle column is widened to the codes list's ideal width, taken from the detail
        // column; for sizes {200, 250, 600} and an ideal width of 300 the result would be {200,
        // 300, 550}. A column already wide enough keeps its size.
        QList<int> sizes = splitter_->sizes();
        if (sizes.size() == 3 && sizes[1] < kCodesListIdealWidth) {
            sizes[2] -= kCodesListIdealWidth - sizes[1];
            sizes[1] = kCodesListIdealWidth;
            splitter_->setSizes(sizes);
        }
    } else if (!codes && codes_) {
        // The item page is shown before the codes list is removed and deleted; the guarded pointer
        // then reads null.
        contentStack_->setCurrentWidget(listPage_);
        CodesListView* view = codes_.data();
        contentStack_->removeWidget(view);
        delete view;
    }
}

void VaultBrowserView::updateSortChecks() {
    const auto checked = state_.checkedSort();
    for (QAction* action : sortGroup_->actions()) {
        // No mark at all when the stored text names no order; otherwise exactly the option with
        // the same raw value.
        action->setChecked(checked && action->data().toString().toStdString() == checked->rawValue());
    }
}

void VaultBrowserView::updateList() {
    itemModel_->setPositions(
        state_.sidebarSelection.vaultScope().narrow(session_.items(), session_.itemPositions(state_.filter())));
    // The model was just given new rows, so the selection is put back onto the selected item's new
    // row.
    restoreListSelection();
    const bool empty = itemModel_->rowCount() == 0;
    // The placeholder's texts are set only when it is shown.
    if (empty) {
        showPlaceholder(state_.emptyState(), listPlaceholderTitle_, listPlaceholderSymbol_,
                        listPlaceholderDescription_);
    }
    listPlaceholder_->setVisible(empty);
    // Over the list, not under it.
    if (empty) listPlaceholder_->raise();
}

void VaultBrowserView::restoreListSelection() {
    // -1 when nothing is selected or the selected item is not in the filtered list.
    const int row = state_.selectedItemId ? itemModel_->rowOf(*state_.selectedItemId) : -1;
    // Set around the selection change so followListSelection ignores what this method causes
    // itself.
    restoringSelection_ = true;
    if (row >= 0) {
        const QModelIndex index = itemModel_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        // The row is hidden (or nothing is selected); the selection itself stays.
        list_->selectionModel()->clear();
    }
    restoringSelection_ = false;
}

void VaultBrowserView::followListSelection() {
    // Only the user's own changes in the list pass this check.
    if (restoringSelection_) return;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    std::optional<std::string> itemId;
    // Single selection: the first selected index, when there is one, is the only one.
    if (!selected.isEmpty()) itemId = selected.front().data(VaultItemListModel::IdRole).toString().toStdString();
    if (state_.selectedItemId == itemId) return;
    state_.selectedItemId = itemId;
    // A different item drops the earlier confirmation of the master password.
    session_.forgetConfirmation();
    updateDetail(false);
}

const davivived::VaultItem* VaultBrowserView::findItem(const std::string& itemId) const {
    // A linear scan; the pointer returned points into the session's items and is only valid until
    // they change.
    for (const auto& item : session_.items()) {
        if (item.id == itemId) return &item;
    }
    return nullptr;
}

void VaultBrowserView::updateDetail(bool itemsChanged) {
    // Among all items, not the filtered list: a hidden row still shows its item.
    const davivived::VaultItem* found = state_.selectedItemId ? findItem(*state_.selectedItemId) : nullptr;
    if (found == nullptr) {
        // The form stays behind the placeholder: what a confirmation showed in it goes with the
        // confirmation.
        const davivived::VaultItem* shown = detail_->itemId() ? findItem(*detail_->itemId()) : nullptr;
        // Reloaded only when the shown item's masking differs from what the session now allows.
        if (shown != nullptr && detail_->withholdsSecrets() != RepromptGate::withholds(session_, *shown))
            detail_->setItem(*shown);
        detailStack_->setCurrentWidget(detailPlaceholder_);
        return;
    }
    // A confirmation that ended (the item deselected, then chosen again) masks the form again.
    if (itemsChanged || detail_->itemId() != found->id ||
        detail_->withholdsSecrets() != RepromptGate::withholds(session_, *found)) {
        detail_->setSharingLine(VaultBrowserModel::sharingLine(*found, session_.sharing()));
        detail_->setItem(*found);
    }
    detailStack_->setCurrentWidget(detail_);
}

// ---- Refresh and the editor ----------------------------------------------------------------------

void VaultBrowserView::setRefreshing(bool refreshing) {
    state_.isRefreshing = refreshing;
    refreshAction_->setEnabled(!refreshing);
    // The button gives way to the busy indicator for as long as the refresh runs.
    refresh_->setVisible(!refreshing);
    refreshProgress_->setVisible(refreshing);
}

void VaultBrowserView::startRefresh() {
    // A second refresh is ignored while one runs, whether it comes from the button or the
    // shortcut.
    if (state_.isRefreshing) return;
    setRefreshing(true);
    QPointer<VaultBrowserView> self(this);
    // The result is the session's to report (its error text); only the indicator ends here.
    session_.refresh([self](bool) {
        if (self.isNull()) return;
        self->setRefreshing(false);
        emit self->refreshFinished();
    });
}

void VaultBrowserView::openEditor(const Editing& editing) {
    if (const auto itemId = editing.existingId()) {
        // The editor never opens for an item its organisation lets the person only read, nor for
        // one that asks for the master password before it was confirmed (the detail asks).
        if (const davivived::VaultItem* item = findItem(*itemId);
            item != nullptr && (!item->canEdit || RepromptGate::withholds(session_, *item)))
            return;
    }
    // The state takes the request even when the sheet already open is kept.
    state_.editing = editing;
    const std::string identity = editing.id();
    // Asking again for what is already open keeps that sheet.
    if (editor_ && editorId_ == identity) return;
    if (QDialog* previous = editor_.data()) {
        // Cleared before the close, so the old sheet's finished handler sees another sheet in
        // place and leaves state_.editing alone.
        editor_ = nullptr;
        previous->close();
    }
    QDialog* sheet = nullptr;
    if (const auto kind = editing.newKind()) {
        sheet = new ItemEditorView(editorSession_, *kind, settings_, this, nullptr, &services_.clipboard);
    } else if (const davivived::VaultItem* item = findItem(*editing.existingId())) {
        sheet = new ItemEditorView(editorSession_, *item, settings_, this, nullptr, &services_.clipboard);
    } else {
        // The item left the vault: an empty sheet, closed with Escape or the window's close.
        sheet = new QDialog(this);
        sheet->setObjectName(QStringLiteral("emptyEditorSheet"));
    }
    // The sheet deletes itself once closed, and blocks only this window while it is open.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    editor_ = sheet;
    editorId_ = identity;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the sheet still current clears the pointer and the editing state.
        if (editor_.data() != sheet) return;
        editor_ = nullptr;
        state_.editing.reset();
    });
    // open() returns at once; the result arrives through finished.
    sheet->open();
}

}  // namespace corvanta
