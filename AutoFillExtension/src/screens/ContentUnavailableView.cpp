/*
 * Builds a column of stretch, symbol, bold title, description and stretch, so the block sits
 * centred vertically in whatever space it gets. The ground chosen at construction sets the
 * description's secondary colour when the view is built and again on each palette or style change.
 * The one optional action button is inserted later, between the description and the closing
 * stretch.
 */
#include "screens/ContentUnavailableView.hpp"

#include "screens/ExtensionIcons.hpp"

#include "corvanta/text/SecondaryText.hpp"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace autofill {

namespace {
// Width and height asked of the symbol's pixmap.
constexpr int kSymbolSize = 44;
}

ContentUnavailableView::ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                                               Ground ground, QWidget* parent)
    : QWidget(parent), symbol_(symbol), ground_(ground) {
    // The title takes the base's text colour over a list, the window's elsewhere.
    if (ground_ == Ground::base) setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setPixmap(ExtensionIcons::icon(symbol).pixmap(kSymbolSize, kSymbolSize));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont font = title_->font();
    font.setBold(true);
    // The title is 1.3 times the inherited point size, so a 10-point base font gives a 13-point
    // title.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title_->setFont(font);
    layout->addWidget(title_);

    description_ = new QLabel(description, this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    // Colours the description for the ground it is drawn on, so it stays readable over the list's
    // base as well as over the window.
    corvanta::SecondaryText::apply(description_, palette(), ground_);
    layout->addWidget(description_);

    layout->addStretch(1);
}

void ContentUnavailableView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A switch of the colour scheme: the description takes the new palette's colour.
    if (description_ != nullptr && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        corvanta::SecondaryText::apply(description_, palette(), ground_);
    }
}

QString ContentUnavailableView::title() const {
    return title_->text();
}

QString ContentUnavailableView::description() const {
    return description_->text();
}

QPushButton* ContentUnavailableView::addAction(const QString& label) {
    // A second call returns the existing button as it is and ignores the new label.
    if (action_ != nullptr) return action_;
    action_ = new QPushButton(label, this);
    action_->setObjectName(QStringLiteral("action"));
    action_->setDefault(true);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // count() - 1 is the index of the trailing stretch, so the button goes after the description
    // and above that stretch: with stretch, symbol, title, description and stretch (5 items) it is
    // inserted at index 4.
    layout->insertWidget(layout->count() - 1, action_, 0, Qt::AlignHCenter);
    return action_;
}

}  // namespace autofill
