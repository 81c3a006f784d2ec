/*
 * Builds the generator page of the quick-access panel: a top bar whose back button calls
 * `onBack_`, a thin divider, then a `PasswordGeneratorView` in a padded body. The view's `used`
 * signal copies the value through `copyToClipboard` and then calls `onCopied_`. Selecting text in
 * the view copies it the same way, but does not call `onCopied_`.
 */
#include "corvanta/quickaccess/QuickAccessGeneratorSection.hpp"

#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

QuickAccessGeneratorSection::QuickAccessGeneratorSection(DisplayServices& display, vaultstore::SettingsStore& settings,
                                                         std::function<void()> onBack, std::function<void()> onCopied,
                                                         QWidget* parent)
    : QWidget(parent), display_(display), onBack_(std::move(onBack)), onCopied_(std::move(onCopied)) {
    setObjectName(QStringLiteral("quickAccessGenerator"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("back"));
    back_->setText(tr("Back"));
    back_->setAccessibleName(tr("Back"));
    back_->setAutoRaise(true);
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Icons::apply(back_, Icons::Symbol::chevronLeft);
    // `onBack_` may be empty, and then the button does nothing; the check runs on each click.
    connect(back_, &QToolButton::clicked, this, [this] {
        if (onBack_) onBack_();
    });
    bar->addWidget(back_);
    bar->addStretch(1);
    column->addLayout(bar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    // The generated value is no vault item: a copy records no use. What the user copies of it
    // by hand goes the same way as "Copy Password".
    const auto copy = [this](const QString& value) { copyToClipboard(display_, toSecureString(value), {}); };
    // The same `copy` lambda is used both here, for hand selection, and in the `used` handler
    // below. So both paths pass the empty third argument to `copyToClipboard`.
    generator_ = new PasswordGeneratorView(tr("Copy Password"), settings, this, SelectableLabel::secretMaker(copy));
    // The order matters: the value is on the clipboard before `onCopied_` runs, so a caller that
    // closes the panel there still gets the copy.
    connect(generator_, &PasswordGeneratorView::used, this, [this, copy](const QString& value) {
        copy(value);
        if (onCopied_) onCopied_();
    });
    body->addWidget(generator_);
    column->addLayout(body);
}

}  // namespace corvanta
