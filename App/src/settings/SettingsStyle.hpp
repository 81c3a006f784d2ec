#pragma once
// The few looks the Settings window and the backup sheet share: footnotes, failure texts in
// red, and section titles.

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/text/ErrorText.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleOption>

namespace corvanta::settings_style {

/// The red of destructive buttons: a lighter one on a dark palette, so that it keeps its
/// contrast.
inline QColor red() {
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x26, 0x1e);
}

/// Shows a segment of a segmented control chosen (in the accent colour) or not, in the colours
/// of the current palette.
inline void markSegment(QAbstractButton* segment, bool chosen) {
    segment->setChecked(chosen);
    if (!chosen) {
        segment->setPalette(QPalette());
        return;
    }
    const QPalette application = QApplication::palette();
    QPalette palette = segment->palette();
    palette.setColor(QPalette::Button, application.color(QPalette::Highlight));
    palette.setColor(QPalette::ButtonText, application.color(QPalette::HighlightedText));
    segment->setPalette(palette);
}

/// A wrapping footnote in the secondary colour of whatever palette is current: faded window
/// text that still reads at 4.5:1 (a field's placeholder colour is fainter, fit for a hint in
/// an empty field, not for a note to read). It follows a change of the colour scheme.
inline QLabel* footnote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(label, DisplayStyle::TextStyle::caption);
    DisplayStyle::setTextRole(label, DisplayStyle::ColorRole::secondaryOnWindow);
    return label;
}

/// The colour a group box fills its inside with, as its style draws it over the window: a shade
/// off the window under Fusion, the window itself under a style that draws a frame alone.
inline QColor groupBoxGround(const QGroupBox* box) {
    constexpr int kSide = 64;
    QImage inside(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    inside.fill(box->palette().color(QPalette::Window));
    QStyleOptionFrame frame;
    frame.initFrom(box);
    frame.rect = inside.rect();
    QPainter painter(&inside);
    box->style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, nullptr);
    painter.end();
    // Below the room the frame leaves for a title, clear of its edges.
    return inside.pixelColor(kSide / 2, kSide - (kSide / 4));
}

/// What a widget is drawn on: the inside of the group box around it, else its window.
inline QColor groundOf(const QWidget* widget) {
    for (const QWidget* outer = widget->parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
        if (const auto* box = qobject_cast<const QGroupBox*>(outer)) return groupBoxGround(box);
    }
    return widget->palette().color(QPalette::Window);
}

/// A wrapping footnote in red for a failure text, in the red that reads on what it is drawn on
/// (ErrorText), chosen again at every switch of scheme; hidden until it has one.
inline QLabel* failureText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(label, DisplayStyle::TextStyle::caption);
    const auto recolour = [label] { ErrorText::apply(label, groundOf(label)); };
    recolour();
    DisplayStyle::whenRestyled(label, recolour);
    label->hide();
    return label;
}

/// Gives `window` exactly `width` and the height its content needs at that width (wrapped
/// texts included); call again whenever the content changes.
inline void fitToWidth(QWidget* window, int width) {
    window->setFixedWidth(width);
    QLayout* layout = window->layout();
    if (layout == nullptr) return;
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    window->setFixedHeight(height);
}

}  // namespace corvanta::settings_style
