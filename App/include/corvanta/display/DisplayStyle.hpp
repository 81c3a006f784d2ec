#pragma once
// The small table of text styles and colours the item displays draw with, so that every row
// uses the same caption, body and code fonts and the same accent, secondary and warning
// colours.

#include <QColor>
#include <QFont>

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
    static QColor secondary();
    static QColor orange();
    static QColor green();
    static QColor blue();
    static QColor yellow();

    /// Sets the label's font and text colour.
    static void apply(QWidget* widget, TextStyle style, bool monospacedDigits = false);
    static void setTextColor(QWidget* widget, const QColor& color);

    /// Paints a list row's background (selection, hover, focus) in the widget's style, without
    /// its text: the painted rows draw their own content on top. `row` is the delegate's
    /// option after initStyleOption().
    static void paintRowBackground(QPainter* painter, QStyleOptionViewItem row);
};

}  // namespace corvanta
