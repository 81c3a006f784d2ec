#pragma once
// A label's text laid out in lines, kept for as long as the text, the font and the width stay
// the same, so that a long value is laid out once rather than on every height query, paint and
// pointer move.
//
// Lines break between words where they can and inside a word where one does not fit, exactly
// as Qt's WrapAtWordBoundaryOrAnywhere breaks them. Qt reaches that result by measuring the
// whole of the word at the start of a line before it gives up on it, line after line, which on
// a long unbroken word takes time growing with the square of its length. Here each line is
// first filled character by character, which costs only what fits, and laid out again by
// words only when a break between words falls inside what fits: Qt's own result, with a long
// word measured once.

#include <QFont>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QTextLayout;

namespace corvanta {

class WrappedText final {
public:
    WrappedText();
    ~WrappedText();
    WrappedText(const WrappedText&) = delete;
    WrappedText& operator=(const WrappedText&) = delete;

    /// Makes `text` in `font` the text laid out, wrapping anywhere or one line a paragraph;
    /// what was kept for another text, font or mode is dropped. True when it held another
    /// text before (not after clear()).
    bool use(const QString& text, const QFont& font, bool wrap);
    /// Whether `text` is the text held.
    bool holds(const QString& text) const;
    /// The lines at `width` pixels, laid out again only when the width changed.
    const QTextLayout& at(int width);
    /// The height of the lines at `width`; remembered for the last few widths asked.
    qreal heightAt(int width);
    /// The width of the widest paragraph on one line, or `cap` when one is wider.
    int naturalWidth(int cap) const;
    /// Drops the text and its layout; the copy made for laying out is overwritten.
    void clear();

private:
    void layOut(int width);
    bool breaksWithin(int from, int to) const;

    QString source_;
    /// The text with its line breaks as line separators (same length, same positions).
    QString shown_;
    QFont font_;
    bool wrap_ = false;
    bool held_ = false;
    std::unique_ptr<QTextLayout> layout_;
    int width_ = -1;
    /// Where a line may break, ascending.
    std::vector<int> breaks_;
    std::map<int, qreal> heights_;
};

}  // namespace corvanta
