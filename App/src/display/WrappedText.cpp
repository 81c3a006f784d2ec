#include "WrappedText.hpp"

#include "corvanta/display/DisplayText.hpp"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace corvanta {

namespace {

// Widths a form tries while it settles; more are not worth remembering.
constexpr std::size_t kRememberedHeights = 8;
// Shaping dominates the layout of a long text, and is done again at every width: past this
// length, a text that reads the same without it (Latin, for one) goes unshaped.
constexpr qsizetype kShapedUpTo = 4096;

bool isConjoiningJamo(char16_t unit) {
    return (unit >= 0x1100 && unit <= 0x11FF) || (unit >= 0xA960 && unit <= 0xA97F) ||
           (unit >= 0xD7B0 && unit <= 0xD7FF);
}

// Whether `text` is drawn wrongly without shaping, as Qt leaves it when told to prefer none:
// letters that take another form next to their neighbours (Arabic, Syriac, Mongolian, ...),
// marks placed over or under their letter, clusters that reorder (the scripts of India and
// South-East Asia), conjoining Hangul, joiners, and anything beyond the basic plane (emoji
// sequences among them). Without any of these, shaping changes nothing but kerning and
// optional ligatures.
bool needsShaping(const QString& text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Latin and its extensions, the common punctuation and symbols among them.
        if (unit < 0x0300) continue;
        if (c.isSurrogate() || c.isMark() || unit == 0x200C || unit == 0x200D) return true;
        switch (c.script()) {
            case QChar::Script_Common:
            case QChar::Script_Inherited:
            case QChar::Script_Latin:
            case QChar::Script_Greek:
            case QChar::Script_Cyrillic:
            case QChar::Script_Armenian:
            case QChar::Script_Georgian:
            case QChar::Script_Han:
            case QChar::Script_Hiragana:
            case QChar::Script_Katakana:
            case QChar::Script_Bopomofo:
                break;
            case QChar::Script_Hangul:
                if (isConjoiningJamo(unit)) return true;
                break;
            default:
                return true;
        }
    }
    return false;
}

bool sameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

QTextOption option(QTextOption::WrapMode mode) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(mode);
    return option;
}

}  // namespace

WrappedText::WrappedText() = default;

WrappedText::~WrappedText() {
    clear();
}

bool WrappedText::use(const QString& text, const QFont& font, bool wrap) {
    const bool heldBefore = held_;
    const bool sameSource = held_ && sameText(source_, text);
    if (sameSource && wrap == wrap_ && font == font_) return false;
    clear();
    source_ = text;
    shown_ = text;
    shown_.replace(QLatin1Char('\n'), QChar::LineSeparator);
    font_ = font;
    wrap_ = wrap;
    held_ = true;
    return heldBefore && !sameSource;
}

bool WrappedText::holds(const QString& text) const {
    return held_ && sameText(source_, text);
}

const QTextLayout& WrappedText::at(int width) {
    if (!layout_ || width != width_) layOut(width);
    return *layout_;
}

qreal WrappedText::heightAt(int width) {
    if (const auto known = heights_.find(width); known != heights_.end()) return known->second;
    layOut(width);
    return heights_.at(width);
}

int WrappedText::naturalWidth(int cap) const {
    const QFontMetrics metrics(font_);
    // A paragraph longer than this is measured by its start first: when that alone is wider
    // than the cap, the rest need not be measured.
    const qsizetype enough = (4 * static_cast<qsizetype>(cap) / std::max(1, metrics.averageCharWidth())) + 16;
    int widest = 0;
    qsizetype from = 0;
    while (from <= shown_.size() && widest < cap) {
        qsizetype to = shown_.indexOf(QChar::LineSeparator, from);
        if (to < 0) to = shown_.size();
        QString piece = shown_.mid(from, std::min(to - from, enough));
        int width = metrics.horizontalAdvance(piece);
        wipe(piece);
        if (width < cap && to - from > enough) {
            piece = shown_.mid(from, to - from);
            width = metrics.horizontalAdvance(piece);
            wipe(piece);
        }
        widest = std::max(widest, width);
        from = to + 1;
    }
    return std::min(widest, cap);
}

void WrappedText::clear() {
    // The layout shares the shown text: it goes first, so that a copy of our own is the only
    // one left to overwrite.
    layout_.reset();
    breaks_.clear();
    heights_.clear();
    width_ = -1;
    wipe(shown_);
    source_.clear();
    held_ = false;
}

void WrappedText::layOut(int width) {
    if (!layout_) {
        QFont font = font_;
        if (shown_.size() > kShapedUpTo && !needsShaping(shown_)) {
            font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
        }
        layout_ = std::make_unique<QTextLayout>(shown_, font);
        // The glyphs stay after the layout, for the paints and the hit tests that follow.
        layout_->setCacheEnabled(true);
        if (wrap_) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, shown_);
            for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
                breaks_.push_back(static_cast<int>(at));
            }
        }
    }
    const QTextOption byWords = option(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    const QTextOption anywhere = option(QTextOption::WrapAnywhere);
    const qreal lineWidth = std::max(1, width);
    layout_->setTextOption(byWords);
    layout_->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        if (wrap_) {
            layout_->setTextOption(anywhere);
            line.setLineWidth(lineWidth);
            // Without a break between words inside what fits, the first word does not fit
            // and Qt would end up breaking it anywhere too.
            if (breaksWithin(line.textStart(), line.textStart() + line.textLength())) {
                layout_->setTextOption(byWords);
                line.setLineWidth(lineWidth);
            }
        } else {
            line.setLineWidth(lineWidth);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_->endLayout();
    layout_->setTextOption(byWords);
    width_ = width;
    if (heights_.size() >= kRememberedHeights) heights_.clear();
    heights_[width] = y;
}

bool WrappedText::breaksWithin(int from, int to) const {
    const auto next = std::upper_bound(breaks_.begin(), breaks_.end(), from);
    return next != breaks_.end() && *next <= to;
}

}  // namespace corvanta
