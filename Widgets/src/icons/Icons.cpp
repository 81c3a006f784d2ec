#include "corvanta/icons/Icons.hpp"

#include <QAbstractButton>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

namespace corvanta {

namespace {

// The one colour every bundled drawing is made in; a tint replaces it.
constexpr const char* kDrawingColour = "#5f6368";

// Draws a button's symbol in its text colour again whenever its palette or style changes.
class ButtonTextTint final : public QObject {
public:
    static constexpr const char* kName = "corvanta-button-text-tint";

    ButtonTextTint(QAbstractButton* button, Icons::Symbol symbol) : QObject(button), button_(button), symbol_(symbol) {
        setObjectName(QString::fromLatin1(kName));
        button->installEventFilter(this);
    }

    void show(Icons::Symbol symbol) {
        symbol_ = symbol;
        // The enabled colour even while the button is disabled: the icon greys its own
        // disabled state, and the next enabling must not keep a greyed symbol.
        Icons::apply(button_, symbol_, button_->palette().color(QPalette::Active, QPalette::ButtonText));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::StyleChange:
                // A new icon changes neither, so this ends here.
                show(symbol_);
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* button_;
    Icons::Symbol symbol_;
};

}  // namespace

QString Icons::name(Symbol symbol) {
    const char* name = "eye";
    switch (symbol) {
        case Symbol::eye:
            name = "eye";
            break;
        case Symbol::eyeSlash:
            name = "eye.slash";
            break;
        case Symbol::arrowClockwise:
            name = "arrow.clockwise";
            break;
        case Symbol::dieFace5:
            name = "die.face.5";
            break;
        case Symbol::plusCircle:
            name = "plus.circle";
            break;
        case Symbol::exclamationTriangle:
            name = "exclamationmark.triangle";
            break;
        case Symbol::checkmarkCircle:
            name = "checkmark.circle";
            break;
        case Symbol::minus:
            name = "minus";
            break;
        case Symbol::plus:
            name = "plus";
            break;
        case Symbol::docOnDoc:
            name = "doc.on.doc";
            break;
        case Symbol::checkmark:
            name = "checkmark";
            break;
        case Symbol::checkmarkSquareFill:
            name = "checkmark.square.fill";
            break;
        case Symbol::square:
            name = "square";
            break;
        case Symbol::starFill:
            name = "star.fill";
            break;
        case Symbol::clockBadgeQuestionmark:
            name = "clock.badge.questionmark";
            break;
        case Symbol::magnifyingglass:
            name = "magnifyingglass";
            break;
        case Symbol::textformatSize:
            name = "textformat.size";
            break;
        case Symbol::safari:
            name = "safari";
            break;
        case Symbol::lockShield:
            name = "lock.shield";
            break;
        case Symbol::personBadgeKey:
            name = "person.badge.key";
            break;
        case Symbol::creditcard:
            name = "creditcard";
            break;
        case Symbol::personTextRectangle:
            name = "person.text.rectangle";
            break;
        case Symbol::noteText:
            name = "note.text";
            break;
        case Symbol::person:
            name = "person";
            break;
        case Symbol::key:
            name = "key";
            break;
        case Symbol::clock:
            name = "clock";
            break;
        case Symbol::number:
            name = "number";
            break;
        case Symbol::chevronLeft:
            name = "chevron.left";
            break;
        case Symbol::squareGrid2x2:
            name = "square.grid.2x2";
            break;
        case Symbol::star:
            name = "star";
            break;
        case Symbol::clockBadgeCheckmark:
            name = "clock.badge.checkmark";
            break;
        case Symbol::lockFill:
            name = "lock.fill";
            break;
        case Symbol::arrowUpArrowDown:
            name = "arrow.up.arrow.down";
            break;
        case Symbol::lockRectangle:
            name = "lock.rectangle";
            break;
        case Symbol::line3HorizontalDecreaseCircle:
            name = "line.3.horizontal.decrease.circle";
            break;
        case Symbol::sidebarRight:
            name = "sidebar.right";
            break;
    }
    return QString::fromLatin1(name);
}

QString Icons::path(Symbol symbol) {
    return QStringLiteral(":/corvanta/icons/%1.svg").arg(name(symbol));
}

QIcon Icons::icon(Symbol symbol) {
    // One icon per symbol for the whole process (QIcon is shared): reading an SVG file for
    // every button of every row made showing a form slow. Widgets live on the GUI thread only.
    static QHash<int, QIcon> icons;
    const auto found = icons.constFind(static_cast<int>(symbol));
    if (found != icons.constEnd()) return *found;
    return *icons.insert(static_cast<int>(symbol), QIcon(path(symbol)));
}

QPixmap Icons::pixmap(Symbol symbol, QSize size, const QColor& tint, qreal devicePixelRatio) {
    // Drawing an SVG costs far more than a lookup, and rows draw the same few symbols on
    // every tick: keep each rendering in Qt's pixmap cache.
    const QString key = QStringLiteral("corvanta-icon:%1:%2x%3:%4:%5")
                            .arg(static_cast<int>(symbol))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(tint.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    cached = render(symbol, size, tint, devicePixelRatio);
    if (!cached.isNull()) QPixmapCache::insert(key, cached);
    return cached;
}

QPixmap Icons::render(Symbol symbol, QSize size, const QColor& tint, qreal devicePixelRatio) {
    QFile file(path(symbol));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray drawing = file.readAll();
    drawing.replace(kDrawingColour, tint.name(QColor::HexRgb).toLatin1());
    QBuffer buffer(&drawing);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(size * devicePixelRatio);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (tint.alpha() < 255) {
        // The drawing's own colour carries no alpha: fade the whole picture instead.
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(tint.alphaF());
        painter.drawImage(0, 0, image);
        painter.end();
        image = faded;
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon Icons::tintedIcon(Symbol symbol, const QColor& tint, QSize size) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) result.addPixmap(pixmap(symbol, size, tint, ratio));
    QColor disabled = tint;
    disabled.setAlphaF(0.4F);
    result.addPixmap(pixmap(symbol, size, disabled, 1.0), QIcon::Disabled);
    return result;
}

void Icons::apply(QAbstractButton* button, Symbol symbol) {
    button->setIcon(icon(symbol));
    button->setProperty(symbolProperty, name(symbol));
}

void Icons::apply(QAbstractButton* button, Symbol symbol, const QColor& tint) {
    button->setIcon(tintedIcon(symbol, tint, button->iconSize()));
    button->setProperty(symbolProperty, name(symbol));
}

void Icons::applyInButtonText(QAbstractButton* button, Symbol symbol) {
    auto* tint =
        button->findChild<ButtonTextTint*>(QString::fromLatin1(ButtonTextTint::kName), Qt::FindDirectChildrenOnly);
    if (tint == nullptr) tint = new ButtonTextTint(button, symbol);
    tint->show(symbol);
}

void Icons::apply(QLabel* label, Symbol symbol, QSize size, const QColor& tint) {
    label->setPixmap(pixmap(symbol, size, tint, label->devicePixelRatioF()));
    label->setProperty(symbolProperty, name(symbol));
    label->setProperty("tint", tint);
}

}  // namespace corvanta
