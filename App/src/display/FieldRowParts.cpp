/*
 * Builds the pieces shared by the plain and secret field rows: a caption-over-value column, a
 * vertically centred button column, context-menu entries and the test for when text wraps.
 * placeButtons depends on how buttonColumn is built: it reaches the column through the buttons
 * layout's parent and resizes the spacer at index 0.
 */
#include "FieldRowParts.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace corvanta::rowparts {

namespace {

// Also used in placeButtons' offset, so the buttons line up with the value only while both use the
// same gap.
constexpr int kCaptionSpacing = 2;
constexpr int kWrapFrom = 48;

}  // namespace

// Caption above value, the left part of the plain and secret rows.
QVBoxLayout* captionColumn(QWidget* row, const QString& label, SelectableLabel*& value) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionSpacing);
    // A field's name comes from the vault and may be one long word: it wraps, never widens.
    auto* caption = new SelectableLabel(row);
    caption->setText(label);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setSelectable(false);
    caption->setWrapAnywhere(needsWrapping(label));
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextRole(caption, DisplayStyle::ColorRole::secondaryOnWindow);
    // value is handed back through the reference; the caller sets its text and style.
    value = new SelectableLabel(row);
    value->setObjectName(QStringLiteral("value"));
    value->setTextFormat(Qt::PlainText);
    column->addWidget(caption);
    column->addWidget(value);
    return column;
}

QBoxLayout* buttonColumn(QHBoxLayout* row) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Expanding spacers above and below centre the buttons; placeButtons later resizes the top
    // one.
    column->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    column->addLayout(buttons);
    column->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addLayout(column);
    return buttons;
}

void placeButtons(QBoxLayout* buttons, bool firstLine, const QWidget* caption, const QLabel* value) {
    auto* column = qobject_cast<QBoxLayout*>(buttons->parent());
    if (column == nullptr) return;
    // The top spacer from buttonColumn; a layout not built that way is left alone.
    QSpacerItem* above = column->itemAt(0)->spacerItem();
    if (above == nullptr) return;
    if (firstLine) {
        const int line = value->fontMetrics().height();
        const int height = buttons->sizeHint().height();
        const int offset = caption->sizeHint().height() + kCaptionSpacing + ((line - height) / 2);
        above->changeSize(0, std::max(0, offset), QSizePolicy::Minimum, QSizePolicy::Fixed);
    } else {
        // Back to an expanding spacer matching the bottom one, so the buttons centre again.
        above->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    }
    column->invalidate();
}

void popUp(QWidget* row, QMenu* menu, const QPoint& at) {
    // A fresh menu is made for each request; deleting it on close keeps menus from piling up under
    // the row.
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

bool needsWrapping(const QString& text) {
    return text.size() > kWrapFrom || text.contains(QLatin1Char('\n'));
}

}  // namespace corvanta::rowparts
