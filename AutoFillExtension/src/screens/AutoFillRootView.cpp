/*
 * Presents the item picker inside a navigation frame. It first shows an unlock screen over the
 * supplied unlocker, and once that screen reports the decrypted items it builds a search field
 * over a list. The list rows come from CredentialFill::listResults, filtered by the service hosts,
 * the query and any one-time-code or passkey requirement. A click or Return on a row hands a copy
 * of the item to onPick, and Cancel goes to onCancel. If the vault is gone when a row is picked,
 * the view locks again.
 */
#include "screens/AutoFillRootView.hpp"

#include "screens/ContentUnavailableView.hpp"
#include "screens/ExtensionIcons.hpp"
#include "screens/ItemListModel.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/VaultUnlockView.hpp"

#include "vaultstore/fill/CredentialFill.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

namespace autofill {

AutoFillRootView::EmptyState AutoFillRootView::emptyStateFor(bool requiresOneTimeCode,
                                                             const std::optional<std::string>& requiresPasskeyFor) {
    // The passkey requirement is checked first, so when both requirements are set the passkey
    // wording wins.
    if (requiresPasskeyFor) {
        return {tr("No Passkeys"), QStringLiteral("person.badge.key"), tr("This vault has no passkey for this site.")};
    }
    if (requiresOneTimeCode) {
        return {tr("No One-Time Codes"), QStringLiteral("clock.badge.questionmark"),
                tr("No item here has a verification-code secret.")};
    }
    return {tr("No Matches"), QStringLiteral("magnifyingglass"), tr("Search to use a login saved for another site.")};
}

AutoFillRootView::AutoFillRootView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new NavigationFrame(tr("Corvanta"), this);
    layout->addWidget(frame_);
    // If onCancel is empty, Cancel does nothing.
    connect(frame_, &NavigationFrame::cancelRequested, this, [this] {
        if (inputs_.onCancel) inputs_.onCancel();
    });

    showUnlockScreen();
}

void AutoFillRootView::showUnlockScreen() {
    // A fresh unlock view is made each time, so after lock() the user must unlock again before any
    // item is shown.
    frame_->setContent(new VaultUnlockView(
        inputs_.unlocker, [this](std::vector<davivived::VaultItem> items) { handleUnlocked(std::move(items)); }, true,
        inputs_.authenticator));
}

AutoFillRootView::~AutoFillRootView() = default;

VaultUnlockView* AutoFillRootView::unlockView() const {
    // Before the unlock the frame holds the unlock view; after it the frame holds the list page,
    // so this reports nullptr.
    return unlocked_ ? nullptr : qobject_cast<VaultUnlockView*>(frame_->content());
}

QString AutoFillRootView::query() const {
    // There is no search field before the unlock, so the query is empty until then.
    return search_ != nullptr ? search_->text() : QString();
}

std::vector<davivived::VaultItem> AutoFillRootView::results() const {
    // The UTF-8 bytes are held in a local array so that the string_view passed below points at
    // memory that lives for the whole call.
    const QByteArray query = this->query().toUtf8();
    std::optional<std::string_view> passkeyFor;
    if (inputs_.requiresPasskeyFor) passkeyFor = *inputs_.requiresPasskeyFor;
    return vaultstore::CredentialFill::listResults(
        items_, inputs_.serviceHosts, std::string_view(query.constData(), static_cast<std::size_t>(query.size())),
        inputs_.requiresOneTimeCode, passkeyFor);
}

void AutoFillRootView::handleUnlocked(std::vector<davivived::VaultItem> items) {
    // A repeated report from the unlock view is ignored, so the list page is built only once per
    // unlock.
    if (unlocked_) return;
    items_ = std::move(items);
    unlocked_ = true;

    listPage_ = new QWidget;
    auto* page = new QVBoxLayout(listPage_);
    page->setContentsMargins(10, 10, 10, 10);
    page->setSpacing(8);
    search_ = new QLineEdit(listPage_);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(tr("Search all items"));
    search_->setAccessibleName(tr("Search all items"));
    search_->setClearButtonEnabled(true);
    search_->addAction(ExtensionIcons::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    page->addWidget(search_);

    // The list and the empty state share one cell; the empty state lies over the list.
    auto* stackHolder = new QWidget(listPage_);
    auto* stack = new QStackedLayout(stackHolder);
    // StackAll shows both widgets at once instead of one at a time, which is what lets the empty
    // state lie over the list.
    stack->setStackingMode(QStackedLayout::StackAll);
    list_ = new QListView(stackHolder);
    list_->setObjectName(QStringLiteral("itemList"));
    list_->setUniformItemSizes(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    model_ = new ItemListModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new ItemRowDelegate(list_));
    // The filter turns Return or Enter on the list into a pick (see eventFilter).
    list_->installEventFilter(this);
    const EmptyState state = emptyStateFor(inputs_.requiresOneTimeCode, inputs_.requiresPasskeyFor);
    empty_ = new ContentUnavailableView(state.title, state.symbol, state.description,
                                        ContentUnavailableView::Ground::base, stackHolder);
    empty_->setObjectName(QStringLiteral("emptyState"));
    // The search field stays usable behind the empty state, and clicks pass through it.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(empty_);
    stack->addWidget(list_);
    page->addWidget(stackHolder, 1);

    connect(search_, &QLineEdit::textChanged, this, [this] { refreshResults(); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });

    frame_->setContent(listPage_);
    // Fills the list for the empty query at once, so the first view already shows the matches for
    // the service hosts.
    refreshResults();
    search_->setFocus();
}

void AutoFillRootView::lock() {
    items_.clear();
    model_->setItems({});
    inputs_.unlocker.clearSensitiveState();
    unlocked_ = false;
    // The list page goes with its rows; nothing of the vault stays behind on the screen.
    listPage_ = nullptr;
    search_ = nullptr;
    list_ = nullptr;
    model_ = nullptr;
    empty_ = nullptr;
    showUnlockScreen();
}

void AutoFillRootView::refreshResults() {
    model_->setItems(results());
    // With no rows the empty state is shown and raised above the list, because both share the
    // cell; with rows it is hidden.
    const bool none = model_->rowCount() == 0;
    empty_->setVisible(none);
    if (none) empty_->raise();
}

void AutoFillRootView::activateRow(int row) {
    // Ignores out-of-range rows, and any pick after lock() has cleared the model.
    if (model_ == nullptr || row < 0 || row >= model_->rowCount()) return;
    // Asked of the folder at every pick, as the browser host asks before every request: the
    // application may have logged out since the unlock, and then nothing here is to be filled.
    if (!inputs_.unlocker.hasVault()) {
        lock();
        return;
    }
    // A copy: the owner may replace this screen while handling the pick.
    const davivived::VaultItem item = model_->items()[static_cast<std::size_t>(row)];
    if (inputs_.onPick) inputs_.onPick(item);
}

bool AutoFillRootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a key with a current row is consumed; any other key falls through to the list's own
        // handling.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && list_->currentIndex().isValid()) {
            activateRow(list_->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace autofill
