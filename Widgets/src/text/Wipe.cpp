/*
 * Zeros a string's characters before clearing it, but only when the string is non-empty and its
 * buffer is unshared.
 */
#include "corvanta/text/Wipe.hpp"

#include <algorithm>

namespace corvanta {

void wipe(QString& text) noexcept {
    if (text.isEmpty() || !text.isDetached()) {
        text.clear();
        return;
    }
    std::fill(text.data(), text.data() + text.size(), QChar(u'\0'));
    text.clear();
}

}  // namespace corvanta
