/*
 * Maps each symbol to the path of its bundled SVG resource, and builds an icon from that path.
 */
#include "corvanta/icons/Icons.hpp"

namespace corvanta {

QString Icons::path(Symbol symbol) {
    // A value outside the listed cases matches no case and keeps this "eye" name.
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
    }
    // Example: Symbol::dieFace5 gives ":/corvanta/icons/die.face.5.svg".
    return QStringLiteral(":/corvanta/icons/%1.svg").arg(QLatin1String(name));
}

QIcon Icons::icon(Symbol symbol) {
    // Each call builds a new QIcon from the path; nothing is cached here.
    return QIcon(path(symbol));
}

}  // namespace corvanta
