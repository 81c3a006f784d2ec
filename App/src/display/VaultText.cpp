#include "corvanta/display/VaultText.hpp"

#include <QVariant>
#include <QWidget>

namespace corvanta::VaultText {

namespace {

constexpr const char* kProperty = "corvantaVaultText";

}  // namespace

void mark(QWidget* widget, Kind kind) {
    if (widget != nullptr) widget->setProperty(kProperty, static_cast<int>(kind));
}

Kind of(const QWidget* widget) {
    // parentWidget() crosses from a dialog to the window that owns it.
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        const QVariant value = at->property(kProperty);
        if (value.isValid()) return static_cast<Kind>(value.toInt());
    }
    return Kind::none;
}

}  // namespace corvanta::VaultText
