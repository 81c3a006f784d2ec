/*
 * Shows a value split into cells by DisplayText::largeTypeCells: each character sits in a large
 * font above its position number, in a strip that scrolls horizontally, with a Done button below.
 * The constructor builds the whole widget tree once. A restyle hook keeps the position numbers in
 * the current secondary colour. A PrivacyShield and PrivacyBlur pair, made last, lays a cover over
 * the dialog. The destructor clears each character label and passes the cell text to wipe.
 * openLargeType is the entry point: it parents the dialog to the presenter's window, marks it to
 * be deleted on close and opens it window-modal.
 */
#include "corvanta/display/LargeTypeView.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/PrivacyBlur.hpp"
#include "corvanta/display/PrivacyShield.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Pixel sizes: the dialog's outer margin, the gap between caption, strip and buttons, the gap
// between cells, the strip's top and bottom margin, and the gap between a character and its
// number.
constexpr int kPadding = 20;
constexpr int kSpacing = 16;
constexpr int kCellSpacing = 6;
constexpr int kCellPadding = 4;
constexpr int kCellInnerSpacing = 4;

}  // namespace

// Letters take the palette's WindowText colour and digits take blue. Symbols, and any other enum
// value, break out of the switch and fall through to orange.
QColor LargeTypeView::colorOf(vaultstore::LargeType::CharacterClass characterClass) {
    switch (characterClass) {
        case vaultstore::LargeType::CharacterClass::letter:
            return QApplication::palette().color(QPalette::WindowText);
        case vaultstore::LargeType::CharacterClass::digit:
            return DisplayStyle::blue();
        case vaultstore::LargeType::CharacterClass::symbol:
            break;
    }
    return DisplayStyle::orange();
}

LargeTypeView::LargeTypeView(const QString& label, std::string_view value, QWidget* parent)
    : QDialog(parent), label_(label), cells_(DisplayText::largeTypeCells(value)) {
    setObjectName(QStringLiteral("largeTypeView"));
    setWindowTitle(label_);
    setWindowModality(Qt::WindowModal);
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    auto* caption = new QLabel(label_, this);
    caption->setObjectName(QStringLiteral("largeTypeLabel"));
    caption->setTextFormat(Qt::PlainText);
    DisplayStyle::apply(caption, DisplayStyle::TextStyle::headline);
    DisplayStyle::setTextRole(caption, DisplayStyle::ColorRole::secondaryOnWindow);
    column->addWidget(caption);

    // Made without a parent; setWidget on the scroll area below reparents it.
    auto* cells = new QWidget;
    cells->setObjectName(QStringLiteral("largeTypeCells"));
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, kCellPadding, 0, kCellPadding);
    row->setSpacing(kCellSpacing);
    const QFont characterFont = DisplayStyle::font(DisplayStyle::TextStyle::largeType);
    const QFont positionFont = DisplayStyle::font(DisplayStyle::TextStyle::caption2, /*monospacedDigits=*/true);
    // Collects every position label so the restyle hook can recolour them all from a single
    // callback.
    QList<QLabel*> positions;
    for (const DisplayText::LargeTypeCell& cell : cells_) {
        auto* box = new QWidget(cells);
        box->setObjectName(QStringLiteral("largeTypeCell"));
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kCellInnerSpacing);
        auto* character = new QLabel(cell.character, box);
        character->setObjectName(QStringLiteral("character"));
        character->setTextFormat(Qt::PlainText);
        character->setAlignment(Qt::AlignHCenter);
        character->setFont(characterFont);
        // Letters take the text colour of the palette in use; digits and symbols keep theirs.
        if (cell.characterClass != vaultstore::LargeType::CharacterClass::letter) {
            DisplayStyle::setTextColor(character, colorOf(cell.characterClass));
        }
        auto* position = new QLabel(QString::number(cell.position), box);
        position->setObjectName(QStringLiteral("position"));
        position->setAlignment(Qt::AlignHCenter);
        position->setFont(positionFont);
        DisplayStyle::setTextColor(position, DisplayStyle::secondary(DisplayStyle::Ground::window));
        positions.append(position);
        stack->addWidget(character);
        stack->addWidget(position);
        row->addWidget(box, 0, Qt::AlignTop);
        cellWidgets_.append(box);
    }
    row->addStretch(1);
    // One watcher for all the positions, however long the value.
    DisplayStyle::whenRestyled(this, [positions] {
        const QColor secondary = DisplayStyle::secondary(DisplayStyle::Ground::window);
        for (QLabel* position : positions) {
            // Only labels whose colour differs from the new secondary are restyled.
            if (position->palette().color(QPalette::WindowText) != secondary) {
                DisplayStyle::setTextColor(position, secondary);
            }
        }
    });

    strip_ = new QScrollArea(this);
    strip_->setObjectName(QStringLiteral("largeTypeStrip"));
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setWidget(cells);
    strip_->setWidgetResizable(true);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Tall enough for one cell and a horizontal scroll bar.
    strip_->setMinimumHeight(cells->sizeHint().height() + strip_->horizontalScrollBar()->sizeHint().height());
    column->addWidget(strip_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new QPushButton(tr("Done"), this);
    done_->setObjectName(QStringLiteral("doneButton"));
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    // QDialog already closes on Escape (reject), exactly as "Done" closes it.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setMaximumWidth(kMaximumWidth);
    // The height is the larger of the minimum and the layout's hint. For example, a hint of 180
    // with a minimum of 200 gives 200.
    resize(kIdealWidth, std::max(kMinimumHeight, sizeHint().height()));

    // The cover is made last, from the shield it follows, over the finished dialog.
    shield_ = new PrivacyShield(this);
    cover_ = new PrivacyBlur(*shield_, this);
}

LargeTypeView::~LargeTypeView() {
    // Each character label is cleared before its former text goes to wipe, so the label no longer
    // holds that string when it is wiped.
    for (QWidget* cell : std::as_const(cellWidgets_)) {
        if (auto* character = cell->findChild<QLabel*>(QStringLiteral("character"))) {
            QString text = character->text();
            character->clear();
            wipe(text);
        }
    }
    for (auto& cell : cells_) wipe(cell.character);
}

LargeTypeView* openLargeType(QWidget* presenter, const QString& label, std::string_view value) {
    // With no presenter the dialog has no parent. Otherwise it hangs off the presenter's top-level
    // window, not the presenter, so it can outlive a row that opened it.
    auto* view = new LargeTypeView(label, value, presenter != nullptr ? presenter->window() : nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    return view;
}

}  // namespace corvanta
