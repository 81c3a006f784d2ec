// The colours the item list's and the codes list's rows draw their texts in, read from the
// painter as the delegates draw: a selected row's second line (user name, card digits) is in
// the highlighted-text colour at full strength, as its title is, so that it reads on the
// highlight; an unselected row's second line is the secondary colour. A code in its last
// seconds reads on its row as drawn, selected or not, in both schemes.

#include "WidgetTestMain.hpp"

#include "SchemeTestSupport.hpp"

#include "corvanta/browser/VaultItemDelegate.hpp"
#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/CodesListModel.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/shell/Appearance.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTextItem>

#include <map>
#include <memory>

using namespace corvanta;

namespace {

/// A paint device that draws nothing and remembers, for every text drawn, the pen it was
/// drawn with.
class TextPenRecorder final : public QPaintDevice {
public:
    // For each text drawn, the colour of the pen in force at the time. A text drawn twice keeps
    // the later pen.
    std::map<QString, QColor> pens;

    // QPainter asks the device for its engine on begin(). Every operation then goes to the
    // recording engine below.
    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    // Reports a 400×100 device at 96 dpi and a ratio of 1. The 400 matches the width rowOption
    // gives a row, and a row taller than 100 is still painted, since this engine clips nothing.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return 400;
            case PdmHeight:
                return 100;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                // The scaled device pixel ratio is the ratio 1 multiplied by QPaintDevice's scale
                // factor.
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        // Claims every feature, so QPainter does not fall back to emulating any operation by way
        // of other calls to this engine.
        explicit Engine(TextPenRecorder& owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // QPainter reports only what changed. The pen is copied when DirtyPen is set, so it always
        // holds the pen last set before a text.
        void updateState(const QPaintEngineState& changed) override {
            if (changed.state().testFlag(DirtyPen)) pen_ = changed.pen();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // Files the colour under the text as the delegate passed it. An elided or reformatted text
        // would therefore be stored under a key the test does not look for.
        void drawTextItem(const QPointF&, const QTextItem& item) override { owner_.pens[item.text()] = pen_.color(); }
        Type type() const override { return User; }

    private:
        TextPenRecorder& owner_;
        QPen pen_;
    };

    // Declared after pens, so it is built last with a reference to a device that is already
    // constructed.
    std::unique_ptr<Engine> engine_ = std::make_unique<Engine>(*this);
};

QStyleOptionViewItem rowOption(const QPalette& palette, bool selected, int height) {
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, height);
    option.palette = palette;
    // State_Active makes the delegates use the palette's Active colour group, the one the test
    // compares against.
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected) option.state |= QStyle::State_Selected;
    return option;
}

// Each test runs under Fusion, and the fixture's destructor restores the application's style and
// palette, including the ones the tests set.
class SelectedRowTextTest : public ::testing::Test {
protected:
    corvanta::testing::FusionStyleScope fusion_;
};

TEST_F(SelectedRowTextTest, TheSecondLineOfASelectedRowIsDrawnLikeItsTitle) {
    QStandardItemModel items;
    auto* login = new QStandardItem(QStringLiteral("Bank"));
    login->setData(QStringLiteral("jane@example.com"), VaultItemListModel::SubtitleRole);
    // The symbol is stored as the int value of the enum, which is how the model's role carries it.
    login->setData(static_cast<int>(Icons::Symbol::personBadgeKey), VaultItemListModel::SymbolRole);
    login->setData(true, VaultItemListModel::FavoriteRole);
    items.appendRow(login);

    QStandardItemModel codes;
    auto* code = new QStandardItem;
    code->setData(QStringLiteral("Mail"), CodesListModel::NameRole);
    code->setData(QStringLiteral("sam@example.org"), CodesListModel::UsernameRole);
    code->setData(QStringLiteral("123 456"), CodesListModel::GroupedCodeRole);
    // 17 of 30 seconds left with ExpiringRole false is an ordinary code, not one in its last
    // seconds.
    code->setData(QVariant::fromValue<qint64>(17), CodesListModel::RemainingRole);
    code->setData(QVariant::fromValue<qint64>(30), CodesListModel::PeriodRole);
    code->setData(false, CodesListModel::ExpiringRole);
    code->setData(false, CodesListModel::CopiedRole);
    codes.appendRow(code);

    const VaultItemDelegate itemDelegate;
    const CodesListDelegate codesDelegate;
    // A row holds the delegate by reference. Both delegates outlive the rows array, being declared
    // before it in the same scope.
    struct Row {
        const char* list;
        const QStyledItemDelegate& delegate;
        QModelIndex index;
        QString title;
        QString second;
        int height;
    };
    const Row rows[] = {
        {"item list", itemDelegate, items.index(0, 0), QStringLiteral("Bank"), QStringLiteral("jane@example.com"), 50},
        {"codes list", codesDelegate, codes.index(0, 0), QStringLiteral("Mail"), QStringLiteral("sam@example.org"),
         CodesListDelegate::kRowHeight},
    };
    // The scheme is set on the application and also passed in each style option, so whichever
    // palette a delegate reads, it sees the same colours.
    for (const QPalette& scheme : {Appearance::lightPalette(), Appearance::darkPalette()}) {
        QApplication::setPalette(scheme);
        for (const Row& row : rows) {
            for (const bool selected : {true, false}) {
                SCOPED_TRACE(std::string(row.list) + (selected ? ", selected" : ", not selected"));
                // A fresh device for each paint, so no pen from the previous row or state is left
                // in pens.
                TextPenRecorder device;
                {
                    // The painter lives in its own block so that it ends, and calls the engine's
                    // end(), before pens is read.
                    QPainter painter(&device);
                    row.delegate.paint(&painter, rowOption(scheme, selected, row.height), row.index);
                }
                ASSERT_TRUE(device.pens.contains(row.title));
                ASSERT_TRUE(device.pens.contains(row.second));
                const QColor title = device.pens[row.title];
                const QColor second = device.pens[row.second];
                if (selected) {
                    // Exact equality: a selected title must use HighlightedText at full alpha. The
                    // second line must then equal the title, and on failure the hex with alpha
                    // shows any added translucency.
                    EXPECT_EQ(title, scheme.color(QPalette::HighlightedText));
                    EXPECT_EQ(second, title) << second.name(QColor::HexArgb).toStdString();
                } else {
                    // Unselected, the second line must be the secondary colour DisplayStyle
                    // derives for text on the base.
                    EXPECT_EQ(second, DisplayStyle::secondary(scheme, DisplayStyle::Ground::base))
                        << second.name(QColor::HexArgb).toStdString();
                }
            }
        }
    }
}

/// The codes list's row for a code, as a list draws it.
QImage drawnCodeRow(bool selected, bool expiring, const QString& code) {
    QStandardItemModel codes;
    auto* row = new QStandardItem;
    row->setData(QStringLiteral("Mail"), CodesListModel::NameRole);
    row->setData(QStringLiteral("sam@example.org"), CodesListModel::UsernameRole);
    row->setData(code, CodesListModel::GroupedCodeRole);
    // 4 of 30 seconds left, along with ExpiringRole true, is what marks a code in its last
    // seconds. Otherwise 17 is used, as in the test above.
    row->setData(QVariant::fromValue<qint64>(expiring ? 4 : 17), CodesListModel::RemainingRole);
    row->setData(QVariant::fromValue<qint64>(30), CodesListModel::PeriodRole);
    row->setData(expiring, CodesListModel::ExpiringRole);
    row->setData(false, CodesListModel::CopiedRole);
    codes.appendRow(row);
    QListView list;
    list.setModel(&codes);
    // The delegate is parented to the list, which deletes it.
    list.setItemDelegate(new CodesListDelegate(&list));
    // Leaves 20 pixels below the row, so the row is never clipped by the viewport.
    list.resize(400, CodesListDelegate::kRowHeight + 20);
    // Making the row current also selects it under the list's default single selection, so it
    // paints on the highlight.
    if (selected) list.setCurrentIndex(codes.index(0, 0));
    list.show();
    // The layout is forced and the pending events are processed, so that visualRect and the grab
    // below see the row placed and painted.
    list.doItemsLayout();
    QCoreApplication::processEvents();
    // Only the row's own rectangle is grabbed from the viewport, which is the same size in both
    // calls because the code is the only difference.
    return list.viewport()->grab(list.visualRect(codes.index(0, 0))).toImage();
}

TEST_F(SelectedRowTextTest, ACodeReadsOnItsRowInBothSchemesToItsLastSecond) {
    for (const auto& [name, scheme] :
         {std::pair{"light", Appearance::lightPalette()}, std::pair{"dark", Appearance::darkPalette()}}) {
        QApplication::setPalette(scheme);
        // Off the highlight the orange of the last seconds reads at 4.5:1; on it the code reads as
        // every highlighted text does, to the last second.
        const double onHighlight =
            corvanta::testing::contrast(scheme.color(QPalette::HighlightedText), scheme.color(QPalette::Highlight));
        // Three cases: last seconds unselected, last seconds selected, and ordinary selected. An
        // ordinary unselected code is not measured here.
        for (const auto& [selected, expiring] :
             {std::pair{false, true}, std::pair{true, true}, std::pair{true, false}}) {
            SCOPED_TRACE(std::string(name) + (selected ? ", selected" : ", not selected") +
                         (expiring ? ", last seconds" : ""));
            const QImage withCode = drawnCodeRow(selected, expiring, QStringLiteral("888 888"));
            // The same row with an empty code, drawn the same way, gives the pixels that lie
            // behind the digits.
            const QImage without = drawnCodeRow(selected, expiring, QString());
            // The code's pixels are those that the code changes.
            QRect code;
            for (int y = 0; y < withCode.height(); ++y) {
                for (int x = 0; x < withCode.width(); ++x) {
                    // The box grows to the smallest rectangle holding every pixel that differs.
                    // For example, differing pixels at (10,5) and (40,12) give a box from (10,5)
                    // to (40,12).
                    if (withCode.pixel(x, y) != without.pixel(x, y)) code |= QRect(x, y, 1, 1);
                }
            }
            // An empty box means the code changed nothing, so no ground or contrast could be
            // measured.
            ASSERT_FALSE(code.isEmpty());
            // The ground is read at the box's centre in the picture without the code. There the
            // row shows its own fill, which must be Highlight when selected and Base otherwise.
            const QColor ground = without.pixelColor(code.center());
            EXPECT_EQ(ground, scheme.color(selected ? QPalette::Highlight : QPalette::Base))
                << ground.name().toStdString();
            // Smoothing takes a little off the thin strokes of the code's digits.
            EXPECT_GE(corvanta::testing::inkContrast(withCode, code, ground), selected ? 0.95 * onHighlight : 4.5);
        }
    }
}

}  // namespace
