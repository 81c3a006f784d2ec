// The lines of a label's text, against Qt's own layout of the same text: wherever a line
// breaks between words or inside a word too long for it, the kept layout breaks it alike, at
// every width and after the width or the text changed.

#include "WidgetTestMain.hpp"
#include "display/WrappedText.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace corvanta;

namespace {

// One laid-out line as the index of its first character and its character count. Two layouts
// compare equal only when they break at exactly the same places; positions and widths are not
// compared.
struct Line {
    int start;
    int length;
    bool operator==(const Line&) const = default;
};

// Reads each line of a finished layout in order. Breaking is all the tests compare here; height is
// checked on its own.
std::vector<Line> linesOf(const QTextLayout& layout) {
    std::vector<Line> lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines.push_back({layout.lineAt(i).textStart(), layout.lineAt(i).textLength()});
    return lines;
}

// Qt's own breaking of `text`, between words where it can and anywhere where it must. A long
// text goes unshaped, as the kept layout lays out a long text that needs no shaping (every
// text these tests break needs none).
std::pair<std::vector<Line>, qreal> qtLines(QString text, QFont font, int width) {
    // QTextLayout forces a break only at QChar::LineSeparator, so each newline is turned into one
    // to make it end a line here too.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // A text of 4097 characters is laid out unshaped here, while one of 4096 is still shaped.
    if (text.size() > 4096) font.setStyleStrategy(QFont::PreferNoShaping);
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine gives an invalid line once all the text is placed. Each line gets the full width
    // and is stacked at the running y, so y ends as the total height that heightAt is checked
    // against.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return {linesOf(layout), y};
}

// The glyphs drawn for the characters from `from` on, `length` of them: their ids and where
// each sits relative to the others.
struct Glyphs {
    std::vector<quint32> ids;
    std::vector<QPointF> offsets;
    bool operator==(const Glyphs&) const = default;
};

// Appends the runs' glyphs in order, then shifts every offset by the smallest x and the smallest y
// seen. The same word laid out elsewhere in a text then compares equal: offsets (50,30) and
// (58,30) become (0,0) and (8,0).
Glyphs glyphsOf(const QTextLayout& layout, int from, int length) {
    Glyphs glyphs;
    for (const QGlyphRun& run : layout.glyphRuns(from, length)) {
        const auto ids = run.glyphIndexes();
        const auto positions = run.positions();
        glyphs.ids.insert(glyphs.ids.end(), ids.begin(), ids.end());
        glyphs.offsets.insert(glyphs.offsets.end(), positions.begin(), positions.end());
    }
    QPointF origin(std::numeric_limits<qreal>::max(), std::numeric_limits<qreal>::max());
    for (const QPointF& at : glyphs.offsets)
        origin = QPointF(std::min(origin.x(), at.x()), std::min(origin.y(), at.y()));
    for (QPointF& at : glyphs.offsets) at -= origin;
    return glyphs;
}

// Lets gtest print a failed Glyphs comparison as a list of id@(x,y) entries.
std::ostream& operator<<(std::ostream& out, const Glyphs& glyphs) {
    for (std::size_t i = 0; i < glyphs.ids.size(); ++i)
        out << glyphs.ids[i] << "@(" << glyphs.offsets[i].x() << "," << glyphs.offsets[i].y() << ") ";
    return out;
}

// Each word is repeated, one per line, until the note passes the length at which a long text goes
// unshaped. Its first and last paragraphs must then draw the same glyphs, at the same relative
// places, as the word laid out alone.
TEST(WrappedText, ALongTextInAScriptThatJoinsOrPlacesMarksIsShapedAsAShortOne) {
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::Arabic).isEmpty())
        << "no font here draws Arabic (scripts/install-deps.sh installs one)";
    const QFont font;
    const struct {
        const char* name;
        QString word;
    } cases[] = {
        {"Arabic, its letters joined", QStringLiteral("\u0633\u0644\u0627\u0645\u0020\u0639\u0644\u064A\u0643\u0645")},
        {"Arabic with vowel marks", QStringLiteral("\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627")},
        {"Hebrew with points", QStringLiteral("\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD")},
        {"Latin with combining accents", QStringLiteral("cafe\u0301 nai\u0308ve")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int length = static_cast<int>(c.word.size());
        QString note;
        while (note.size() < 4800) note += c.word + QLatin1Char('\n');

        WrappedText shortNote;
        shortNote.use(c.word, font, true);
        const Glyphs alone = glyphsOf(shortNote.at(400), 0, length);
        ASSERT_FALSE(alone.ids.empty());

        WrappedText longNote;
        longNote.use(note, font, true);
        EXPECT_EQ(glyphsOf(longNote.at(400), 0, length), alone) << "the first paragraph";
        // The note ends with the word and a newline, so the last copy starts length + 1 characters
        // before the end.
        const int last = static_cast<int>(note.size()) - length - 1;
        EXPECT_EQ(glyphsOf(longNote.at(400), last, length), alone) << "the last paragraph";
    }
}

TEST(WrappedText, BreaksLinesAsQtDoesWhateverTheWordsAndTheWidth) {
    const QString word(3000, QLatin1Char('k'));
    const QString prose = QStringLiteral("The quick brown fox jumps over the lazy dog, twice; then rests. ");
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"prose", prose.repeated(20)},
        {"one long word", word},
        {"a long word amid prose", prose + word + QLatin1Char(' ') + prose.repeated(3)},
        {"words joined by hyphens and slashes", QStringLiteral("well-known/long-lasting-path/segment-").repeated(40)},
        {"ideographs", QString(400, QChar(0x6587))},
        {"several paragraphs", prose + QLatin1Char('\n') + word + QStringLiteral("\n\n") + prose},
        {"runs of spaces", QStringLiteral("a      b          ") + word.left(300) + QStringLiteral("   c")},
        {"past the unshaped length", word + word},
        {"empty", QString()},
    };
    const QFont font;
    for (const auto& c : cases) {
        WrappedText wrapped;
        wrapped.use(c.text, font, true);
        // Widths in the order a form tries them, one of them twice.
        for (const int width : {500, 123, 40, 500, 1}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            const auto [lines, height] = qtLines(c.text, font, width);
            EXPECT_EQ(linesOf(wrapped.at(width)), lines);
            // EXPECT_DOUBLE_EQ allows a few units in the last place, so heights summed line by
            // line can still match.
            EXPECT_DOUBLE_EQ(wrapped.heightAt(width), height);
        }
    }
}

// As checked here, use returns true only when a different text replaces one that is already held.
// A first text, the same text again, a new font, or a text after clear() all give false.
TEST(WrappedText, ANewTextOrFontIsLaidOutAfresh) {
    const QString first(800, QLatin1Char('a'));
    const QString second = QStringLiteral("short words only here ").repeated(30);
    QFont font;
    WrappedText wrapped;
    EXPECT_FALSE(wrapped.use(first, font, true)) << "nothing was held before";
    const qreal firstHeight = wrapped.heightAt(200);
    EXPECT_FALSE(wrapped.use(first, font, true));
    EXPECT_TRUE(wrapped.holds(first));
    EXPECT_TRUE(wrapped.use(second, font, true)) << "another text";
    EXPECT_FALSE(wrapped.holds(first));
    EXPECT_EQ(linesOf(wrapped.at(200)), qtLines(second, font, 200).first);
    font.setPointSize(font.pointSize() * 2);
    EXPECT_FALSE(wrapped.use(second, font, true)) << "the same text in another font";
    EXPECT_EQ(linesOf(wrapped.at(200)), qtLines(second, font, 200).first);
    wrapped.clear();
    EXPECT_FALSE(wrapped.holds(second));
    EXPECT_FALSE(wrapped.use(first, font, true)) << "nothing is held after clear()";
    // Both heights are for the same text at width 200, and firstHeight was taken before the point
    // size was doubled.
    EXPECT_GT(wrapped.heightAt(200), firstHeight) << "the larger font takes more lines";
}

}  // namespace
