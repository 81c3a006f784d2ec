/*
 * Builds a small settings window with a checkbox that starts from ProviderRegistry::isEnabled and
 * writes each toggle straight back through apply. When a write fails, an error label appears and
 * the checkbox is reset from the registry with its signals blocked. changeEvent applies the
 * secondary and error text colours again whenever the palette or style changes.
 */
#include "driver/ProviderSettingsPage.hpp"

#include "corvanta/text/ErrorText.hpp"
#include "corvanta/text/SecondaryText.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace autofill {

ProviderSettingsPage::ProviderSettingsPage(ProviderRegistry registry, QWidget* parent)
    : QWidget(parent), registry_(std::move(registry)) {
    setWindowTitle(tr("AutoFill Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("AutoFill from"), this);
    auto* groupLayout = new QVBoxLayout(group);
    switch_ = new QCheckBox(tr("Corvanta"), group);
    switch_->setObjectName(QStringLiteral("corvantaSwitch"));
    // The initial state is set before the toggled connection is made, so it does not cause a
    // write.
    switch_->setChecked(registry_.isEnabled());
    groupLayout->addWidget(switch_);
    note_ = new QLabel(tr("Apps that are switched on here can offer passwords, verification codes and passkeys "
                          "in the fields you fill."),
                       group);
    note_->setWordWrap(true);
    corvanta::SecondaryText::apply(note_, palette(), corvanta::SecondaryText::Ground::window);
    groupLayout->addWidget(note_);
    layout->addWidget(group);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("errorLabel"));
    corvanta::ErrorText::apply(error_, palette());
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);
    layout->addStretch(1);
    // Every toggle, whether by the person or by code outside a signal blocker, reaches apply.
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) { apply(on); });
    resize(420, 220);
}

// The base handler runs first. The pointers are checked because a change event can arrive during
// construction, before the labels exist.
void ProviderSettingsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A switch of the colour scheme: the note and the message take the new palette's colours.
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
    if (note_ != nullptr) corvanta::SecondaryText::apply(note_, palette(), corvanta::SecondaryText::Ground::window);
    if (error_ != nullptr) corvanta::ErrorText::apply(error_, palette());
}

void ProviderSettingsPage::apply(bool enabled) {
    try {
        // A successful write also hides any earlier failure message.
        registry_.setEnabled(enabled);
        error_->hide();
    } catch (const std::exception&) {
        error_->setText(tr("The setting could not be saved."));
        error_->show();
        // The blocker stops the reset from emitting toggled, which would call apply and retry the
        // write.
        const QSignalBlocker blocker(switch_);
        // The switch shows what the registry now reports, not simply its previous state.
        switch_->setChecked(registry_.isEnabled());
    }
}

}  // namespace autofill
