#pragma once
// The symbols the screens show, bundled as SVG resources so that every machine draws the same.

#include <QIcon>
#include <QString>

namespace corvanta {

class Icons final {
public:
    Icons() = delete;

    enum class Symbol {
        eye,                  // reveal a secret
        eyeSlash,             // hide it again
        arrowClockwise,       // regenerate
        dieFace5,             // generate a password
        plusCircle,           // add a row or a field
        exclamationTriangle,  // a warning line
        checkmarkCircle,      // a confirmation line
        minus,                // step down
        plus,                 // step up
    };

    /// The resource path of a symbol's SVG (":/corvanta/icons/<name>.svg").
    static QString path(Symbol symbol);
    static QIcon icon(Symbol symbol);
};

}  // namespace corvanta
