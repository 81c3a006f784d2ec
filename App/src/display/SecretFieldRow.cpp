/*
 * Shows one secret field, masked by default, with reveal and copy buttons and a context menu.
 * updateValueLine is the single place that rewrites the label. It switches between the secret and
 * the mask, sets wrapping and selection, re-places the buttons and refreshes the reveal icon and
 * its accessible name. setWithheld installs an ask callback. While it is set, reveal, copy and
 * large type call it with the matching Action instead of acting, and the copy button is redirected
 * to it.
 */
#include "corvanta/display/SecretFieldRow.hpp"

#include "FieldRowParts.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/VaultText.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

using rowparts::addCopyAction;
using rowparts::addLargeTypeAction;
using rowparts::captionColumn;
using rowparts::popUp;

SecretFieldRow::SecretFieldRow(DisplayServices& services, const QString& label, std::string_view value,
                               CopyAction onCopy, QWidget* parent)
    : QWidget(parent), services_(services), label_(label), secret_(value), onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("secretFieldRow"));
    VaultText::mark(this, VaultText::Kind::secret);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(captionColumn(this, label_, value_), 1);
    // Digits get monospaced figures, so a revealed secret keeps each digit the same width.
    DisplayStyle::apply(value_, DisplayStyle::TextStyle::body, /*monospacedDigits=*/true);
    // What the user copies of the revealed value by hand is the secret too: it goes the
    // buttons' way, concealed and cleared after a while, and counts as a use of the item.
    value_->setConcealedCopy(
        [this](const QString& selected) { copyToClipboard(services_, toSecureString(selected), onCopy_); });
    reveal_ = new QToolButton(this);
    reveal_->setObjectName(QStringLiteral("revealButton"));
    reveal_->setAutoRaise(true);
    reveal_->setFocusPolicy(Qt::TabFocus);
    connect(reveal_, &QToolButton::clicked, this, &SecretFieldRow::toggleReveal);
    buttons_ = rowparts::buttonColumn(row);
    buttons_->addWidget(reveal_);
    copyButton_ = new CopyButton(services_, label_, secret_, onCopy_, this);
    buttons_->addWidget(copyButton_);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popUp(this, makeContextMenu(this), at); });
    // Runs last because it needs reveal_ and buttons_, and it shows the initial masked state.
    updateValueLine();
}

SecretFieldRow::~SecretFieldRow() {
    // The large-type view belongs to the window, so it is closed here. The label is then cleared
    // before its old text is passed to wipe.
    if (largeType_) largeType_->close();
    QString shown = value_->text();
    value_->clear();
    wipe(shown);
}

void SecretFieldRow::setWithheld(Ask ask) {
    ask_ = std::move(ask);
    // Starting to withhold hides a revealed secret. Hiding never goes through ask_, so this always
    // takes effect. An empty Ask removes the copy button's redirect.
    setRevealed(false);
    copyButton_->setInstead(ask_ ? std::function<void()>([this] { ask_(Action::copy); }) : std::function<void()>());
}

void SecretFieldRow::setRevealed(bool revealed) {
    // Setting the current state again is a no-op and emits nothing.
    if (revealed == revealed_) return;
    if (revealed && ask_) {
        // While withheld, revealing only calls ask_. revealed_ stays false and no signal is
        // emitted.
        ask_(Action::reveal);
        return;
    }
    revealed_ = revealed;
    updateValueLine();
    emit revealedChanged(revealed_);
}

void SecretFieldRow::updateValueLine() {
    // The old text is kept so it can be passed to wipe after the label holds the new one.
    QString previous = value_->text();
    if (revealed_) {
        value_->setText(qText(secret_));
        value_->setWrapAnywhere(rowparts::needsWrapping(value_->text()));
        value_->setSelectable(true);
    } else {
        // The masked line is not selectable: there is nothing in it to take.
        value_->setSelectable(false);
        value_->setWrapAnywhere(false);
        value_->setText(DisplayText::maskedSecret());
    }
    wipe(previous);
    // Wrapping may have changed with the text, so the buttons are placed again.
    rowparts::placeButtons(buttons_, value_->wrapsAnywhere(), findChild<QWidget*>(QStringLiteral("caption")), value_);
    Icons::apply(reveal_, revealed_ ? Icons::Symbol::eyeSlash : Icons::Symbol::eye);
    reveal_->setAccessibleName(DisplayText::revealAccessibleName(label_, revealed_));
    reveal_->setToolTip(reveal_->accessibleName());
}

QMenu* SecretFieldRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    addCopyAction(menu, this, [this] { copy(); });
    // Large type appears only when largeTypeOffered_ is set, while Copy is always offered.
    if (largeTypeOffered_) addLargeTypeAction(menu, this, [this] { showLargeType(); });
    return menu;
}

void SecretFieldRow::copy() {
    if (ask_) {
        ask_(Action::copy);
        return;
    }
    copyToClipboard(services_, secret_, onCopy_);
}

void SecretFieldRow::showLargeType() {
    // The flag is checked here too, so a direct call cannot open large type when it is not
    // offered.
    if (!largeTypeOffered_) return;
    if (ask_) {
        ask_(Action::largeType);
        return;
    }
    largeType_ = openLargeType(this, label_, secret_);
}

}  // namespace corvanta
