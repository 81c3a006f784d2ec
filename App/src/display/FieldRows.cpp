/*
 * Builds the read-only rows of an item's detail form: a copy button, a plain text row, a secret
 * row that masks its value until revealed, and a yes/no row. The plain and secret rows share a
 * caption-over-value column and a context menu made fresh on each request, whose copy and
 * large-type entries go through copyToClipboard and openLargeType just as the buttons do. A row
 * that opened a large-type window closes it when destroyed, since that window hangs off the
 * top-level window rather than the row. The secret row passes each string it replaces or leaves in
 * its value label to wipe.
 */
#include "corvanta/display/FieldRows.hpp"

#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

namespace {

constexpr int kCaptionSpacing = 2;

// Caption above value, the left part of the plain and secret rows.
QVBoxLayout* captionColumn(QWidget* row, const QString& label, QLabel*& value) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionSpacing);
    auto* caption = new QLabel(label, row);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextColor(caption, DisplayStyle::secondary());
    value = new QLabel(row);
    value->setObjectName(QStringLiteral("value"));
    value->setTextFormat(Qt::PlainText);
    // Long values wrap onto more lines.
    value->setWordWrap(true);
    column->addWidget(caption);
    column->addWidget(value);
    return column;
}

void popUp(QWidget* row, QMenu* menu, const QPoint& at) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(row->mapToGlobal(at));
}

QAction* addCopyAction(QMenu* menu, QObject* receiver, const std::function<void()>& action) {
    QAction* copy = menu->addAction(Icons::icon(Icons::Symbol::docOnDoc), QObject::tr("Copy"));
    copy->setObjectName(QStringLiteral("copyAction"));
    copy->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::docOnDoc));
    QObject::connect(copy, &QAction::triggered, receiver, action);
    return copy;
}

QAction* addLargeTypeAction(QMenu* menu, QObject* receiver, const std::function<void()>& action) {
    QAction* large = menu->addAction(Icons::icon(Icons::Symbol::textformatSize), QObject::tr("Show in Large Type"));
    large->setObjectName(QStringLiteral("largeTypeAction"));
    large->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::textformatSize));
    QObject::connect(large, &QAction::triggered, receiver, action);
    return large;
}

}  // namespace

void copyToClipboard(DisplayServices& services, std::string_view value, const CopyAction& onCopy) {
    // The copy goes through the shared clipboard service with ClipboardHelper::copyInterval; the
    // callback, if set, runs only afterwards.
    services.clipboard.copy(value, ClipboardHelper::copyInterval);
    if (onCopy) onCopy();
}

LargeTypeView* openLargeType(QWidget* presenter, const QString& label, std::string_view value) {
    // Parented to the presenter's top-level window (or none), so the view outlives the row unless
    // the row closes it; it deletes itself on close.
    auto* view = new LargeTypeView(label, value, presenter != nullptr ? presenter->window() : nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    return view;
}

// ---- CopyButton -----------------------------------------------------------------------------

CopyButton::CopyButton(DisplayServices& services, const QString& label, std::string_view value, CopyAction onCopy,
                       QWidget* parent)
    : QToolButton(parent), services_(services), label_(label), value_(value), onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("copyButton"));
    setAutoRaise(true);
    // Reached with Tab but not focused by a mouse click.
    setFocusPolicy(Qt::TabFocus);
    Icons::apply(this, Icons::Symbol::docOnDoc);
    setAccessibleName(DisplayText::copyAccessibleName(label_));
    setToolTip(DisplayText::copyAccessibleName(label_));
    // Connected with this as context, so the lambda goes away with the button.
    connect(this, &QToolButton::clicked, this, [this] { copyToClipboard(services_, value_, onCopy_); });
}

// ---- PlainFieldRow --------------------------------------------------------------------------

PlainFieldRow::PlainFieldRow(DisplayServices& services, const QString& label, std::string_view value, bool copyable,
                             CopyAction onCopy, QWidget* parent)
    : QWidget(parent), services_(services), label_(label), text_(value), onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("plainFieldRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // captionColumn creates value_ through its reference, so value_ is usable only from this line
    // on; stretch 1 gives the text the spare width.
    row->addLayout(captionColumn(this, label_, value_), 1);
    value_->setText(qText(text_));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    DisplayStyle::apply(value_, DisplayStyle::TextStyle::body);
    // Without the flag there is no copy button, and makeContextMenu reads its absence to leave
    // Copy out of the menu too.
    if (copyable) {
        copyButton_ = new CopyButton(services_, label_, text_, onCopy_, this);
        row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Each request builds a new menu parented to the row, which deletes itself when closed.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popUp(this, makeContextMenu(this), at); });
}

PlainFieldRow::~PlainFieldRow() {
    // The large-type view is parented to the window, not this row, so it would stay open after the
    // row is gone.
    if (largeType_) largeType_->close();
}

QMenu* PlainFieldRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (copyButton_ != nullptr) addCopyAction(menu, this, [this] { copy(); });
    addLargeTypeAction(menu, this, [this] { showLargeType(); });
    return menu;
}

void PlainFieldRow::copy() {
    copyToClipboard(services_, text_, onCopy_);
}

void PlainFieldRow::showLargeType() {
    largeType_ = openLargeType(this, label_, text_);
}

// ---- SecretFieldRow -------------------------------------------------------------------------

SecretFieldRow::SecretFieldRow(DisplayServices& services, const QString& label, std::string_view value,
                               CopyAction onCopy, QWidget* parent)
    : QWidget(parent), services_(services), label_(label), secret_(value), onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("secretFieldRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(captionColumn(this, label_, value_), 1);
    DisplayStyle::apply(value_, DisplayStyle::TextStyle::body, /*monospacedDigits=*/true);
    reveal_ = new QToolButton(this);
    reveal_->setObjectName(QStringLiteral("revealButton"));
    reveal_->setAutoRaise(true);
    reveal_->setFocusPolicy(Qt::TabFocus);
    connect(reveal_, &QToolButton::clicked, this, &SecretFieldRow::toggleReveal);
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    copyButton_ = new CopyButton(services_, label_, secret_, onCopy_, this);
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popUp(this, makeContextMenu(this), at); });
    // Runs last: it needs reveal_, to which it gives an icon and names, and it puts the first
    // text, masked or not, into value_.
    updateValueLine();
}

SecretFieldRow::~SecretFieldRow() {
    if (largeType_) largeType_->close();
    // The shown text is copied out, the label cleared, then the copy passed to wipe.
    QString shown = value_->text();
    value_->clear();
    wipe(shown);
}

void SecretFieldRow::setRevealed(bool revealed) {
    // Same state: nothing changes and revealedChanged is not emitted.
    if (revealed == revealed_) return;
    revealed_ = revealed;
    updateValueLine();
    emit revealedChanged(revealed_);
}

void SecretFieldRow::updateValueLine() {
    // The outgoing text is kept and passed to wipe once the label holds the new one.
    QString previous = value_->text();
    if (revealed_) {
        value_->setText(qText(secret_));
        value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    } else {
        // The masked line is not selectable: there is nothing in it to take.
        value_->setTextInteractionFlags(Qt::NoTextInteraction);
        value_->setText(DisplayText::maskedSecret());
    }
    wipe(previous);
    // The icon shows the action: an eye while masked, a crossed eye while revealed; the tooltip
    // repeats the accessible name.
    Icons::apply(reveal_, revealed_ ? Icons::Symbol::eyeSlash : Icons::Symbol::eye);
    reveal_->setAccessibleName(DisplayText::revealAccessibleName(label_, revealed_));
    reveal_->setToolTip(reveal_->accessibleName());
}

QMenu* SecretFieldRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // Copy is always offered here, unlike in the plain row.
    addCopyAction(menu, this, [this] { copy(); });
    addLargeTypeAction(menu, this, [this] { showLargeType(); });
    return menu;
}

void SecretFieldRow::copy() {
    // Copies the secret itself whether or not it is revealed.
    copyToClipboard(services_, secret_, onCopy_);
}

void SecretFieldRow::showLargeType() {
    largeType_ = openLargeType(this, label_, secret_);
}

// ---- BooleanFieldRow ------------------------------------------------------------------------

BooleanFieldRow::BooleanFieldRow(const QString& label, bool isOn, QWidget* parent) : QWidget(parent), on_(isOn) {
    setObjectName(QStringLiteral("booleanFieldRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::body);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    // The stretch pushes the mark to the right edge.
    row->addStretch(1);
    box_ = new QLabel(this);
    box_->setObjectName(QStringLiteral("checkBox"));
    // A drawn 18×18 mark, not a check box: the value cannot be changed here, and the accessible
    // name carries Yes or No since the icon has no text.
    if (on_) {
        Icons::apply(box_, Icons::Symbol::checkmarkSquareFill, QSize(18, 18), DisplayStyle::accent());
        box_->setAccessibleName(tr("Yes"));
    } else {
        Icons::apply(box_, Icons::Symbol::square, QSize(18, 18), DisplayStyle::secondary());
        box_->setAccessibleName(tr("No"));
    }
    row->addWidget(box_, 0, Qt::AlignVCenter);
}

}  // namespace corvanta
