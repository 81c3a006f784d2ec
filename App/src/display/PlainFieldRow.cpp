/*
 * Shows one labelled plain field as a text line, with a copy button when copyable and a context
 * menu. The menu is rebuilt on each request, offers Copy only when the button exists, and always
 * offers large type. copy passes text_ and onCopy_ to copyToClipboard. showLargeType opens a
 * LargeTypeView and keeps it in largeType_, so the destructor can close it.
 */
#include "corvanta/display/PlainFieldRow.hpp"

#include "FieldRowParts.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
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

PlainFieldRow::PlainFieldRow(DisplayServices& services, const QString& label, std::string_view value, bool copyable,
                             CopyAction onCopy, QWidget* parent)
    : QWidget(parent), services_(services), label_(label), text_(value), onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("plainFieldRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // captionColumn is given value_ and must leave it pointing at a label, because the next line
    // writes to it.
    row->addLayout(captionColumn(this, label_, value_), 1);
    value_->setText(qText(text_));
    // Wrapping lays the text out for every width the form tries, which is slow; only values
    // that may need more than one line get it.
    const bool wraps = rowparts::needsWrapping(value_->text());
    value_->setWrapAnywhere(wraps);
    DisplayStyle::apply(value_, DisplayStyle::TextStyle::body);
    if (copyable) {
        QBoxLayout* buttons = rowparts::buttonColumn(row);
        copyButton_ = new CopyButton(services_, label_, text_, onCopy_, this);
        buttons->addWidget(copyButton_);
        // Button placement depends on whether the value wraps, so it runs after wrapping is
        // decided.
        rowparts::placeButtons(buttons, wraps, findChild<QWidget*>(QStringLiteral("caption")), value_);
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popUp(this, makeContextMenu(this), at); });
}

PlainFieldRow::~PlainFieldRow() {
    // The large-type view belongs to the window, not to this row, so without this it would stay
    // open after the row is gone.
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
    // Each call opens a new view and replaces largeType_. A view opened earlier stays open and is
    // no longer closed by the destructor.
    largeType_ = openLargeType(this, label_, text_);
}

}  // namespace corvanta
