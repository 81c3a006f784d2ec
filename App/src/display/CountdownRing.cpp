/*
 * Draws a countdown ring with three parts: a faint full circle as the track, a highlight arc for
 * the share of the period still left, and the remaining count centred on top. The widget stores
 * the remaining count and the period in setValue, and paintEvent forwards them to the static
 * paint. paint looks up a finished picture in QPixmapCache and only calls draw, which does the
 * actual painting, when no picture is cached yet. Because paint and draw are static and take their
 * own rect and palette, callers can draw rings without a CountdownRing widget.
 */
#include "corvanta/display/CountdownRing.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace corvanta {

CountdownRing::CountdownRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("countdownRing"));
    setFixedSize(kSize, kSize);
}

void CountdownRing::setValue(std::int64_t remaining, std::int64_t period) {
    // Unchanged values return early, so a tick that moves nothing schedules no repaint.
    if (remaining == remaining_ && period == period_) return;
    remaining_ = remaining;
    period_ = period;
    update();
}

double CountdownRing::fraction() const {
    return DisplayText::ringFraction(remaining_, period_);
}

void CountdownRing::paint(QPainter& painter, const QRectF& rect, std::int64_t remaining, std::int64_t period,
                          const QPalette& palette) {
    // Antialiased strokes are the dearest part of a row: a list redraws the same few rings on
    // every tick, so each picture is drawn once and kept in Qt's pixmap cache.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // The key holds every input that changes the pixels, including the device pixel ratio and both
    // palette colours, so a theme or screen change never reuses an old picture.
    const QSize size = rect.size().toSize();
    const QString key = QStringLiteral("corvanta-ring:%1:%2:%3x%4:%5:%6:%7")
                            .arg(remaining)
                            .arg(period)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(palette.color(QPalette::WindowText).name(QColor::HexArgb),
                                 palette.color(QPalette::Highlight).name(QColor::HexArgb));
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // The pixmap is sized in device pixels. For example, a 24x24 rect at ratio 2 gets a 48x48
        // store, and setting the ratio makes it draw back at 24x24 logical size.
        picture = QPixmap(size * ratio);
        picture.setDevicePixelRatio(ratio);
        // A transparent fill lets the corners outside the circle show whatever lies behind the
        // ring.
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        // The picture is drawn at the origin and in logical size, then placed at rect.topLeft()
        // below.
        draw(onPicture, QRectF(QPointF(0, 0), QSizeF(size)), remaining, period, palette);
        onPicture.end();
        QPixmapCache::insert(key, picture);
    }
    painter.drawPixmap(rect.topLeft(), picture);
}

void CountdownRing::draw(QPainter& painter, const QRectF& rect, std::int64_t remaining, std::int64_t period,
                         const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the ellipse edge, so insetting by half its width keeps the whole
    // stroke inside rect.
    const qreal inset = kLineWidth / 2;
    const QRectF circle = rect.adjusted(inset, inset, -inset, -inset);

    QColor track = palette.color(QPalette::WindowText);
    // The track is the text colour at 15% opacity (0.6 × 0.25), a quarter of the 60% used for the
    // number.
    track.setAlphaF(0.6F * 0.25F);
    QPen trackPen(track, kLineWidth, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(trackPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    const double share = DisplayText::ringFraction(remaining, period);
    // A share of zero or less draws no arc and leaves only the bare track.
    if (share > 0.0) {
        QPen arcPen(palette.color(QPalette::Highlight), kLineWidth, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(arcPen);
        // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree: start
        // at twelve o'clock and run clockwise.
        const int span = -static_cast<int>(share * 360.0 * 16.0);
        // For a share of 0.25 the span is -1440, a quarter turn from twelve o'clock to three
        // o'clock.
        painter.drawArc(circle, 90 * 16, span);
    }

    QColor number = palette.color(QPalette::WindowText);
    number.setAlphaF(0.6F);
    painter.setPen(number);
    // Monospaced digits keep the number the same width as it counts down.
    painter.setFont(DisplayStyle::font(DisplayStyle::TextStyle::caption2, /*monospacedDigits=*/true));
    painter.drawText(rect, Qt::AlignCenter, QString::number(remaining));
    painter.restore();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), remaining_, period_, palette());
}

}  // namespace corvanta
