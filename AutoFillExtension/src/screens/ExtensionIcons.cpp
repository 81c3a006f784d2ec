/*
 * Maps a symbol name to its bundled SVG resource and loads it as an icon.
 */
#include "screens/ExtensionIcons.hpp"

namespace autofill {

QString ExtensionIcons::path(const QString& name) {
    return QStringLiteral(":/corvanta/autofill/%1.svg").arg(name);
}

QIcon ExtensionIcons::icon(const QString& name) {
    return QIcon(path(name));
}

}  // namespace autofill
