/*
 * Lets the user pick where a new item is saved and which collections receive it, writing every
 * choice straight into the shared destination object. A combo box lists a Personal entry, left out
 * when the organisation owns new items, and then each target, with the organisation id as item
 * data (empty for Personal). Changing the entry sets the destination's organisation, rebuilds the
 * collection check boxes for it and emits changed. Ticking a box sets that collection on the
 * destination and updates the warning shown while no collection is chosen.
 */
#include "corvanta/fields/SaveToChoice.hpp"

#include "corvanta/text/LiteralLabel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string>

namespace corvanta {

namespace {

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SaveToChoice::SaveToChoice(vaultstore::NewItemDestination& destination, bool showCaption, QWidget* parent)
    : QWidget(parent), destination_(destination) {
    setObjectName(QStringLiteral("saveToChoice"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    menu_ = new QComboBox(this);
    menu_->setObjectName(QStringLiteral("saveTo"));
    menu_->setAccessibleName(tr("Save to"));
    // Without the Personal entry, the first target becomes the fallback selection below.
    if (!destination_.organizationOwnsNewItems()) menu_->addItem(tr("Personal"), QString());
    for (const auto& target : destination_.targets()) {
        menu_->addItem(fromStd(target.name), fromStd(target.organizationId));
    }
    const QString chosen = fromStd(destination_.organizationId().value_or(std::string()));
    // findData gives -1 when no entry carries the chosen id, and std::max turns that into index 0,
    // the first entry.
    menu_->setCurrentIndex(std::max(0, menu_->findData(chosen)));
    if (showCaption) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QLabel(tr("Save to"), this);
        caption->setBuddy(menu_);
        line->addWidget(caption);
        line->addWidget(menu_, 1);
        column->addLayout(line);
    } else {
        column->addWidget(menu_);
    }
    if (destination_.organizationOwnsNewItems()) {
        ownedNote_ = new QLabel(tr("Your organisation requires new items to be saved to it."), this);
        ownedNote_->setObjectName(QStringLiteral("organizationOwnsNewItems"));
        ownedNote_->setWordWrap(true);
        column->addWidget(ownedNote_);
    }
    collections_ = new QWidget(this);
    collections_->setObjectName(QStringLiteral("collections"));
    new QVBoxLayout(collections_);
    collections_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(collections_);
    noCollection_ = new QLabel(tr("Choose at least one collection."), this);
    noCollection_->setObjectName(QStringLiteral("chooseCollection"));
    noCollection_->setWordWrap(true);
    column->addWidget(noCollection_);

    // Connected only after the initial selection, so setting it above neither writes back to the
    // destination nor emits changed.
    connect(menu_, &QComboBox::currentIndexChanged, this, [this] {
        const QString id = menu_->currentData().toString();
        // The Personal entry's empty data becomes no organisation.
        destination_.setOrganization(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
        showCollections();
        emit changed();
    });
    // Builds the boxes and the warning's visibility for the initial selection.
    showCollections();
}

void SaveToChoice::showCollections() {
    // The check boxes of the chosen organisation's writable collections, none ticked.
    for (QCheckBox* box : collections_->findChildren<QCheckBox*>()) delete box;
    if (const davivived::SaveTarget* target = destination_.chosen()) {
        for (const auto& [id, name] : target->collections) {
            auto* box = new QCheckBox(literalLabel(fromStd(name)), collections_);
            box->setObjectName(QStringLiteral("collection"));
            box->setProperty("collectionId", fromStd(id));
            box->setChecked(destination_.collectionIds().contains(id));
            // A copy for the lambda to keep, since the loop's binding ends with each iteration.
            const std::string collectionId = id;
            connect(box, &QCheckBox::toggled, this, [this, collectionId](bool on) {
                destination_.setCollection(collectionId, on);
                noCollection_->setVisible(destination_.lacksCollection());
                emit changed();
            });
            collections_->layout()->addWidget(box);
        }
    }
    // Hidden for Personal, where no organisation is chosen.
    collections_->setVisible(destination_.organizationId().has_value());
    noCollection_->setVisible(destination_.lacksCollection());
}

}  // namespace corvanta
