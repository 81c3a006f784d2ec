/*
 * Shows the one-time codes list. CodesListDelegate paints each row with its name, an optional user
 * name and the grouped code on the leading side and, from the trailing edge inward, a countdown
 * ring, a copy button and a copied mark; it turns a left click on the copy button into
 * copyRequested. CodesListView owns the model, lays a placeholder over the list for empty states,
 * and keeps selected_ in step with the list's selection both ways, using restoring_ so its own
 * changes do not echo back. The ticker drives the model, and a context menu copies or shows large
 * type by item id.
 */
#include "corvanta/display/CodesListView.hpp"

#include "corvanta/display/CountdownRing.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/text/AccentText.hpp"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The ring's distance from the row's trailing edge, and the text column's from its leading edge.
constexpr int kSideMargin = 12;
// Trimmed from the top and bottom of each row in both paint and editorEvent, so the click test
// matches what is drawn.
constexpr int kVerticalPadding = 2;
// The gap between the lines of the text column.
constexpr int kStackSpacing = 3;
// The side of the copy symbol drawn inside the copy button.
constexpr int kIconSize = 18;

}  // namespace

// ---- The delegate -------------------------------------------------------------------------

QRect CodesListDelegate::ringRect(const QRect& row) {
    const int size = CountdownRing::kSize;
    // Example: for a row whose right() is 299 and a ring size of 20, left is 299 - 12 - 20 + 1 =
    // 268, so the ring ends at 287, twelve pixels in from the edge.
    return {row.right() - kSideMargin - size + 1, row.center().y() - size / 2 + 1, size, size};
}

QRect CodesListDelegate::copyButtonRect(const QRect& row) {
    const QRect ring = ringRect(row);
    // The copy button sits kSpacing to the left of the ring and is centred on the row.
    return {ring.left() - kSpacing - kButtonSize, row.center().y() - kButtonSize / 2 + 1, kButtonSize, kButtonSize};
}

QRect CodesListDelegate::copiedMarkRect(const QRect& row) {
    const QRect copy = copyButtonRect(row);
    // The copied mark's place is kept whether or not it is drawn, so the text column does not
    // narrow when the mark appears.
    return {copy.left() - kSpacing - kButtonSize, copy.top(), kButtonSize, kButtonSize};
}

// Fonts and line heights are measured once here; paint only reuses them.
CodesListDelegate::CodesListDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      nameFont_(DisplayStyle::font(DisplayStyle::TextStyle::body)),
      userFont_(DisplayStyle::font(DisplayStyle::TextStyle::caption)),
      codeFont_(DisplayStyle::font(DisplayStyle::TextStyle::title3, /*monospacedDigits=*/true)),
      nameHeight_(QFontMetrics(nameFont_).height()),
      userHeight_(QFontMetrics(userFont_).height()),
      codeHeight_(QFontMetrics(codeFont_).height()) {}

QSize CodesListDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex&) const {
    // No width of its own: the list makes every row as wide as its viewport, whether the
    // vertical scroll bar shows or not.
    return {0, kRowHeight};
}

void CodesListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    DisplayStyle::paintRowBackground(painter, background);

    painter->save();
    // Only vertical padding is trimmed here; the side margins come from the rectangles above.
    const QRect row = option.rect.adjusted(0, kVerticalPadding, 0, -kVerticalPadding);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On the highlight the second line is as strong as the first: faded, it would not read.
    const QColor secondary = selected ? text : DisplayStyle::secondary(palette, DisplayStyle::Ground::base);

    // Name, user name, code: a column at the leading edge.
    const QRect marks = copiedMarkRect(row);
    // The column ends kSpacing before the copied mark, so a long name is elided before it reaches
    // the mark.
    QRect column(row.left() + kSideMargin, row.top(), marks.left() - kSpacing - row.left() - kSideMargin, row.height());
    const QString name = index.data(CodesListModel::NameRole).toString();
    const QString user = index.data(CodesListModel::UsernameRole).toString();
    const QString code = index.data(CodesListModel::GroupedCodeRole).toString();
    // The block is name, code and, when present, the user name, each joined by kStackSpacing; y
    // then centres it in the row.
    int height = nameHeight_ + kStackSpacing + codeHeight_;
    if (!user.isEmpty()) height += userHeight_ + kStackSpacing;
    int y = column.top() + (column.height() - height) / 2;
    auto line = [&](const QFont& font, int lineHeight, const QColor& colour, const QString& value, bool elide) {
        painter->setFont(font);
        painter->setPen(colour);
        const QRect box(column.left(), y, column.width(), lineHeight);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                          elide ? QFontMetrics(font).elidedText(value, Qt::ElideRight, column.width()) : value);
        y += lineHeight + kStackSpacing;
    };
    line(nameFont_, nameHeight_, text, name, true);
    if (!user.isEmpty()) line(userFont_, userHeight_, secondary, user, true);
    const bool expiring = index.data(CodesListModel::ExpiringRole).toBool();
    // On the highlight the code keeps the highlighted text's colour to the last second: no
    // tint reads there. Elsewhere the last seconds turn it orange.
    const QColor codeColour =
        selected ? text
                 : (expiring ? DisplayStyle::orangeText(palette)
                             : AccentText::color(palette, QPalette::Base, palette.currentColorGroup()));
    line(codeFont_, codeHeight_, codeColour, code, false);

    if (index.data(CodesListModel::CopiedRole).toBool()) {
        // The check is inset three pixels on each side of the mark's square.
        const QRect mark = copiedMarkRect(row).adjusted(3, 3, -3, -3);
        painter->drawPixmap(mark, Icons::pixmap(Icons::Symbol::checkmark, mark.size(), DisplayStyle::green(),
                                                painter->device()->devicePixelRatioF()));
    }
    const QRect copy = copyButtonRect(row);
    const QRect icon(copy.center().x() - kIconSize / 2 + 1, copy.center().y() - kIconSize / 2 + 1, kIconSize,
                     kIconSize);
    painter->drawPixmap(
        icon, Icons::pixmap(Icons::Symbol::docOnDoc, icon.size(), text, painter->device()->devicePixelRatioF()));
    QPalette ringPalette = palette;
    // The ring takes the row's text colour, and on the highlight its accent as well, so it stays
    // visible there.
    ringPalette.setColor(QPalette::WindowText, text);
    if (selected) ringPalette.setColor(QPalette::Highlight, text);
    CountdownRing::paint(*painter, QRectF(ringRect(row)), index.data(CodesListModel::RemainingRole).toLongLong(),
                         index.data(CodesListModel::PeriodRole).toLongLong(), ringPalette);
    painter->restore();
}

bool CodesListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Only a left-button release inside the copy button is taken; every other event goes to the
    // base class, so a click elsewhere still selects the row.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect row = option.rect.adjusted(0, kVerticalPadding, 0, -kVerticalPadding);
        if (mouse->button() == Qt::LeftButton && copyButtonRect(row).contains(mouse->position().toPoint())) {
            emit copyRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- The view -----------------------------------------------------------------------------

CodesListView::CodesListView(DisplayServices& services, CodesListModel::ItemsSource items,
                             CodesListModel::UsageRecorder recordUsage, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("codesListView"));
    // The model is a child of the view and goes with it.
    model_ = new CodesListModel(services_, std::move(items), std::move(recordUsage), this);

    auto* stack = new QStackedLayout(this);
    // StackAll shows every layer at once, so the placeholder lies over the list rather than
    // replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("codesList"));
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row has the same height from sizeHint, so the view can skip measuring each one.
    list_->setUniformItemSizes(true);
    // Framed no more than the item list it replaces; rows never scroll sideways.
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* delegate = new CodesListDelegate(list_);
    list_->setItemDelegate(delegate);
    // The model's copy handles rows that need the master password first.
    connect(delegate, &CodesListDelegate::copyRequested, model_, &CodesListModel::copy);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid()) return;
        // A menu is built for each request and deleted when it closes.
        QMenu* menu = makeContextMenu(index.row(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &CodesListView::followSelection);
    // Both signals lead to followSelection, which ignores them while restoreSelection runs.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CodesListView::followSelection);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("codesPlaceholder"));
    // Clicks pass through the placeholder to the list beneath.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Laid over the list without a background of its own: the list's base shows through, and
    // its texts take the base's text colour.
    placeholder_->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(placeholder_);
    column->addStretch(1);
    placeholderSymbol_ = new QLabel(placeholder_);
    placeholderSymbol_->setObjectName(QStringLiteral("placeholderSymbol"));
    placeholderSymbol_->setAlignment(Qt::AlignCenter);
    placeholderTitle_ = new QLabel(placeholder_);
    placeholderTitle_->setObjectName(QStringLiteral("placeholderTitle"));
    placeholderTitle_->setAlignment(Qt::AlignCenter);
    placeholderTitle_->setTextFormat(Qt::PlainText);
    QFont titleFont = DisplayStyle::font(DisplayStyle::TextStyle::title3);
    titleFont.setWeight(QFont::DemiBold);
    placeholderTitle_->setFont(titleFont);
    placeholderDescription_ = new QLabel(placeholder_);
    placeholderDescription_->setObjectName(QStringLiteral("placeholderDescription"));
    placeholderDescription_->setAlignment(Qt::AlignCenter);
    placeholderDescription_->setTextFormat(Qt::PlainText);
    placeholderDescription_->setWordWrap(true);
    DisplayStyle::setTextRole(placeholderDescription_, DisplayStyle::ColorRole::secondaryOnBase);
    // The symbol is re-tinted whenever the style changes.
    DisplayStyle::whenRestyled(placeholderSymbol_, [this] { updatePlaceholder(); });
    column->addWidget(placeholderSymbol_);
    column->addWidget(placeholderTitle_);
    column->addWidget(placeholderDescription_);
    column->addStretch(1);
    column->setContentsMargins(24, 24, 24, 24);

    stack->addWidget(placeholder_);
    // The list is added after the placeholder, which is why updatePlaceholder raises the
    // placeholder when it shows.
    stack->addWidget(list_);

    connect(model_, &CodesListModel::rowsReplaced, this, [this] {
        // After a model reset the selection is put back by item id, since row numbers may have
        // moved.
        restoreSelection();
        updatePlaceholder();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &CodesListView::updatePlaceholder);
    connect(model_, &CodesListModel::largeTypeRequested, this, [this](const QString& label, const QString& code) {
        // Only one large-type window is open at a time; the previous one is closed first.
        if (largeType_) largeType_->close();
        largeType_ = openLargeType(this, label, code.toStdString());
    });
    // Each new instant from the ticker becomes a model tick, which moves the codes and rings on.
    services_.ticker.attach(model_, [this](davivived::Instant now) { model_->tick(now); });
    updatePlaceholder();
}

void CodesListView::setQuery(const QString& query) {
    model_->setQuery(query);
    updatePlaceholder();
}

void CodesListView::setSelectedItemId(const std::optional<std::string>& itemId) {
    // Setting the same id again does nothing and emits no signal.
    if (itemId == selected_) return;
    selected_ = itemId;
    restoreSelection();
    emit selectedItemIdChanged(selected_);
}

void CodesListView::restoreSelection() {
    // The flag keeps followSelection from treating the changes made here as the user's.
    restoring_ = true;
    const int row = selected_ ? model_->rowOf(*selected_) : -1;
    if (row >= 0) {
        list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
    } else {
        // Clearing the list's selection leaves selected_ alone, so the item is selected again if
        // its row comes back.
        list_->selectionModel()->clearSelection();
    }
    restoring_ = false;
}

void CodesListView::followSelection() {
    if (restoring_) return;
    const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
    // A selection that vanished with its row (filtered out) stays the browser's selection.
    if (chosen.isEmpty()) return;
    const std::string id = chosen.first().data(CodesListModel::IdRole).toString().toStdString();
    // Choosing the already-selected item emits nothing.
    if (selected_ == id) return;
    selected_ = id;
    emit selectedItemIdChanged(selected_);
}

void CodesListView::updatePlaceholder() {
    const auto empty = model_->emptyState();
    placeholder_->setVisible(empty.has_value());
    if (!empty) return;
    placeholder_->raise();
    placeholderTitle_->setText(empty->title);
    placeholderDescription_->setText(empty->description);
    // The empty state's symbol name picks the icon: the clock for no codes at all, the magnifying
    // glass for anything else.
    const bool noCodes = empty->symbol == Icons::name(Icons::Symbol::clockBadgeQuestionmark);
    Icons::apply(placeholderSymbol_, noCodes ? Icons::Symbol::clockBadgeQuestionmark : Icons::Symbol::magnifyingglass,
                 QSize(44, 44), DisplayStyle::secondary(DisplayStyle::Ground::base));
}

QMenu* CodesListView::makeContextMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The actions keep the item's id, not the row, and look the row up when triggered, since the
    // list may change while the menu is open.
    const std::string id = model_->entries().at(static_cast<std::size_t>(row)).id;
    QAction* copy = menu->addAction(Icons::icon(Icons::Symbol::docOnDoc), tr("Copy Code"));
    copy->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::docOnDoc));
    connect(copy, &QAction::triggered, this, [this, id] { model_->copy(model_->rowOf(id)); });
    QAction* large = menu->addAction(Icons::icon(Icons::Symbol::textformatSize), tr("Show in Large Type"));
    large->setProperty(Icons::symbolProperty, Icons::name(Icons::Symbol::textformatSize));
    connect(large, &QAction::triggered, this, [this, id] {
        // If the item's row has gone by then, nothing is shown.
        if (const int at = model_->rowOf(id); at >= 0) model_->requestLargeType(at);
    });
    return menu;
}

}  // namespace corvanta
