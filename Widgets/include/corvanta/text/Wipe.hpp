#pragma once
// Overwriting Qt text that held a secret before it is dropped: the application's displays and
// the generator panel keep what they showed of a secret no longer than they show it.

#include <QString>

namespace corvanta {

/// Overwrites a Qt text's characters before it is dropped, for texts that held a secret. A
/// text still shared with another holder is only let go: writing to it would give us a copy
/// to overwrite and leave the shared characters as they were.
void wipe(QString& text) noexcept;

}  // namespace corvanta
