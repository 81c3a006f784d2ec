#pragma once
// The desktop clipboard through QClipboard (X11 or Wayland). Needs a QGuiApplication,
// and is used on its thread. The secret marker is the MIME type
// "x-kde-passwordManagerHint" with the value "secret".

#include "platform/clipboard/Clipboard.hpp"

#include <QMetaObject>

#include <cstdint>

class QClipboard;

namespace platform {

class QtClipboard final : public Clipboard {
public:
    static constexpr const char* secretHintType = "x-kde-passwordManagerHint";

    QtClipboard();
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    bool setText(std::string_view text, bool concealed) override;
    void clear() override;
    std::uint64_t changeCount() const override { return changes_; }

    /// True while the text this process set is still the clipboard's content.
    bool ownsContent() const;

private:
    QClipboard* clipboard_;
    QMetaObject::Connection changed_;
    std::uint64_t changes_ = 0;
};

}  // namespace platform
