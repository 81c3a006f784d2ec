/*
 * Copies a value to the clipboard through the shared display services and then runs an optional
 * callback. CopyButton is a tool button whose click does that copy, unless a replacement action is
 * set.
 */
#include "corvanta/display/CopyButton.hpp"

#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/icons/Icons.hpp"

#include <utility>

namespace corvanta {

void copyToClipboard(DisplayServices& services, std::string_view value, const CopyAction& onCopy) {
    services.clipboard.copy(value, ClipboardHelper::copyInterval);
    if (onCopy) onCopy();
}

CopyButton::CopyButton(DisplayServices& services, const QString& label, std::string_view value, CopyAction onCopy,
                       QWidget* parent)
    : QToolButton(parent), services_(services), label_(label), value_(value), onCopy_(std::move(onCopy)) {
    setObjectName(QStringLiteral("copyButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    Icons::apply(this, Icons::Symbol::docOnDoc);
    setAccessibleName(DisplayText::copyAccessibleName(label_));
    setToolTip(DisplayText::copyAccessibleName(label_));
    // When instead_ is set, a click runs only that action: nothing is copied and onCopy_ is not
    // called.
    connect(this, &QToolButton::clicked, this, [this] {
        if (instead_) {
            instead_();
            return;
        }
        copyToClipboard(services_, value_, onCopy_);
    });
}

}  // namespace corvanta
