#pragma once
// The symbols the screens show, bundled as SVG resources so that every machine draws the same.
// Each symbol keeps the name the screens are described with ("doc.on.doc", "eye.slash", ...);
// a widget that shows one carries that name in its "symbol" property, so tests and
// accessibility tools can tell which symbol is on screen without looking at pixels.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QAbstractButton;
class QLabel;

namespace corvanta {

class Icons final {
public:
    Icons() = delete;

    enum class Symbol {
        eye,                            // reveal a secret
        eyeSlash,                       // hide it again
        arrowClockwise,                 // regenerate
        dieFace5,                       // generate a password
        plusCircle,                     // add a row or a field
        exclamationTriangle,            // a warning line
        checkmarkCircle,                // a confirmation line
        minus,                          // step down
        plus,                           // step up
        docOnDoc,                       // copy
        checkmark,                      // copied
        checkmarkSquareFill,            // a boolean that is on
        square,                         // a boolean that is off
        starFill,                       // a favourite
        clockBadgeQuestionmark,         // no one-time codes
        magnifyingglass,                // no search matches
        textformatSize,                 // large type
        safari,                         // open in the browser
        lockShield,                     // the privacy cover
        personBadgeKey,                 // a login
        creditcard,                     // a card
        personTextRectangle,            // an identity
        noteText,                       // a secure note
        person,                         // copy a user name
        key,                            // copy a password
        clock,                          // copy a one-time code
        number,                         // copy a security code
        chevronLeft,                    // back
        squareGrid2x2,                  // all items
        star,                           // favourites
        clockBadgeCheckmark,            // the one-time codes
        lockFill,                       // lock the vault
        arrowUpArrowDown,               // the sort order
        lockRectangle,                  // an empty vault
        line3HorizontalDecreaseCircle,  // nothing passes the filters
        sidebarRight,                   // nothing selected
        buildingColumns,                // a bank account
        car,                            // a driver's licence
        bookClosed,                     // a passport
        person2,                        // shared with an organisation
        folder,                         // a collection
        archivebox,                     // the archived items
    };

    /// The name of the property that holds a widget's symbol name.
    static constexpr const char* symbolProperty = "symbol";

    /// The symbol's name, e.g. "doc.on.doc".
    static QString name(Symbol symbol);
    /// The resource path of a symbol's SVG (":/corvanta/icons/<name>.svg").
    static QString path(Symbol symbol);
    /// The symbol in the default colour of the application's palette at the time it is drawn:
    /// one colour that reads on both the window and the base (the drawing's grey where that
    /// does, the secondary text colour or a grey between the two where it would not), and on
    /// the button colour too under a style that fills menu entries with it (any but Fusion)
    /// wherever one colour can; where no colour reads on both, the base's text colour, as menus
    /// and line edits draw on the base.
    static QIcon icon(Symbol symbol);
    /// The symbol drawn at `size` (device-independent pixels, for the given device pixel
    /// ratio) in one colour: every stroke and fill of the drawing takes `tint`.
    static QPixmap pixmap(Symbol symbol, QSize size, const QColor& tint, qreal devicePixelRatio = 1.0);
    /// A tinted icon (normal and disabled states) for buttons.
    static QIcon tintedIcon(Symbol symbol, const QColor& tint, QSize size = QSize(18, 18));

    /// Shows the symbol on a button in the default colour of the button's palette, greyed only
    /// while the button is disabled, again after every change of palette or style, and records
    /// its name in the button's "symbol" property.
    static void apply(QAbstractButton* button, Symbol symbol);
    /// Shows the symbol in `tint`, which stays whatever the palette.
    static void apply(QAbstractButton* button, Symbol symbol, const QColor& tint);
    /// Shows the symbol on a button in the button's own text colour, greyed only while the
    /// button is disabled, and again after every change of palette or style: a symbol drawn in
    /// one fixed colour reads on light buttons and fades into dark ones.
    static void applyInButtonText(QAbstractButton* button, Symbol symbol);
    /// Shows the tinted symbol in a label and records its name there.
    static void apply(QLabel* label, Symbol symbol, QSize size, const QColor& tint);

private:
    static QPixmap render(Symbol symbol, QSize size, const QColor& tint, qreal devicePixelRatio);
};

}  // namespace corvanta
