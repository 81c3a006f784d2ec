#pragma once
// The system clipboard as the copiers need it: put text on it (marked as a secret when it
// is one, so clipboard history tools skip it), clear it, and notice whether anyone changed
// it since, so that a timed clearing never removes someone else's content.

#include <cstdint>
#include <string_view>

namespace platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    /// Replaces the clipboard's content by `text` (plain UTF-8 text), with the secret
    /// marker when `concealed`. True only when the text really reached the desktop's
    /// clipboard, where other programs can paste it.
    virtual bool setText(std::string_view text, bool concealed) = 0;
    /// Empties the clipboard.
    virtual void clear() = 0;
    /// Grows with every change of the clipboard's content, by this process or any other.
    virtual std::uint64_t changeCount() const = 0;
};

}  // namespace platform
