#include "corvanta/icons/Icons.hpp"

#include "corvanta/text/Contrast.hpp"
#include "corvanta/text/SecondaryText.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QProxyStyle>
#include <QStyle>

#include <optional>
#include <span>

namespace corvanta {

namespace {

// The one colour every bundled drawing is made in; a tint replaces it.
constexpr const char* kDrawingColour = "#5f6368";

// How opaque a symbol stays while its control is disabled.
constexpr float kDisabledOpacity = 0.4F;

// Whether the application's style fills menu entries with the button colour. Fusion draws menus
// on (a lighter) base; the platform styles other than Fusion (Windows, for one) fill each entry
// with the button colour, so a symbol in a menu sits on that.
bool menusOnButtonColour() {
    const QStyle* style = QApplication::style();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) style = proxy->baseStyle();
    return style != nullptr && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0;
}

// One colour that reads on every one of `grounds` (the window first): the drawing's own grey, as
// on light palettes; else the palette's secondary text colour, as on dark ones; else, where the
// grounds differ in lightness, the grey that reads best on them all.
std::optional<QColor> sharedTint(const QPalette& palette, std::span<const QColor> grounds) {
    const auto readsOnAll = [&](const QColor& tint) {
        return Contrast::readsOn(tint, grounds, Contrast::symbolMinimum);
    };
    const QColor grey(QString::fromLatin1(kDrawingColour));
    if (readsOnAll(grey)) return grey;
    // Opaque, so that a disabled symbol fades from it as from any other tint.
    const QColor secondary = Contrast::over(SecondaryText::color(palette), grounds.front());
    if (readsOnAll(secondary)) return secondary;
    return Contrast::greyReadableOnAll(grounds, Contrast::symbolMinimum);
}

// The colour of a symbol that its caller gives no colour. Symbols are often drawn without knowing
// what they are drawn on (menus, tool bars, line-edit actions), so this is one colour that reads
// on the palette's window and its base wherever one exists, and on the button colour too where
// the style fills menu entries with it (failing that, on the window and the base alone). Only
// where no colour reads on both does the symbol follow its ground: `ground` is the role it is
// drawn on (the window or the base), and it takes that ground's text colour.
QColor defaultTint(const QPalette& palette, QPalette::ColorRole ground) {
    const QColor grounds[] = {palette.color(QPalette::Window), palette.color(QPalette::Base),
                              palette.color(QPalette::Button)};
    const std::span<const QColor> windowAndBase(grounds, 2);
    if (menusOnButtonColour()) {
        if (const auto tint = sharedTint(palette, grounds)) return *tint;
    }
    if (const auto tint = sharedTint(palette, windowAndBase)) return *tint;
    return palette.color(ground == QPalette::Base ? QPalette::Text : QPalette::WindowText);
}

// A button's symbol drawn in the default colour sits on the button's surroundings, the window.
QColor windowTint(const QPalette& palette) {
    return defaultTint(palette, QPalette::Window);
}

QColor buttonTextTint(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

void showTinted(QAbstractButton* button, Icons::Symbol symbol, const QColor& tint) {
    button->setIcon(Icons::tintedIcon(symbol, tint, button->iconSize()));
    button->setProperty(Icons::symbolProperty, Icons::name(symbol));
}

// Draws a button's symbol in a colour taken from its palette, again whenever its palette or
// style changes: a symbol drawn in one fixed colour reads on light grounds and fades into dark
// ones.
class PaletteTint final : public QObject {
public:
    using Choice = QColor (*)(const QPalette&);
    static constexpr const char* kName = "corvanta-palette-tint";

    explicit PaletteTint(QAbstractButton* button) : QObject(button), button_(button) {
        setObjectName(QString::fromLatin1(kName));
        button->installEventFilter(this);
    }

    static PaletteTint* of(QAbstractButton* button) {
        return button->findChild<PaletteTint*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    }

    void show(Icons::Symbol symbol, Choice choice) {
        symbol_ = symbol;
        choice_ = choice;
        // The enabled colour even while the button is disabled: the icon greys its own
        // disabled state, and the next enabling must not keep a greyed symbol.
        showTinted(button_, symbol_, choice_(button_->palette()));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::StyleChange:
                // A new icon changes neither, so this ends here.
                show(symbol_, choice_);
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* button_;
    Icons::Symbol symbol_ = Icons::Symbol::eye;
    Choice choice_ = windowTint;
};

void follow(QAbstractButton* button, Icons::Symbol symbol, PaletteTint::Choice choice) {
    PaletteTint* tint = PaletteTint::of(button);
    if (tint == nullptr) tint = new PaletteTint(button);
    tint->show(symbol, choice);
}

// A symbol in the application palette's default colour, chosen each time it is drawn, so that
// menus, tool bars and line edits made before a change of scheme draw it in the new one.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(Icons::Symbol symbol) : symbol_(symbol) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State /*state*/) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, Icons::pixmap(symbol_, rect.size(), tint(mode), ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override {
        return Icons::pixmap(symbol_, size, tint(mode));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_); }

    QString key() const override { return QStringLiteral("corvanta-symbol"); }

private:
    static QColor tint(QIcon::Mode mode) {
        // Menus and line edits, where these icons are mostly drawn, show them on the base.
        QColor colour = defaultTint(QGuiApplication::palette(), QPalette::Base);
        if (mode == QIcon::Disabled) colour.setAlphaF(kDisabledOpacity);
        return colour;
    }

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
        case Symbol::buildingColumns:
            name = "building.columns";
            break;
        case Symbol::car:
            name = "car";
            break;
        case Symbol::bookClosed:
            name = "book.closed";
            break;
        case Symbol::person2:
            name = "person.2";
            break;
        case Symbol::folder:
            name = "folder";
            break;
        case Symbol::archivebox:
            name = "archivebox";
            break;
    }
    return QString::fromLatin1(name);
}

QString Icons::path(Symbol symbol) {
    return QStringLiteral(":/corvanta/icons/%1.svg").arg(name(symbol));
}

QIcon Icons::icon(Symbol symbol) {
    // One icon per symbol for the whole process (QIcon is shared); its renderings are cached by
    // colour. Widgets live on the GUI thread only.
    static QHash<int, QIcon> icons;
    const auto found = icons.constFind(static_cast<int>(symbol));
    if (found != icons.constEnd()) return *found;
    return *icons.insert(static_cast<int>(symbol), QIcon(new SymbolIconEngine(symbol)));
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
    disabled.setAlphaF(kDisabledOpacity);
    result.addPixmap(pixmap(symbol, size, disabled, 1.0), QIcon::Disabled);
    return result;
}

void Icons::apply(QAbstractButton* button, Symbol symbol) {
    follow(button, symbol, windowTint);
}

void Icons::apply(QAbstractButton* button, Symbol symbol, const QColor& tint) {
    // The caller's colour stays: no change of palette takes it back.
    delete PaletteTint::of(button);
    showTinted(button, symbol, tint);
}

void Icons::applyInButtonText(QAbstractButton* button, Symbol symbol) {
    follow(button, symbol, buttonTextTint);
}

void Icons::apply(QLabel* label, Symbol symbol, QSize size, const QColor& tint) {
    label->setPixmap(pixmap(symbol, size, tint, label->devicePixelRatioF()));
    label->setProperty(symbolProperty, name(symbol));
    label->setProperty("tint", tint);
}

}  // namespace corvanta
