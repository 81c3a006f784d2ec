#include "corvanta/shell/ControlStyle.hpp"

#include "corvanta/text/Contrast.hpp"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <optional>

namespace corvanta {

namespace {

// The least opacity of window text that an outline is drawn with, and the steps above it.
constexpr float kMinimumOpacity = 0.3F;
constexpr float kOpacityStep = 0.02F;
// How much of itself a disabled box shows. Its outline shows this much: fainter than any enabled
// one, still there. Its fill and tick show at least as much, more where the tick needs it to still
// say the option is on, but never so much that the box looks enabled.
constexpr float kDisabledOpacity = 0.4F;
constexpr float kMostDisabledOpacity = 0.7F;
// What a disabled box's tick still reads on the box's own fill.
constexpr double kDisabledMarkMinimum = 2.0;
// The corners of a raised tool button's face.
constexpr qreal kFaceRadius = 3.0;

QStyle* orFusion(QStyle* base) {
    return base != nullptr ? base : QStyleFactory::create(QStringLiteral("Fusion"));
}

// How far a disabled box fades: the least opacity at which the tick, faded with the box, still
// reads on the box's fill on every ground a box sits on. A light tick on a dark base inside a
// light window needs more of the box than a dark tick on a light base.
qreal disabledOpacity(const QPalette& enabled) {
    const QColor grounds[] = {enabled.color(QPalette::Window), enabled.color(QPalette::AlternateBase),
                              enabled.color(QPalette::Base)};
    QColor fill = enabled.color(QPalette::Base);
    // Fusion's tick: the text colour, a little darker.
    QColor mark = enabled.color(QPalette::Text).darker(120);
    for (float opacity = kDisabledOpacity; opacity < kMostDisabledOpacity; opacity += kOpacityStep) {
        fill.setAlphaF(opacity);
        mark.setAlphaF(opacity);
        const bool reads = std::all_of(std::begin(grounds), std::end(grounds), [&](const QColor& ground) {
            const QColor drawnFill = Contrast::over(fill, ground);
            return Contrast::ratio(Contrast::over(mark, drawnFill), drawnFill) >= kDisabledMarkMinimum;
        });
        if (reads) return opacity;
    }
    return kMostDisabledOpacity;
}

// A box's outline, over the one Fusion draws: the same one-pixel square, on the same pixel
// centres, at `opacity`.
void strokeOutline(QPainter* painter, const QRect& box, const QColor& color, qreal opacity) {
    painter->save();
    painter->setOpacity(painter->opacity() * opacity);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, 1));
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    painter->restore();
}

bool isFusion(const QStyle* style) {
    return ControlStyle::baseName(style).compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// An enabled auto-raised tool button that the pointer rests on, neither pressed nor checked: the
// one state in which Fusion raises a face under a symbol drawn for the window.
bool raisedUnderPointer(const QStyleOptionToolButton& tool) {
    const QStyle::State state = tool.state;
    return state.testFlag(QStyle::State_AutoRaise) && state.testFlag(QStyle::State_MouseOver) &&
           state.testFlag(QStyle::State_Enabled) && !state.testFlag(QStyle::State_Sunken) &&
           !state.testFlag(QStyle::State_On);
}

// The colour a tool button's symbol is drawn in: the most opaque pixel of its icon.
std::optional<QColor> symbolColour(const QStyleOptionToolButton& tool) {
    if (tool.icon.isNull() || tool.iconSize.isEmpty()) return std::nullopt;
    const QImage image =
        tool.icon.pixmap(tool.iconSize, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor strongest;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > strongest.alpha() || !strongest.isValid()) strongest = pixel;
        }
    }
    if (!strongest.isValid() || strongest.alpha() == 0) return std::nullopt;
    strongest.setAlpha(255);
    return strongest;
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

QColor ControlStyle::hoverFace(const QPalette& palette, const QColor& symbol) {
    const QColor symbols[] = {symbol};
    return Contrast::readableOn(palette.color(QPalette::Button), symbols, Contrast::symbolMinimum);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
    const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    const std::optional<QColor> symbol =
        control == CC_ToolButton && tool != nullptr && raisedUnderPointer(*tool) && isFusion(this) ? symbolColour(*tool)
                                                                                                   : std::nullopt;
    if (!symbol) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The face Fusion would raise, flat, in a colour the symbol reads on, with Fusion's outline;
    // the button is then drawn on it as one the pointer is not over, which raises nothing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(tool->palette.color(QPalette::Window).darker(140), 1));
    painter->setBrush(hoverFace(tool->palette, *symbol));
    painter->drawRoundedRect(QRectF(tool->rect).adjusted(0.5, 0.5, -0.5, -0.5), kFaceRadius, kFaceRadius);
    painter->restore();
    QStyleOptionToolButton flat = *tool;
    flat.state &= ~State_MouseOver;
    QProxyStyle::drawComplexControl(control, &flat, painter, widget);
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != PE_IndicatorCheckBox || button == nullptr || !isFusion(this)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (button->state.testFlag(State_Enabled)) {
        QProxyStyle::drawPrimitive(element, button, painter, widget);
        // Fusion's own focus ring stays as it is.
        if (!(button->state.testFlag(State_HasFocus) && button->state.testFlag(State_KeyboardFocusChange))) {
            strokeOutline(painter, button->rect, outline(button->palette), 1.0);
        }
        return;
    }
    // A disabled box is the enabled one faded into what it is drawn on: drawn in the colours it has
    // while enabled, not the palette's disabled ones, which may make the base the window's colour
    // and leave no outline that reads to fade from. Its fill and tick fade as far as the tick still
    // reads; its outline always fades to the same share, so it stays plainly fainter than an
    // enabled one whatever the fill needs.
    QStyleOptionButton box = *button;
    box.palette.setCurrentColorGroup(box.state.testFlag(State_Active) ? QPalette::Active : QPalette::Inactive);
    painter->save();
    painter->setOpacity(painter->opacity() * disabledOpacity(box.palette));
    // Inside the outline only: Fusion's own outline would show through the fainter one.
    painter->setClipRect(box.rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    QProxyStyle::drawPrimitive(element, &box, painter, widget);
    painter->restore();
    strokeOutline(painter, box.rect, outline(box.palette), kDisabledOpacity);
}

}  // namespace corvanta
