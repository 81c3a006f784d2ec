#pragma once
// The 28-point ring that shows the seconds left of a one-time-code period: a faint track, an
// arc in the accent colour that starts at the top and runs clockwise over the share of the
// period that is left, and the seconds in the middle. One colour whatever the time left.

#include <QWidget>

#include <cstdint>

namespace corvanta {

class CountdownRing final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qlonglong remaining READ remaining)
    Q_PROPERTY(qlonglong period READ period)

public:
    static constexpr int kSize = 28;
    static constexpr qreal kLineWidth = 3.0;

    explicit CountdownRing(QWidget* parent = nullptr);

    void setValue(std::int64_t remaining, std::int64_t period);
    std::int64_t remaining() const { return remaining_; }
    std::int64_t period() const { return period_; }
    /// The share of the circle the arc covers.
    double fraction() const;

    /// Paints a ring at `rect` (used by the codes list's rows, which draw rather than hold
    /// widgets).
    static void paint(QPainter& painter, const QRectF& rect, std::int64_t remaining, std::int64_t period,
                      const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void draw(QPainter& painter, const QRectF& rect, std::int64_t remaining, std::int64_t period,
                     const QPalette& palette);

    std::int64_t remaining_ = 0;
    std::int64_t period_ = 30;
};

}  // namespace corvanta
