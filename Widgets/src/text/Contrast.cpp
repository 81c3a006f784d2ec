#include "corvanta/text/Contrast.hpp"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace corvanta {

namespace {

double linear(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return (0.2126 * linear(color.redF())) + (0.7152 * linear(color.greenF())) + (0.0722 * linear(color.blueF()));
}

// The grey of that luminance: the channel whose linear value it is, as the screen rounds it.
QColor greyOf(double wanted) {
    const double encoded = wanted <= 0.03928 / 12.92 ? wanted * 12.92 : (1.055 * std::pow(wanted, 1.0 / 2.4)) - 0.055;
    const int level = static_cast<int>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
    return {level, level, level};
}

constexpr float kMixStep = 0.02F;

// `amount` of the way from one colour to another, rounded as the screen draws it.
QColor mix(const QColor& from, const QColor& to, float amount) {
    const auto channel = [amount](int a, int b) {
        return static_cast<int>(std::lround(static_cast<float>(a) + (static_cast<float>(b - a) * amount)));
    };
    return {channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue())};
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

bool Contrast::readsOn(const QColor& color, std::span<const QColor> grounds, double minimum) {
    return std::all_of(grounds.begin(), grounds.end(),
                       [&](const QColor& ground) { return ratio(color, ground) >= minimum; });
}

QColor Contrast::readableOn(const QColor& color, std::span<const QColor> grounds, double minimum) {
    if (grounds.empty()) return color;
    const QColor away = grounds.front().lightnessF() < 0.5F ? QColor(Qt::white) : QColor(Qt::black);
    for (float amount = 0.0F; amount < 1.0F; amount += kMixStep) {
        const QColor mixed = mix(color, away, amount);
        if (readsOn(mixed, grounds, minimum)) return mixed;
    }
    return away;
}

QColor Contrast::smallTextOn(const QColor& hue, const QColor& ground) {
    const QColor grounds[] = {ground};
    return readableOn(hue, grounds, smallTextTarget);
}

QColor Contrast::readableOnFill(const QColor& preferred, const QColor& fill, double minimum) {
    if (ratio(preferred, fill) >= minimum) return preferred;
    const QColor away = ratio(Qt::black, fill) >= ratio(Qt::white, fill) ? QColor(Qt::black) : QColor(Qt::white);
    for (float amount = kMixStep; amount < 1.0F; amount += kMixStep) {
        const QColor mixed = mix(preferred, away, amount);
        if (ratio(mixed, fill) >= minimum) return mixed;
    }
    return away;
}

std::optional<QColor> Contrast::greyReadableOnBoth(const QColor& first, const QColor& second, double minimum) {
    const QColor grounds[] = {first, second};
    return greyReadableOnAll(grounds, minimum);
}

std::optional<QColor> Contrast::greyReadableOnAll(std::span<const QColor> grounds, double minimum) {
    if (grounds.empty()) return std::nullopt;
    // Luminances offset as the ratio takes them, darkest first. A grey's worst contrast is with
    // the ground nearest to it on that scale (taken as a logarithm), so the grey that reads best
    // is black, white, or the one equally far from two neighbouring grounds: their geometric mean.
    std::vector<double> levels;
    levels.reserve(grounds.size());
    for (const QColor& ground : grounds) levels.push_back(luminance(ground) + 0.05);
    std::sort(levels.begin(), levels.end());
    std::vector<double> candidates = {0.05, 1.05};
    for (std::size_t i = 1; i < levels.size(); ++i) candidates.push_back(std::sqrt(levels[i - 1] * levels[i]));
    const auto worst = [&levels](double candidate) {
        double least = std::numeric_limits<double>::max();
        for (const double level : levels)
            least = std::min(least, std::max(candidate, level) / std::min(candidate, level));
        return least;
    };
    const double best = *std::max_element(candidates.begin(), candidates.end(),
                                          [&](double a, double b) { return worst(a) < worst(b); });
    const QColor grey = greyOf(best - 0.05);
    if (!readsOn(grey, grounds, minimum)) return std::nullopt;
    return grey;
}

double Contrast::strokeCoverage(const QFont& font, const QString& text) {
    if (text.trimmed().isEmpty()) return 1.0;
    static QHash<QString, double> measured;
    const QString key = font.key() + QLatin1Char('\n') + text;
    if (const auto found = measured.constFind(key); found != measured.constEnd()) return *found;
    // Drawn black on white, as the screen draws text: the darkest pixel tells the coverage.
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + (2 * metrics.height()), 2 * metrics.height(),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(metrics.height(), metrics.height() + (metrics.ascent() / 2)), text);
    painter.end();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    const double coverage = darkest == 255 ? 1.0 : 1.0 - (darkest / 255.0);
    measured.insert(key, coverage);
    return coverage;
}

void Contrast::useTextColor(QWidget* widget, const QColor& color) {
    // The role the widget draws its text in: the window's text, or the base's on a widget that
    // lies over a list.
    const QPalette::ColorRole role = widget->foregroundRole();
    if (widget->palette().color(role) == color) return;
    QPalette own = widget->palette();
    own.setColor(role, color);
    widget->setPalette(own);
}

}  // namespace corvanta
