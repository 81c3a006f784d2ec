#include "corvanta/text/Contrast.hpp"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return (0.2126 * channel(color.redF())) + (0.7152 * channel(color.greenF())) + (0.0722 * channel(color.blueF()));
}

}  // namespace

double Contrast::ratio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Contrast::over(const QColor& top, const QColor& below) {
    const double alpha = top.alphaF();
    const auto mix = [alpha](int a, int b) { return static_cast<int>(std::lround((alpha * a) + ((1.0 - alpha) * b))); };
    return {mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue())};
}

void Contrast::useTextColor(QWidget* widget, const QColor& color) {
    if (widget->palette().color(QPalette::WindowText) == color) return;
    QPalette own = widget->palette();
    own.setColor(QPalette::WindowText, color);
    widget->setPalette(own);
}

}  // namespace corvanta
