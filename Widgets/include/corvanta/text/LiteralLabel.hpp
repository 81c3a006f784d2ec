#pragma once
// Vault values and site texts shown on controls that read "&" as a shortcut mark.

#include <QString>

namespace corvanta {

/// A vault value as the text of a button, check box, menu entry or tab: Qt reads "&" there as
/// the mark of a keyboard shortcut, so every "&" is doubled and the value appears literally
/// ("a&b" shows as a&b and registers no Alt shortcut).
QString literalLabel(const QString& value);

}  // namespace corvanta
