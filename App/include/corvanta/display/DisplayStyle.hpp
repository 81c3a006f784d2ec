#pragma once
// The small table of text styles and colours the item displays draw with, so that every row
// uses the same caption, body and code fonts and the same accent, secondary and warning
// colours.

#include "corvanta/text/SecondaryText.hpp"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <functional>

class QPainter;
class QStyleOptionViewItem;
class QWidget;

namespace corvanta {

class DisplayStyle final {
public:
    DisplayStyle() = delete;

    enum class TextStyle {
        body,       // values
        callout,    // website addresses
        caption,    // field captions, user names
        caption2,   // the ring's seconds, large-type positions
        headline,   // the large-type label
        title3,     // one-time codes
        largeType,  // the large-type characters: 44 points, semibold, monospaced
    };

    /// The style's font; `monospacedDigits` picks a fixed-pitch face so that changing digits
    /// do not make the text jitter.
    static QFont font(TextStyle style, bool monospacedDigits = false);

    static QColor accent();
    /// What a secondary text or symbol is drawn on: the window, or a list's base.
    using Ground = SecondaryText::Ground;
    /// Secondary text (captions, user names, positions) drawn on `ground` of `palette` (the
    /// application's by default): a text colour faded towards the ground, but never so far that
    /// it reads below 4.5:1 on it (SecondaryText).
    static QColor secondary(Ground ground);
    static QColor secondary(const QPalette& palette, Ground ground);
    /// Secondary text where its ground is not known: the one fade that reads on both the window
    /// and the base where there is one, else the window text.
    static QColor secondary();
    static QColor secondary(const QPalette& palette);
    /// The system orange, for symbols and marks.
    static QColor orange();
    /// Orange text: the system orange, deepened where `palette` needs it to read at 4.5:1
    /// against its window and its base colour.
    static QColor orangeText(const QPalette& palette);
    /// The green of confirmations, for symbols and marks.
    static QColor green();
    /// Green text on `palette`'s window: the green, deepened or lightened only as far as small
    /// text needs to read there.
    static QColor greenText(const QPalette& palette);
    static QColor blue();
    static QColor yellow();

    /// The colours that follow the palette: a widget given one keeps it when the user switches
    /// between light and dark while the program runs.
    enum class ColorRole { secondaryOnWindow, secondaryOnBase };
    static QColor color(ColorRole role);
    /// Sets the widget's text colour to the role's and sets it again whenever the palette or
    /// the style changes.
    static void setTextRole(QWidget* widget, ColorRole role);
    /// Draws the widget's text in the accent, moved only as far as small text needs to read on
    /// what the widget lies on (its parent's ground), again whenever the palette or the style
    /// changes (AccentText).
    static void setAccentText(QWidget* widget);
    /// Calls `restyle` whenever the widget's palette or style changes (a switch between light
    /// and dark), for what a widget draws in colours of the palette it was built with (tinted
    /// symbols, item foregrounds). `restyle` must only set what changed.
    static void whenRestyled(QWidget* widget, std::function<void()> restyle);

    /// Sets the label's font and text colour.
    static void apply(QWidget* widget, TextStyle style, bool monospacedDigits = false);
    static void setTextColor(QWidget* widget, const QColor& color);

    /// Paints a list row's background (selection, hover, focus) in the widget's style, without
    /// its text: the painted rows draw their own content on top. `row` is the delegate's
    /// option after initStyleOption().
    static void paintRowBackground(QPainter* painter, QStyleOptionViewItem row);
};

}  // namespace corvanta
