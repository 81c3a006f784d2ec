#include "corvanta/shell/ControlStyle.hpp"

#include "corvanta/text/Contrast.hpp"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace corvanta {

namespace {

// The least opacity of window text that an outline is drawn with, and the steps above it.
constexpr float kMinimumOpacity = 0.3F;
constexpr float kOpacityStep = 0.02F;
// How much of itself a disabled box shows: fainter than any enabled one, still there.
constexpr float kDisabledOpacity = 0.4F;

QStyle* orFusion(QStyle* base) {
    return base != nullptr ? base : QStyleFactory::create(QStringLiteral("Fusion"));
}

}  // namespace

ControlStyle::ControlStyle(QStyle* base) : QProxyStyle(orFusion(base)) {}

QString ControlStyle::baseName(const QStyle* style) {
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) style = proxy->baseStyle();
    return style != nullptr ? style->name() : QString();
}

QColor ControlStyle::outline(const QPalette& palette) {
    // The grounds a box sits on: the window, group boxes (a shade off the window, as alternate
    // rows are) and the base.
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor grounds[] = {window, palette.color(QPalette::AlternateBase), base};
    // Faded window text, as little as reads: the outline of a control, not a line of text.
    QColor text = palette.color(QPalette::WindowText);
    for (float opacity = kMinimumOpacity; opacity <= 1.0F; opacity += kOpacityStep) {
        text.setAlphaF(opacity);
        const QColor drawn = Contrast::over(text, window);
        if (Contrast::readsOn(drawn, grounds, Contrast::symbolMinimum)) return drawn;
    }
    if (const auto shared = Contrast::greyReadableOnBoth(window, base, Contrast::symbolMinimum)) return *shared;
    text.setAlphaF(1.0F);
    return text;
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox || baseName(this).compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    // A disabled box, fill, outline and mark, shows faded into what it is drawn on.
    if (!option->state.testFlag(State_Enabled)) painter->setOpacity(painter->opacity() * kDisabledOpacity);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Fusion's own focus ring stays as it is.
    if (!(option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange))) {
        // Over the outline Fusion drew: the same one-pixel square, on the same pixel centres.
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(outline(option->palette), 1));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

}  // namespace corvanta
