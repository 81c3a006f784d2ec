#include "corvanta/buttons/MenuButton.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace corvanta {

MenuButton::MenuButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QSize MenuButton::sizeHint() const {
    // The push button's own hint keeps room for the style's arrow: room for this one instead.
    QStyleOptionButton option;
    initStyleOption(&option);
    const int styleArrow = menu() != nullptr ? style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this) : 0;
    return QPushButton::sizeHint() + QSize(kArrowRoom - styleArrow, 0);
}

void MenuButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The face and frame as the style draws them, without an arrow of its own; the text in the
    // part of the face that the arrow leaves.
    option.features &= ~QStyleOptionButton::HasMenu;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    QStyleOptionButton label = option;
    label.rect.adjust(0, 0, -kArrowRoom, 0);
    painter.drawControl(QStyle::CE_PushButtonLabel, label);
    if ((option.state & QStyle::State_HasFocus) != 0) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    // A small filled triangle pointing down, on the text's middle line.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor ink = palette().color(group, QPalette::ButtonText);
    // The label is centred in the face left of the arrow's room: the arrow follows its text.
    const int textWidth = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
    const qreal left = (label.rect.width() + textWidth) / 2.0 + kArrowGap;
    const qreal right = left + kArrowWidth;
    const qreal top = (height() - kArrowHeight) / 2.0;
    QPainterPath arrow;
    arrow.moveTo(left, top);
    arrow.lineTo(right, top);
    arrow.lineTo((left + right) / 2.0, top + kArrowHeight);
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(arrow, ink);
}

}  // namespace corvanta
