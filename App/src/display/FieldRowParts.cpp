#include "FieldRowParts.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace corvanta::rowparts {

namespace {

constexpr int kCaptionSpacing = 2;
constexpr int kWrapFrom = 48;

}  // namespace

// Caption above value, the left part of the plain and secret rows.
QVBoxLayout* captionColumn(QWidget* row, const QString& label, SelectableLabel*& value) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionSpacing);
    auto* caption = new QLabel(label, row);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextColor(caption, DisplayStyle::secondary());
    value = new SelectableLabel(row);
    value->setObjectName(QStringLiteral("value"));
    value->setTextFormat(Qt::PlainText);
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

bool needsWrapping(const QString& text) {
    return text.size() > kWrapFrom || text.contains(QLatin1Char('\n'));
}

}  // namespace corvanta::rowparts
