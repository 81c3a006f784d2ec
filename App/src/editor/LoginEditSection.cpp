/*
 * Builds the login item panel on top of ItemKindSection: credential rows with a password
 * generator, a one-time-code seed row with a coloured status line, and an editable list of website
 * rows. Credentials and seed are bound rows that the base class refreshes. The website rows are
 * built here from form().uris, one row per entry, and are torn down and rebuilt whenever their
 * count changes. Each change, whether typed, generated, added or removed, is written to the form
 * first and then reported through edited(). The generator popover opens at most once at a time,
 * with generatingChanged marking when it opens and closes.
 */
#include "corvanta/editor/LoginEditSection.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/editor/FormSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/icons/Icons.hpp"
#include "vaultstore/items/ItemForm.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace corvanta {

namespace {

// Pixel size for the status icon drawn in updateSeedStatus.
constexpr int kStatusIconSize = 16;

}  // namespace

LoginEditSection::LoginEditSection(vaultstore::ItemForm& form, vaultstore::SettingsStore& settings, QWidget* parent,
                                   ApplicationActivity* activity)
    : ItemKindSection(form, parent, activity), settings_(settings) {
    setObjectName(QStringLiteral("loginSection"));

    // 1. Credentials and the generator.
    FormSection* credentials = addSection();
    for (const TextRow& row : loginCredentialRows()) {
        OutlinedTextField* field = addTextRow(credentials, row);
        // Password is the only secret credential row; when an organisation hides values this is
        // the read-only placeholder, which is why the generator row is hidden below.
        if (row.secret) password_ = field;
    }
    generate_ = new QPushButton(Icons::icon(Icons::Symbol::dieFace5), tr("Generate Password"), credentials);
    generate_->setObjectName(QStringLiteral("generatePasswordButton"));
    generate_->setAutoDefault(false);
    generate_->setFlat(true);
    connect(generate_, &QPushButton::clicked, this, &LoginEditSection::openGenerator);
    auto* generateRow = new QWidget(credentials);
    auto* generateLayout = new QHBoxLayout(generateRow);
    generateLayout->setContentsMargins(0, 0, 0, 0);
    generateLayout->addWidget(generate_);
    generateLayout->addStretch();
    credentials->addRow(generateRow);
    // Nothing is generated for a password the organisation hides.
    generateRow->setVisible(!form.hiddenBy);

    // 2. The one-time code with its status line.
    FormSection* code = addSection(tr("One-Time Code"));
    // The seed of every future code: shown in the clear, copied only as a secret.
    OutlinedTextField* seed = addTextRow(code, loginSeedRow(), /*concealCopies=*/true);
    // Connected after addTextRow's own handler, and Qt runs slots in connection order, so the form
    // already holds the typed seed when the status is recomputed.
    connect(seed, &OutlinedTextField::textEdited, this, &LoginEditSection::updateSeedStatus);
    auto* status = new QWidget(code);
    status->setObjectName(QStringLiteral("seedStatus"));
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusIcon_ = new QLabel(status);
    statusIcon_->setObjectName(QStringLiteral("seedStatusIcon"));
    statusText_ = new QLabel(status);
    statusText_->setObjectName(QStringLiteral("seedStatusText"));
    statusText_->setWordWrap(true);
    statusLayout->addWidget(statusIcon_, 0, Qt::AlignTop);
    statusLayout->addWidget(statusText_, 1);
    code->setFooter(status);

    // 3. The websites.
    websiteSection_ = addSection(tr("Websites"));
    addWebsite_ = new QPushButton(Icons::icon(Icons::Symbol::plusCircle), tr("Add website"), websiteSection_);
    addWebsite_->setObjectName(QStringLiteral("addWebsiteButton"));
    addWebsite_->setAutoDefault(false);
    addWebsite_->setFlat(true);
    connect(addWebsite_, &QPushButton::clicked, this, &LoginEditSection::addWebsite);
    auto* addRow = new QWidget(websiteSection_);
    auto* addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addWidget(addWebsite_);
    addLayout->addStretch();
    websiteSection_->setFooter(addRow);

    // Both run only after the widgets they touch exist: the rebuild needs websiteSection_, and the
    // status needs statusIcon_ and statusText_.
    rebuildWebsiteRows();
    updateSeedStatus();
    // A switch of scheme recolours the status line.
    DisplayStyle::whenRestyled(this, [this] { updateSeedStatus(); });
}

void LoginEditSection::refresh() {
    ItemKindSection::refresh();
    // Website rows are not in bindings_, so the base refresh skips them. When the counts differ,
    // e.g. two rows but three URIs, the rows are rebuilt; otherwise texts are updated in place and
    // the existing widgets stay.
    if (websites_.size() != form().uris.size()) {
        rebuildWebsiteRows();
    } else {
        for (std::size_t i = 0; i < websites_.size(); ++i) websites_[i]->setText(toQString(form().uris[i]));
    }
    updateSeedStatus();
}

void LoginEditSection::openGenerator() {
    // A second click while the popover is open does nothing; the closed handler clears popover_ so
    // the next click opens a new one.
    if (popover_) return;
    // The value shown is a password: what the user selects or copies of it is concealed.
    popover_ = new GeneratorPopover(settings_, this, SelectableLabel::secretMaker(secretCopy()));
    // The popover deletes itself on close, and the closed handler below then clears popover_.
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    connect(popover_, &GeneratorPopover::used, this, [this](const QString& value) {
        // The generated password replaces whatever was there, masked like a typed one.
        form().password = toSecureString(value);
        // The form is written directly and the field only shows the value; edited() then reports
        // the change.
        password_->setText(value);
        edited();
    });
    connect(popover_, &GeneratorPopover::closed, this, [this] {
        popover_ = nullptr;
        emit generatingChanged(false);
    });
    // Reported before the popover shows, and matched by false when it closes.
    emit generatingChanged(true);
    popover_->popUp(generate_);
}

void LoginEditSection::updateSeedStatus() {
    const vaultstore::ItemForm& current = form();
    // The status is derived from the form rather than the field, so it reflects what will be
    // saved.
    seedStatus_ = corvanta::seedStatus(current.hasUnusableTotpSeed(), current.totpSeed);
    statusText_->setText(corvanta::seedStatusText(seedStatus_));
    QPalette palette = statusText_->palette();
    // defaults is this widget's palette; the colours below are chosen against it, and the hint
    // case falls back to its text colour.
    QPalette defaults = QWidget::palette();
    switch (seedStatus_) {
        case SeedStatus::unreadable:
            statusIcon_->setPixmap(Icons::icon(Icons::Symbol::exclamationTriangle).pixmap(kStatusIconSize));
            // The orange that reads on this window, whichever the scheme.
            palette.setColor(QPalette::WindowText, DisplayStyle::orangeText(defaults));
            break;
        case SeedStatus::valid:
            statusIcon_->setPixmap(Icons::icon(Icons::Symbol::checkmarkCircle).pixmap(kStatusIconSize));
            // The green that reads on this window as small text, whichever the scheme.
            palette.setColor(QPalette::WindowText, DisplayStyle::greenText(defaults));
            break;
        case SeedStatus::hint:
            statusIcon_->clear();
            palette.setColor(QPalette::WindowText, defaults.color(QPalette::WindowText));
            break;
    }
    // The hint case shows text only; the other two cases show their icon.
    statusIcon_->setVisible(seedStatus_ != SeedStatus::hint);
    statusText_->setPalette(palette);
}

void LoginEditSection::addWebsite() {
    // An empty URI is appended and the rows are rebuilt, so the new row is last and takes focus.
    form().uris.emplace_back();
    rebuildWebsiteRows();
    edited();
    if (!websites_.empty()) websites_.back()->setFocus();
}

void LoginEditSection::removeWebsites(const std::set<std::size_t>& positions) {
    std::vector<std::string>& uris = form().uris;
    bool removed = false;
    // From the highest down, so every position names the list as it was.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        // Positions past the end are skipped; if none was in range, the rows are not rebuilt and
        // no edit is reported.
        if (*it < uris.size()) {
            // E.g. positions {1, 3} on four URIs: 3 is erased, then 1. In ascending order, erasing
            // 1 first would shift the old 3 to 2 and leave 3 out of range.
            uris.erase(uris.begin() + static_cast<std::ptrdiff_t>(*it));
            removed = true;
        }
    }
    if (!removed) return;
    rebuildWebsiteRows();
    edited();
}

void LoginEditSection::rebuildWebsiteRows() {
    for (QWidget* row : websiteRows_) {
        row->hide();
        // deleteLater rather than delete: removal starts from a remove button inside one of these
        // rows, which must outlive its own clicked signal. hide takes the row off screen at once.
        row->deleteLater();
    }
    websiteRows_.clear();
    websites_.clear();
    const std::vector<std::string>& uris = form().uris;
    for (std::size_t position = 0; position < uris.size(); ++position) {
        auto* row = new QWidget(websiteSection_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString label = websiteRowLabel(position);
        // Built directly rather than through addTextRow, so these fields are not in bindings_ and
        // refresh handles them itself.
        auto* field = new OutlinedTextField(label, {}, row, activity());
        field->setObjectName(label);
        field->setText(toQString(uris[position]));
        // Each row captures its position, and labels are renumbered on every rebuild, e.g.
        // removing Website 1 makes the old Website 2 the new Website 1.
        connect(field, &OutlinedTextField::textEdited, this, [this, position](const QString& value) {
            // The bound check keeps a stale row from writing past a list that has shrunk.
            if (position < form().uris.size()) form().uris[position] = toStdString(value);
            edited();
        });
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteWebsite"));
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(Icons::Symbol::minus));
        remove->setAccessibleName(tr("Delete %1").arg(label));
        remove->setToolTip(remove->accessibleName());
        // Removes just this row's entry through the same path as any set of positions.
        connect(remove, &QToolButton::clicked, this, [this, position] { removeWebsites({position}); });
        layout->addWidget(field, 1);
        layout->addWidget(remove);
        websiteSection_->addRow(row);
        websiteRows_.push_back(row);
        websites_.push_back(field);
    }
}

}  // namespace corvanta
