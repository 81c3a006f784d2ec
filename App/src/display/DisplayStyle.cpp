/*
 * Provides the app's shared fonts and colours. font() scales every text style from the application
 * font. The colour helpers read the application palette or delegate to the secondary, accent and
 * orange text helpers and to Contrast. setTextRole and setAccentText apply their colour once and
 * then register a RestyleWatcher, which reapplies it whenever the widget's palette or style
 * changes. paintRowBackground draws only the background panel of an item view row.
 */
#include "corvanta/display/DisplayStyle.hpp"

#include "corvanta/text/AccentText.hpp"
#include "corvanta/text/Contrast.hpp"
#include "corvanta/text/OrangeText.hpp"
#include "corvanta/text/SecondaryText.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <utility>

namespace corvanta {

namespace {

// Re-applies a widget's palette colours when the palette or the style changes.
class RestyleWatcher final : public QObject {
public:
    // The watcher is a child of the widget, so it is deleted with it. It installs itself as the
    // widget's event filter.
    RestyleWatcher(QWidget* widget, std::function<void()> restyle) : QObject(widget), restyle_(std::move(restyle)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::StyleChange:
                restyle_();
                break;
            default:
                break;
        }
        // The watcher never consumes the event; after restyling, it passes the event on unchanged.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> restyle_;
};

DisplayStyle::Ground groundOf(DisplayStyle::ColorRole role) {
    // Only secondaryOnBase maps to the base ground; every other role maps to the window ground.
    return role == DisplayStyle::ColorRole::secondaryOnBase ? DisplayStyle::Ground::base : DisplayStyle::Ground::window;
}

}  // namespace

QFont DisplayStyle::font(TextStyle style, bool monospacedDigits) {
    // Monospaced digits and largeType both start from the system fixed font; every other style
    // starts from the application font.
    QFont base = monospacedDigits || style == TextStyle::largeType ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                                   : QApplication::font();
    // pointSizeF() is -1 when the application font is set in pixels, so 10 points is used instead.
    // For example, caption2 then comes out at 7.8 points.
    const qreal body = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    switch (style) {
        case TextStyle::body:
            base.setPointSizeF(body);
            break;
        case TextStyle::callout:
            base.setPointSizeF(body * 0.94);
            break;
        case TextStyle::caption:
            base.setPointSizeF(body * 0.85);
            break;
        case TextStyle::caption2:
            base.setPointSizeF(body * 0.78);
            break;
        case TextStyle::headline:
            base.setPointSizeF(body);
            base.setWeight(QFont::DemiBold);
            break;
        case TextStyle::title3:
            base.setPointSizeF(body * 1.45);
            break;
        case TextStyle::largeType:
            // largeType ignores the body size and is always 44 pixels.
            base.setPixelSize(44);
            base.setWeight(QFont::DemiBold);
            break;
    }
    return base;
}

QColor DisplayStyle::accent() {
    return QApplication::palette().color(QPalette::Highlight);
}

QColor DisplayStyle::secondary(Ground ground) {
    return secondary(QApplication::palette(), ground);
}

QColor DisplayStyle::secondary(const QPalette& palette, Ground ground) {
    return SecondaryText::color(palette, ground);
}

QColor DisplayStyle::secondary() {
    return secondary(QApplication::palette());
}

QColor DisplayStyle::secondary(const QPalette& palette) {
    return SecondaryText::color(palette);
}

QColor DisplayStyle::color(ColorRole role) {
    return secondary(groundOf(role));
}

void DisplayStyle::setTextRole(QWidget* widget, ColorRole role) {
    const auto apply = [widget, role] {
        // Only a real change sets the palette, so the change event this causes ends here.
        const QColor wanted = color(role);
        // The check covers WindowText and ButtonText, and the update also sets Text, so labels,
        // inputs and buttons all take the colour.
        if (widget->palette().color(QPalette::WindowText) != wanted ||
            widget->palette().color(QPalette::ButtonText) != wanted) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, wanted);
            palette.setColor(QPalette::Text, wanted);
            palette.setColor(QPalette::ButtonText, wanted);
            widget->setPalette(palette);
        }
    };
    apply();
    whenRestyled(widget, apply);
}

void DisplayStyle::setAccentText(QWidget* widget) {
    const auto apply = [widget] {
        // A flat button's own ground is the button colour it does not draw: what shows is its
        // parent's.
        const QWidget* parent = widget->parentWidget();
        AccentText::apply(widget, widget->palette(), parent != nullptr ? parent->backgroundRole() : QPalette::Window);
    };
    apply();
    whenRestyled(widget, apply);
}

void DisplayStyle::whenRestyled(QWidget* widget, std::function<void()> restyle) {
    // The watcher is owned by its parent widget. Calling this twice on one widget installs two
    // watchers, and both run.
    new RestyleWatcher(widget, std::move(restyle));
}

QColor DisplayStyle::orange() {
    return OrangeText::system();
}

QColor DisplayStyle::orangeText(const QPalette& palette) {
    return OrangeText::color(palette);
}

QColor DisplayStyle::green() {
    return {0x1e, 0x9e, 0x4a};
}

QColor DisplayStyle::greenText(const QPalette& palette) {
    // Contrast::smallTextOn picks a green text colour against the palette's window colour.
    return Contrast::smallTextOn(green(), palette.color(QPalette::Window));
}

QColor DisplayStyle::blue() {
    return {0x1a, 0x6f, 0xd8};
}

QColor DisplayStyle::yellow() {
    return {0xf2, 0xb7, 0x05};
}

void DisplayStyle::apply(QWidget* widget, TextStyle style, bool monospacedDigits) {
    widget->setFont(font(style, monospacedDigits));
}

void DisplayStyle::setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void DisplayStyle::paintRowBackground(QPainter* painter, QStyleOptionViewItem row) {
    // Clearing the text and the HasDisplay flag makes the style draw only the row's panel, such as
    // selection or hover, and no text.
    row.text.clear();
    row.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = row.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, widget);
}

}  // namespace corvanta
