/*
 * Holds an integer within a fixed range, shown by a label the owner sets, and changes it by one
 * through a minus and a plus button or the arrow, plus and minus keys. Only those user steps emit
 * stepped, and only when the value actually moves. setValue clamps silently, so the owner can
 * mirror outside state without an echo.
 */
#include "corvanta/fields/Stepper.hpp"

#include "corvanta/icons/Icons.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace corvanta {

Stepper::Stepper(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(std::max(minimum, maximum)), value_(minimum) {
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("stepperText"));
    row->addWidget(label_, 1);
    auto makeButton = [this, row](Icons::Symbol symbol, const QString& name, const QString& accessibleName) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        Icons::applyInButtonText(button, symbol);
        button->setAccessibleName(accessibleName);
        button->setFocusPolicy(Qt::NoFocus);  // the stepper itself takes the arrow keys
        row->addWidget(button);
        return button;
    };
    down_ = makeButton(Icons::Symbol::minus, QStringLiteral("decrement"), tr("Decrease"));
    up_ = makeButton(Icons::Symbol::plus, QStringLiteral("increment"), tr("Increase"));
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    updateButtons();
}

void Stepper::setValue(int value) {
    value_ = std::clamp(value, minimum_, maximum_);
    updateButtons();
}

QString Stepper::text() const {
    return label_->text();
}

void Stepper::setText(const QString& text) {
    label_->setText(text);
    // The stepper, not the label, holds focus, so it carries the text for accessibility.
    setAccessibleName(text);
}

void Stepper::step(int delta) {
    const int next = std::clamp(value_ + delta, minimum_, maximum_);
    // At a bound the clamp returns the current value (for example 10 plus one with maximum 10),
    // and nothing is emitted.
    if (next == value_) return;
    value_ = next;
    updateButtons();
    emit stepped(value_);
}

void Stepper::updateButtons() {
    down_->setEnabled(value_ > minimum_);
    up_->setEnabled(value_ < maximum_);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Plus || event->key() == Qt::Key_Right) {
        step(+1);
    } else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Minus || event->key() == Qt::Key_Left) {
        step(-1);
    } else {
        // Other keys, such as Tab, keep QWidget's default handling.
        QWidget::keyPressEvent(event);
    }
}

}  // namespace corvanta
