#include "corvanta/quickaccess/QuickAccessView.hpp"

#include "QuickAccessRow.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/RepromptGate.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/quickaccess/QuickAccessGeneratorSection.hpp"
#include "corvanta/text/AccentText.hpp"
#include "corvanta/unlock/BiometricAuth.hpp"
#include "platform/auth/Authenticator.hpp"
#include "vaultstore/items/VaultFilter.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvanta {

namespace {

using Mode = QuickAccessNavigation::Mode;
using Outcome = QuickAccessNavigation::UnlockOutcome;
using State = vaultstore::AppSession::State;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A link's text: the accent for small text on the page it is drawn on (AccentText); flat and
// frameless, the link shows the page's window colour around its text. The page's palette, not
// the link's own: Qt leaves a widget with its own style sheet out when it hands a new application
// palette down, so after a switch of scheme the link's own palette still holds the one before
// (until its style changes again, and the scheme's style is set first).
void recolourLink(QPushButton* link, const QWidget* page) {
    AccentText::apply(link, page->palette(), QPalette::Window);
}

// A button drawn as a link: no frame, its text in the accent's hue, chosen again whenever the
// page's palette or the link's style changes, so that a panel left open across a switch of
// scheme reads as one built in the new scheme.
QPushButton* linkButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    recolourLink(button, parent);
    const auto recolour = [link = QPointer<QPushButton>(button), page = QPointer<QWidget>(parent)] {
        if (link && page) recolourLink(link, page);
    };
    DisplayStyle::whenRestyled(parent, recolour);
    DisplayStyle::whenRestyled(button, recolour);
    return button;
}

}  // namespace

QuickAccessView::QuickAccessView(QuickAccessServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("quickAccess"));
    setAccessibleName(tr("Corvanta"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The width is fixed; the height follows the page shown.
    column->setSizeConstraint(QLayout::SetFixedSize);

    buildLockedPage();
    buildListPage();
    buildGeneratorPage();
    for (QWidget* page : {lockedPage_, listPage_, static_cast<QWidget*>(generator_)}) {
        page->setFixedWidth(kWidth);
        page->hide();
        column->addWidget(page);
    }

    vaultstore::AppSession& session = services_.session;
    // Leaving the unlocked vault drops every row at once, whatever page is shown: no widget of
    // the panel keeps an item's name or a button that copies one of its values.
    connect(&session, &vaultstore::AppSession::stateChanged, this, [this] {
        if (services_.session.state() != State::unlocked) dropRows();
    });
    // Queued: the session emits in the middle of an operation's apply step, and a copy
    // button must not be deleted while its own click is being handled.
    connect(&session, &vaultstore::AppSession::stateChanged, this, &QuickAccessView::onSessionStateChanged,
            Qt::QueuedConnection);
    for (auto signal : {&vaultstore::AppSession::itemsChanged, &vaultstore::AppSession::usageChanged}) {
        connect(
            &session, signal, this,
            [this] {
                if (page_ == Page::list) rebuildRows();
            },
            Qt::QueuedConnection);
    }
    connect(
        &session, &vaultstore::AppSession::isBiometricEnabledChanged, this,
        [this] {
            if (page_ == Page::locked) updateLockedPage();
        },
        Qt::QueuedConnection);

    updatePage();
}

QuickAccessView::~QuickAccessView() = default;

int QuickAccessView::listHeight(int rows) {
    return std::min(kRowHeight * rows + kListPadding, kListMaxHeight);
}

// ---- Pages ----------------------------------------------------------------------------------

void QuickAccessView::buildLockedPage() {
    lockedPage_ = new QWidget(this);
    lockedPage_->setObjectName(QStringLiteral("lockedPage"));
    auto* column = new QVBoxLayout(lockedPage_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter);

    auto* symbol = new QLabel(lockedPage_);
    symbol->setObjectName(QStringLiteral("lockSymbol"));
    Icons::apply(symbol, Icons::Symbol::lockShield, QSize(32, 32), DisplayStyle::accent());
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    headline_ = new QLabel(lockedPage_);
    headline_->setObjectName(QStringLiteral("headline"));
    DisplayStyle::apply(headline_, DisplayStyle::TextStyle::headline);
    column->addWidget(headline_, 0, Qt::AlignHCenter);

    unlock_ = new QPushButton(lockedPage_);
    unlock_->setObjectName(QStringLiteral("unlock"));
    unlock_->setDefault(true);
    {
        // The prominent style: filled with the accent colour.
        QPalette palette = unlock_->palette();
        palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        unlock_->setPalette(palette);
        unlock_->setMinimumWidth(120);
    }
    connect(unlock_, &QPushButton::clicked, this, [this] {
        // The panel follows the session's state; the outcome itself changes nothing here.
        attemptUnlock([](Outcome) {});
    });
    column->addWidget(unlock_, 0, Qt::AlignHCenter);

    unlockToGenerate_ = linkButton(tr("Unlock to Generate"), QStringLiteral("unlockToGenerate"), lockedPage_);
    connect(unlockToGenerate_, &QPushButton::clicked, this, &QuickAccessView::unlockToGenerate);
    column->addWidget(unlockToGenerate_, 0, Qt::AlignHCenter);

    auto* open = linkButton(tr("Open Corvanta"), QStringLiteral("openCorvanta"), lockedPage_);
    connect(open, &QPushButton::clicked, this, &QuickAccessView::openMainWindow);
    column->addWidget(open, 0, Qt::AlignHCenter);
}

void QuickAccessView::buildListPage() {
    listPage_ = new QWidget(this);
    listPage_->setObjectName(QStringLiteral("listPage"));
    auto* column = new QVBoxLayout(listPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(10, 10, 10, 10);
    search_ = new QLineEdit(listPage_);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(tr("Search"));
    search_->setAccessibleName(tr("Search"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &QuickAccessView::rebuildRows);
    searchBox->addWidget(search_);
    column->addLayout(searchBox);
    column->addWidget(divider(listPage_));

    results_ = new QScrollArea(listPage_);
    results_->setObjectName(QStringLiteral("results"));
    results_->setFrameShape(QFrame::NoFrame);
    results_->setWidgetResizable(true);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsHolder_ = new QWidget(results_);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, kListPadding / 2, 0, kListPadding / 2);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);
    results_->setWidget(rowsHolder_);
    column->addWidget(results_);

    empty_ = new QLabel(listPage_);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setContentsMargins(20, 20, 20, 20);
    empty_->setAlignment(Qt::AlignCenter);
    DisplayStyle::apply(empty_, DisplayStyle::TextStyle::callout);
    DisplayStyle::setTextColor(empty_, DisplayStyle::secondary());
    column->addWidget(empty_);

    column->addWidget(divider(listPage_));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 10, 10, 10);
    footer->setSpacing(12);
    auto* open = linkButton(tr("Open Corvanta"), QStringLiteral("openCorvanta"), listPage_);
    connect(open, &QPushButton::clicked, this, &QuickAccessView::openMainWindow);
    auto* generate = linkButton(tr("Generate"), QStringLiteral("generate"), listPage_);
    connect(generate, &QPushButton::clicked, this, [this] { navigate(Mode::generator); });
    auto* lock = linkButton(tr("Lock"), QStringLiteral("lock"), listPage_);
    connect(lock, &QPushButton::clicked, this,
            [this] { services_.session.lock(vaultstore::AppSession::LockReason::userRequested); });
    for (QPushButton* button : {open, generate, lock}) DisplayStyle::apply(button, DisplayStyle::TextStyle::callout);
    footer->addWidget(open);
    footer->addStretch(1);
    footer->addWidget(generate);
    footer->addWidget(lock);
    column->addLayout(footer);
}

void QuickAccessView::buildGeneratorPage() {
    generator_ = new QuickAccessGeneratorSection(
        services_.display, services_.settings, [this] { navigate(Mode::list); }, [this] { navigate(Mode::list); },
        this);
}

void QuickAccessView::updatePage(bool appearing) {
    Page wanted = Page::locked;
    if (services_.session.state() == State::unlocked) {
        wanted = navigation_.mode == Mode::generator ? Page::generator : Page::list;
    }
    const Page before = page_;
    page_ = wanted;
    lockedPage_->setVisible(wanted == Page::locked);
    listPage_->setVisible(wanted == Page::list);
    generator_->setVisible(wanted == Page::generator);
    // The rows live only on the list page.
    if (wanted != Page::list) dropRows();
    switch (wanted) {
        case Page::locked:
            updateLockedPage();
            break;
        case Page::list:
            rebuildRows();
            // Typing goes into the search as soon as the list appears.
            if (before != Page::list || appearing) search_->setFocus(Qt::OtherFocusReason);
            break;
        case Page::generator:
            break;
    }
}

void QuickAccessView::updateLockedPage() {
    const State state = services_.session.state();
    headline_->setText(state == State::loggedOut ? tr("Not logged in") : tr("Vault locked"));
    const bool offerUnlock = state == State::locked && services_.session.isBiometricEnabled() && canPrompt();
    unlock_->setVisible(offerUnlock);
    const QString label = tr("Unlock");
    unlock_->setText(label);
    unlock_->setAccessibleName(label);
    unlockToGenerate_->setVisible(state == State::locked);
}

void QuickAccessView::dropRows() {
    const QList<QWidget*> rows = std::exchange(rows_, {});
    for (QWidget* row : rows) delete row;
}

void QuickAccessView::rebuildRows() {
    if (page_ != Page::list) return;
    dropRows();

    const vaultstore::VaultFilter filter{.query = search_->text().toStdString(),
                                         .types = {davivived::ItemKind::login, davivived::ItemKind::card},
                                         .favoritesOnly = false,
                                         .sort = vaultstore::VaultFilter::Sort::recentlyUsed};
    std::vector<davivived::VaultItem> visible = services_.session.items(filter);
    if (visible.size() > static_cast<std::size_t>(kVisibleRows)) visible.resize(kVisibleRows);

    int position = 0;
    for (const davivived::VaultItem& item : visible) {
        auto* row = new QuickAccessRow(
            item, [this](const std::string& itemId) { return currentItem(itemId); },
            [this](std::string_view value, const std::string& itemId) { copy(value, itemId); },
            [this] { return services_.display.ticker.now(); }, rowsHolder_);
        row->setConfirm([this](const std::string& itemId, QuickAccessRow::Field field) {
            confirmCopy(itemId, static_cast<int>(field));
        });
        row->setFixedHeight(kRowHeight);
        rowsLayout_->insertWidget(position++, row);
        rows_.append(row);
    }
    const bool any = !rows_.isEmpty();
    results_->setVisible(any);
    results_->setFixedHeight(listHeight(static_cast<int>(rows_.size())));
    empty_->setVisible(!any);
    empty_->setText(search_->text().isEmpty() ? tr("No logins or cards yet.") : tr("No matches."));
}

// ---- Events and actions -------------------------------------------------------------------

void QuickAccessView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (services_.session.state() != State::unlocked) navigation_.show(Mode::list);
    updatePage(/*appearing=*/true);
}

void QuickAccessView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The panel closed: it opens again on its list, and an unlock still being answered may
    // no longer change the page.
    navigation_.show(Mode::list);
}

void QuickAccessView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // The colour scheme changed while the panel lives on (it lasts as long as the application):
    // what is drawn in the secondary colour takes the new one. Queued: the application is still
    // handing the change to every widget, rows included, and those must not go in the middle.
    QMetaObject::invokeMethod(
        this,
        [this] {
            DisplayStyle::setTextColor(empty_, DisplayStyle::secondary());
            rebuildRows();
        },
        Qt::QueuedConnection);
}

void QuickAccessView::onSessionStateChanged() {
    if (services_.session.state() != State::unlocked) navigation_.show(Mode::list);
    updatePage();
}

void QuickAccessView::navigate(Mode mode) {
    navigation_.show(mode);
    updatePage();
}

void QuickAccessView::attemptUnlock(std::function<void(Outcome)> done) {
    ++unlocking_;
    // The answer comes only while the panel exists: the panel is the prompt's receiver.
    BiometricAuth::authenticateReturningContext(
        services_.authenticator, BiometricAuth::kUnlockReason, this,
        [this, done = std::move(done)](std::shared_ptr<platform::AuthContext> context) mutable {
            unlockWithContext(std::move(context), std::move(done));
        });
}

void QuickAccessView::unlockWithContext(std::shared_ptr<platform::AuthContext> context,
                                        std::function<void(Outcome)> done) {
    if (!context) {
        endUnlock(Outcome::failed, done);
        return;
    }
    const QPointer<QuickAccessView> self(this);
    services_.session.unlockWithStoredKey(std::move(context), [self, done = std::move(done)](std::exception_ptr error) {
        // A failure is dropped without a message: the panel stays on its locked page.
        if (QuickAccessView* view = self.data()) {
            const bool unlocked = !error && view->services_.session.state() == State::unlocked;
            view->endUnlock(unlocked ? Outcome::unlocked : Outcome::failed, done);
        }
    });
}

void QuickAccessView::endUnlock(Outcome outcome, const std::function<void(Outcome)>& done) {
    --unlocking_;
    if (done) done(outcome);
}

void QuickAccessView::unlockToGenerate() {
    if (services_.session.isBiometricEnabled() && canPrompt()) {
        const int token = navigation_.beginUnlock();
        attemptUnlock([this, token](Outcome outcome) {
            navigation_.finishUnlock(token, outcome);
            updatePage();
        });
        return;
    }
    // No stored-key unlock here: the user unlocks in the main window.
    navigate(Mode::list);
    openMainWindow();
}

bool QuickAccessView::canPrompt() const {
    return BiometricAuth::availablePolicy(services_.authenticator.get()).has_value();
}

void QuickAccessView::openMainWindow() {
    if (services_.openMainWindow) services_.openMainWindow();
}

const davivived::VaultItem* QuickAccessView::currentItem(const std::string& itemId) const {
    const vaultstore::AppSession& session = services_.session;
    if (session.state() != State::unlocked) return nullptr;
    const auto& items = session.items();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&itemId](const davivived::VaultItem& item) { return item.id == itemId; });
    return found != items.end() ? &*found : nullptr;
}

void QuickAccessView::confirmCopy(const std::string& itemId, int field) {
    const auto which = static_cast<QuickAccessRow::Field>(field);
    const QPointer<QuickAccessView> self(this);
    // Each copy asks: the panel has no selection for a confirmation to cover.
    prompt_ = RepromptGate::ask(
        services_.session, window(), std::nullopt, MasterPasswordPrompt::itemSentence(), [self, itemId, which] {
            QuickAccessView* view = self.data();
            if (view == nullptr) return;
            // The item as the session holds it now; the code of this moment.
            const davivived::VaultItem* item = view->currentItem(itemId);
            if (item == nullptr) return;
            const auto value = QuickAccessRow::value(*item, which, view->services_.display.ticker.now());
            if (value) view->copy(*value, itemId);
        });
}

void QuickAccessView::copy(std::string_view value, const std::string& itemId) {
    vaultstore::AppSession& session = services_.session;
    copyToClipboard(services_.display, value, [&session, itemId] { session.recordUsage(itemId); });
}

}  // namespace corvanta
