#pragma once
// The plug-in's own symbols, bundled as SVG resources (":/corvanta/autofill/<name>.svg").

#include <QIcon>
#include <QString>

namespace autofill {

class ExtensionIcons final {
public:
    ExtensionIcons() = delete;

    /// The icon of a bundled symbol by its name ("lock.shield", "person.badge.key", ...).
    static QIcon icon(const QString& name);
    /// The resource path of a bundled symbol.
    static QString path(const QString& name);
};

}  // namespace autofill
