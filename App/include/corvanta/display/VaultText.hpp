#pragma once
// Which widgets show text that comes from the vault. A screen marks the widget that holds
// vault values (the vault browser as a whole, a secret row in particular); text selected or
// copied by hand inside a marked widget is a vault value, and a secret one inside a widget
// marked secret. The SelectionGuard reads the marks to know what it must not leave in an X
// selection once the vault is locked.

class QWidget;

namespace corvanta::VaultText {

enum class Kind { none, plain, secret };

/// Marks `widget` and everything inside it (its dialogs included) as showing vault text of
/// `kind`; an inner mark overrides an outer one.
void mark(QWidget* widget, Kind kind);

/// The mark of `widget` or of its nearest marked ancestor; none for nullptr or no mark.
Kind of(const QWidget* widget);

}  // namespace corvanta::VaultText
