/*
 * Shows one vault item read-only: a title bar with favorite, archive, folder and edit controls,
 * optional sharing and archived lines, and a scrolling form of sections built from
 * DetailLayout::sections. setItem decides whether to rebuild, keeps reveal states across versions
 * of the same item and calls buildForm, which makes a row per DetailRow through makeRow and tags
 * each with a key. Items that ask for the master password are built withheld; their rows and the
 * Edit button go through askThenAct, which asks, rebuilds the form with values once confirmed and
 * finds the row by its key to finish the action. Callbacks set through setOrganizing decide which
 * title-bar controls appear.
 */
#include "corvanta/display/ItemDetailView.hpp"

#include "corvanta/display/BooleanFieldRow.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/TotpFieldRow.hpp"
#include "corvanta/display/WebsiteRow.hpp"
#include "corvanta/editor/FormSection.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace corvanta {

namespace {

constexpr int kTitleMargin = 20;
constexpr int kStarSize = 18;
constexpr int kStarToEdit = 10;
// Property naming each detail row; its value "section/row/label" matches a row across rebuilds.
constexpr const char* kRowKey = "detailRowKey";
// A separate property for attachment rows, valued "attachment/<id>", so rowWidgets leaves them
// out.
constexpr const char* kAttachmentKey = "detailAttachmentKey";

}  // namespace

ItemDetailView::ItemDetailView(DisplayServices& services, CopyAction onCopy, std::function<void()> onEdit,
                               QWidget* parent)
    : QWidget(parent), services_(services), onCopy_(std::move(onCopy)), onEdit_(std::move(onEdit)) {
    setObjectName(QStringLiteral("itemDetailView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kTitleMargin, 12, kTitleMargin, 4);
    // The name may be one long word: it wraps, so "Edit" stays in view.
    auto* title = new SelectableLabel(this);
    title->setWrapAnywhere(true);
    title_ = title;
    title_->setObjectName(QStringLiteral("detailTitle"));
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = DisplayStyle::font(DisplayStyle::TextStyle::title3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    bar->addWidget(title_, 1);
    star_ = new QLabel(this);
    star_->setObjectName(QStringLiteral("favoriteMark"));
    Icons::apply(star_, Icons::Symbol::starFill, QSize(kStarSize, kStarSize), DisplayStyle::yellow());
    star_->setAccessibleName(tr("Favorite"));
    star_->setToolTip(tr("Favorite"));
    star_->hide();
    bar->addWidget(star_, 0, Qt::AlignTop);
    folder_ = new QComboBox(this);
    folder_->setObjectName(QStringLiteral("folderChoice"));
    folder_->setAccessibleName(tr("Folder"));
    folder_->setToolTip(tr("Folder"));
    folder_->hide();
    // activated fires only on a user's choice; the empty data of "No Folder" becomes no folder,
    // and the current favorite is passed unchanged.
    connect(folder_, &QComboBox::activated, this, [this](int index) {
        if (!organizing_.set || !shown_) return;
        const QString id = folder_->itemData(index).toString();
        organizing_.set(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()), shown_->favorite);
    });
    bar->addWidget(folder_, 0, Qt::AlignTop);
    favorite_ = new QToolButton(this);
    favorite_->setObjectName(QStringLiteral("favoriteButton"));
    favorite_->setCheckable(true);
    favorite_->setAutoRaise(true);
    favorite_->setAccessibleName(tr("Favorite"));
    favorite_->setToolTip(tr("Favorite"));
    favorite_->hide();
    connect(favorite_, &QToolButton::clicked, this, [this](bool on) {
        if (!organizing_.set || !shown_) return;
        // The click has already toggled the check state, so the star is repainted before the
        // change is reported.
        paintFavorite();
        // Whatever folder the item is in stays as it is.
        organizing_.set(shown_->folderId, on);
    });
    // Repaints on a style change, since the icon colours come from the current style.
    DisplayStyle::whenRestyled(favorite_, [this] { paintFavorite(); });
    bar->addWidget(favorite_, 0, Qt::AlignTop);
    // Archiving is the person's own mark: offered for every item they can read. A toggle
    // beside the star, lit while the item is archived.
    archive_ = new QToolButton(this);
    archive_->setObjectName(QStringLiteral("archiveButton"));
    archive_->setCheckable(true);
    archive_->setAutoRaise(true);
    archive_->hide();
    connect(archive_, &QToolButton::clicked, this, [this](bool on) {
        if (!organizing_.archive || !shown_) return;
        // Repainted from the new check state before the change is reported.
        paintArchive();
        organizing_.archive(on);
    });
    DisplayStyle::whenRestyled(archive_, [this] { paintArchive(); });
    bar->addWidget(archive_, 0, Qt::AlignTop);
    if (onEdit_) {
        bar->addSpacing(kStarToEdit);
        edit_ = new QPushButton(tr("Edit"), this);
        edit_->setObjectName(QStringLiteral("editButton"));
        edit_->setAutoDefault(false);
        connect(edit_, &QPushButton::clicked, this, [this] {
            // The editor shows every secret: an item that asks for the master password waits for it.
            if (withheld_) {
                // Empty key: the callback gets no row and simply opens the editor once confirmed.
                askThenAct({}, [this](QWidget*) { onEdit_(); });
                return;
            }
            onEdit_();
        });
        bar->addWidget(edit_, 0, Qt::AlignTop);
    }
    column->addLayout(bar);
    sharing_ = new QLabel(this);
    sharing_->setObjectName(QStringLiteral("sharingLine"));
    sharing_->setTextFormat(Qt::PlainText);
    sharing_->setWordWrap(true);
    sharing_->setContentsMargins(kTitleMargin, 0, kTitleMargin, 4);
    DisplayStyle::apply(sharing_, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextRole(sharing_, DisplayStyle::ColorRole::secondaryOnWindow);
    sharing_->hide();
    column->addWidget(sharing_);
    // An archived item says so under its title.
    archived_ = new QLabel(tr("Archived"), this);
    archived_->setObjectName(QStringLiteral("archivedMark"));
    archived_->setContentsMargins(kTitleMargin, 0, kTitleMargin, 4);
    archived_->setForegroundRole(QPalette::PlaceholderText);
    archived_->hide();
    column->addWidget(archived_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("detailScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form takes the viewport's width, and with no horizontal bar long text has to wrap.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);
}

QList<QWidget*> ItemDetailView::rowWidgets(QWidget* section) {
    QList<QWidget*> rows;
    // Direct children only, and only those tagged with kRowKey; other children and attachment rows
    // are skipped.
    for (QWidget* child : section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kRowKey).isValid()) rows.append(child);
    }
    return rows;
}

void ItemDetailView::setItem(const davivived::VaultItem& item) {
    // Withheld only when the item asks for a reprompt, a confirmation check is set and it says
    // this id is not confirmed; with no check set nothing is withheld.
    const bool withheld = item.reprompt && reprompt_.isConfirmed && !reprompt_.isConfirmed(item.id);
    // The same item unchanged (a change elsewhere in the vault): the form stays as it is, with
    // its scroll position, reveals and open large-type windows.
    if (form_ != nullptr && shown_ && *shown_ == item && withheld == withheld_) return;
    // A new version of the same item keeps what the user revealed; another item starts
    // with everything masked.
    std::map<QString, bool> revealed;
    // Reveal states are collected by row key only when the current form shows the same id; keys
    // carry section and row index, so a field that moves starts masked again.
    if (itemId_ == item.id && form_ != nullptr) {
        for (auto* row : form_->findChildren<SecretFieldRow*>()) {
            revealed[row->property(kRowKey).toString()] = row->isRevealed();
        }
    }
    itemId_ = item.id;
    shown_ = item;
    withheld_ = withheld;
    title_->setText(qText(item.name));
    setWindowTitle(title_->text());
    // With no sharing line text set, the line is hidden.
    sharing_->setText(sharingLineText_.value_or(QString()));
    sharing_->setVisible(sharingLineText_.has_value());
    updateTitleRow();
    archived_->setVisible(item.isArchived());
    // Last, as it reads withheld_ and shown_ set above.
    buildForm(item, revealed);
}

namespace {

/// What a withheld row's action does on the row that holds the value.
void actOn(QWidget* target, SecretFieldRow::Action action) {
    using Action = SecretFieldRow::Action;
    if (auto* secret = qobject_cast<SecretFieldRow*>(target)) {
        switch (action) {
            case Action::reveal:
                secret->setRevealed(true);
                return;
            case Action::copy:
                secret->copy();
                return;
            case Action::largeType:
                secret->showLargeType();
                return;
        }
    } else if (auto* code = qobject_cast<TotpFieldRow*>(target)) {
        // The code shows by itself once its row is there.
        if (action == Action::copy) code->copy();
        if (action == Action::largeType) code->showLargeType();
    }
}

}  // namespace

void ItemDetailView::buildForm(const davivived::VaultItem& item, const std::map<QString, bool>& revealed) {
    // The previous sections leave the list; their widgets go with the old form when it is
    // replaced.
    sections_.clear();
    // Made without a parent; scroll_->setWidget at the end takes it over.
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("detailForm"));
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(4);
    const std::vector<DetailSection> sections = DetailLayout::sections(item, withheld_);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        auto* section = new FormSection(sections[s].header, form_);
        section->setObjectName(QStringLiteral("detailSection"));
        for (std::size_t r = 0; r < sections[s].rows.size(); ++r) {
            QWidget* row = makeRow(sections[s].rows[r], section);
            // E.g. the first row of the second section, labelled "Password", gets "1/0/Password".
            const QString key = QStringLiteral("%1/%2/%3").arg(s).arg(r).arg(sections[s].rows[r].label);
            row->setProperty(kRowKey, key);
            // Withheld TOTP rows are SecretFieldRows too (see makeRow), so they also take this
            // branch.
            if (auto* secret = qobject_cast<SecretFieldRow*>(row)) {
                if (sections[s].rows[r].withheld) {
                    // Each action on a withheld row asks first, then runs on the row with the same
                    // key in the rebuilt form.
                    secret->setWithheld([this, key](SecretFieldRow::Action action) {
                        askThenAct(key, [action](QWidget* target) { actOn(target, action); });
                    });
                } else if (const auto it = revealed.find(key); it != revealed.end()) {
                    secret->setRevealed(it->second);
                }
            }
            section->addRow(row);
        }
        column->addWidget(section);
        sections_.append(section);
    }
    // Attachments show only when a save callback exists and the item has files.
    if (attachmentSaving_.save && !item.attachments.empty()) {
        auto* section = new FormSection(tr("Attachments"), form_);
        section->setObjectName(QStringLiteral("attachmentsSection"));
        for (const auto& attachment : item.attachments) {
            auto* row = new AttachmentRow(attachmentSaving_, item.id, attachment, section);
            const QString key = QStringLiteral("attachment/%1").arg(qText(attachment.id));
            row->setProperty(kAttachmentKey, key);
            // The files of an item that asks for the master password wait for it too.
            if (withheld_) {
                row->setConfirmation([this, key] {
                    askThenAct(key, [](QWidget* target) {
                        if (auto* file = qobject_cast<AttachmentRow*>(target)) file->chooseDestination();
                    });
                });
            }
            section->addRow(row);
        }
        column->addWidget(section);
        sections_.append(section);
    }
    // Keeps the sections at the top when they are shorter than the view.
    column->addStretch(1);
    // The old form and its rows (and their open sheets) go with it.
    scroll_->setWidget(form_);
}

void ItemDetailView::askThenAct(const QString& key, std::function<void(QWidget* row)> act) {
    // Nothing happens without a shown item or a way to ask.
    if (!itemId_ || !reprompt_.ask) return;
    const std::string itemId = *itemId_;
    // The id and a guarded pointer are captured, so a reply after the view is gone or another item
    // is shown does nothing.
    const QPointer<ItemDetailView> self(this);
    reprompt_.ask(itemId, [self, itemId, key, act = std::move(act)] {
        ItemDetailView* view = self.data();
        if (view == nullptr || view->itemId_ != itemId || !view->shown_) return;
        // Confirmed: the form again, now with the values, and the action on its row.
        view->setItem(davivived::VaultItem(*view->shown_));
        act(key.isEmpty() ? nullptr : view->rowWithKey(key));
    });
}

QWidget* ItemDetailView::rowWithKey(const QString& key) const {
    if (form_ == nullptr) return nullptr;
    // Searches all descendants and returns the first widget whose row or attachment key matches.
    for (QWidget* child : form_->findChildren<QWidget*>()) {
        if (child->property(kRowKey).toString() == key || child->property(kAttachmentKey).toString() == key)
            return child;
    }
    return nullptr;
}

void ItemDetailView::setOrganizing(Organizing organizing) {
    organizing_ = std::move(organizing);
    // updateTitleRow reads *shown_, so it runs only with an item shown.
    if (shown_) updateTitleRow();
}

void ItemDetailView::updateTitleRow() {
    const bool organizing = static_cast<bool>(organizing_.set);
    // Dereferenced unchecked: callers reach this only with an item shown.
    const davivived::VaultItem& item = *shown_;
    // The toggle takes the mark's place once the star can be changed.
    star_->setVisible(!organizing && item.favorite);
    favorite_->setVisible(organizing);
    favorite_->setChecked(item.favorite);
    paintFavorite();
    const QString archiveAction = item.isArchived() ? tr("Unarchive") : tr("Archive");
    archive_->setAccessibleName(archiveAction);
    archive_->setToolTip(archiveAction);
    // Archive is offered whenever an archive callback is set, independent of the folder and
    // favorite callback.
    archive_->setVisible(static_cast<bool>(organizing_.archive));
    archive_->setChecked(item.isArchived());
    paintArchive();
    if (edit_ != nullptr) edit_->setVisible(item.canEdit);
    // The editor moves an editable item; one the person may not edit moves here.
    const bool choosesFolder = organizing && !item.canEdit;
    folder_->setVisible(choosesFolder);
    if (!choosesFolder) return;
    // Keeps the combo's signals quiet while it is cleared and refilled.
    const QSignalBlocker blocker(folder_);
    folder_->clear();
    folder_->addItem(tr("No Folder"), QString());
    if (organizing_.folders) {
        for (const auto& [id, name] : organizing_.folders()) folder_->addItem(qText(name), qText(id));
    }
    // findData gives -1 for a folder not in the list; max turns that into 0, "No Folder".
    folder_->setCurrentIndex(std::max(0, folder_->findData(qText(item.folderId.value_or(std::string())))));
}

void ItemDetailView::paintFavorite() {
    const bool on = favorite_->isChecked();
    // A filled yellow star when on, an outline in the window's secondary colour when off.
    Icons::apply(favorite_, on ? Icons::Symbol::starFill : Icons::Symbol::star,
                 on ? DisplayStyle::yellow() : DisplayStyle::secondary(DisplayStyle::Ground::window));
}

void ItemDetailView::paintArchive() {
    // The accent colour marks an archived item.
    Icons::apply(
        archive_, Icons::Symbol::archivebox,
        archive_->isChecked() ? DisplayStyle::accent() : DisplayStyle::secondary(DisplayStyle::Ground::window));
}

QWidget* ItemDetailView::makeRow(const DetailRow& row, QWidget* parent) {
    // Copies are reported to onCopy_ only for rows that ask for it; other rows get an empty
    // action.
    const CopyAction report = row.reportsCopy ? onCopy_ : CopyAction();
    switch (row.kind) {
        case DetailRow::Kind::plain:
            return new PlainFieldRow(services_, row.label, row.value, row.copyable, report, parent);
        case DetailRow::Kind::secret: {
            auto* secret = new SecretFieldRow(services_, row.label, row.value, report, parent);
            secret->setLargeTypeOffered(row.offersLargeType);
            return secret;
        }
        case DetailRow::Kind::boolean:
            return new BooleanFieldRow(row.label, row.isOn, parent);
        case DetailRow::Kind::totp:
            // Withheld, the code is a masked row until the master password is confirmed.
            if (row.withheld) return new SecretFieldRow(services_, row.label, {}, report, parent);
            return new TotpFieldRow(services_, row.value, report, parent);
        case DetailRow::Kind::website:
            return new WebsiteRow(services_, row.value, report, parent);
        case DetailRow::Kind::notes:
            // Notes leave the switch and become the selectable label below.
            break;
    }
    auto* notes = new SelectableLabel(parent);
    notes->setText(qText(row.value));
    notes->setObjectName(QStringLiteral("notesText"));
    // Wraps anywhere, so a long unbroken word cannot widen the form.
    notes->setWrapAnywhere(true);
    DisplayStyle::apply(notes, DisplayStyle::TextStyle::body);
    return notes;
}

}  // namespace corvanta
