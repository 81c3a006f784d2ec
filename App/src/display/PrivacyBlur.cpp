#include "corvanta/display/PrivacyBlur.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/PrivacyShield.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The content is shrunk by this factor before it is drawn back at full size: what remains
// is a wash of its colours, no text of any size can be read from it.
constexpr int kFrostFactor = 24;
constexpr int kSymbolSize = 44;

}  // namespace

PrivacyBlur::PrivacyBlur(PrivacyShield& shield, QWidget* content)
    : QWidget(content), shield_(&shield), content_(content) {
    setObjectName(QStringLiteral("privacyCover"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("privacySymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    Icons::apply(symbol, Icons::Symbol::lockShield, QSize(kSymbolSize, kSymbolSize),
                 DisplayStyle::secondary(DisplayStyle::Ground::window));
    column->addWidget(symbol, 0, Qt::AlignCenter);
    symbol_ = symbol;
    content_->installEventFilter(this);
    connect(&shield, &PrivacyShield::coveringChanged, this, &PrivacyBlur::follow);
    QWidget::hide();
    follow(shield.isCovering());
}

void PrivacyBlur::follow(bool covering) {
    covering_ = covering;
    if (!covering) {
        frosted_ = QPixmap();
        hide();
        return;
    }
    // The picture is taken without the cover, then only its shrunk form is kept.
    hide();
    const QPixmap picture = content_->grab();
    frosted_ = picture.isNull() ? QPixmap()
                                : picture.scaled(std::max(1, picture.width() / kFrostFactor),
                                                 std::max(1, picture.height() / kFrostFactor), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
    setGeometry(content_->rect());
    show();
    raise();
}

void PrivacyBlur::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!frosted_.isNull()) painter.drawPixmap(rect(), frosted_);
    QColor veil = palette().color(QPalette::Window);
    veil.setAlphaF(frosted_.isNull() ? 1.0F : 0.82F);
    painter.fillRect(rect(), veil);
}

bool PrivacyBlur::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_) {
        if (event->type() == QEvent::Resize) setGeometry(content_->rect());
        if (event->type() == QEvent::ChildAdded && isVisible()) raise();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvanta
