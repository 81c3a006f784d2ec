#include "corvanta/text/OrangeText.hpp"

#include "corvanta/text/Contrast.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvanta {

namespace {

constexpr float kStep = 0.02F;

// `amount` of the way from one colour to another, rounded as the screen draws it.
QColor mix(const QColor& from, const QColor& to, float amount) {
    const auto channel = [amount](int a, int b) {
        return static_cast<int>(std::lround(static_cast<float>(a) + (static_cast<float>(b - a) * amount)));
    };
    return {channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue())};
}

}  // namespace

QColor OrangeText::system() {
    return {0xe6, 0x7e, 0x00};
}

QColor OrangeText::color(const QPalette& palette) {
    // The grounds text is drawn on: the window, group boxes and alternate rows, fields and lists.
    const QColor grounds[] = {palette.color(QPalette::Window), palette.color(QPalette::AlternateBase),
                              palette.color(QPalette::Base)};
    // Towards black on a light ground, towards white on a dark one.
    const QColor away = grounds[0].lightnessF() < 0.5F ? QColor(Qt::white) : QColor(Qt::black);
    for (float amount = 0.0F; amount < 1.0F; amount += kStep) {
        const QColor orange = mix(system(), away, amount);
        if (std::all_of(std::begin(grounds), std::end(grounds), [&orange](const QColor& ground) {
                return Contrast::ratio(orange, ground) >= Contrast::textMinimum;
            })) {
            return orange;
        }
    }
    return away;
}

void OrangeText::apply(QWidget* widget, const QPalette& palette) {
    Contrast::useTextColor(widget, color(palette));
}

}  // namespace corvanta
