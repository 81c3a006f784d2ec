#pragma once
// Keeps vault values out of the X selections this process owns once the vault is closed.
//
// Besides the copies of the concealed clipboard, a user can put vault text into a selection by
// hand: selecting a revealed card number with the mouse puts it into PRIMARY, Ctrl+C on a
// selected value puts it into CLIPBOARD. The guard watches both (QClipboard's Selection and
// Clipboard modes) and remembers, for each, whether the content it owns came from a vault
// value: the widget with the focus (or under the pointer) when the content changed carries a
// VaultText mark, or the content carries the secret marker of the concealed clipboard.
//
// - When the session leaves the unlocked state (lock, automatic lock, log-out), every
//   selection the process still owns whose content is a vault value is cleared.
// - A secret value taken by hand follows the concealed clipboard's rule: it is cleared after
//   ClipboardHelper::copyInterval unless something else replaced it meanwhile (the concealed
//   clipboard's own copies already carry their clearing; a selection marked as a secret, which
//   a secret's label puts into PRIMARY, does not).
// Content that someone else owns, or that did not come from the vault, is never touched.

#include "corvanta/display/ClipboardHelper.hpp"

#include <QClipboard>
#include <QObject>

#include <array>
#include <cstdint>

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class SelectionGuard final : public QObject {
    Q_OBJECT

public:
    using Scheduler = ClipboardHelper::Scheduler;

    /// Watches the application's clipboard (needs a QGuiApplication) and `session`.
    SelectionGuard(vaultstore::AppSession& session, Scheduler scheduler, QObject* parent = nullptr);
    ~SelectionGuard() override;
    SelectionGuard(const SelectionGuard&) = delete;
    SelectionGuard& operator=(const SelectionGuard&) = delete;

    /// Whether this process owns `mode` and its content came from a vault value.
    bool holdsVaultValue(QClipboard::Mode mode) const;

private:
    struct Held {
        /// Grows with every change of the mode's content.
        std::uint64_t changes = 0;
        bool vaultValue = false;
    };

    void changed(QClipboard::Mode mode);
    void vaultClosed();
    bool owns(QClipboard::Mode mode) const;
    void clear(QClipboard::Mode mode);
    Held& held(QClipboard::Mode mode);
    const Held& held(QClipboard::Mode mode) const;

    vaultstore::AppSession& session_;
    Scheduler scheduler_;
    QClipboard* clipboard_;
    Held clipboardHeld_;
    Held selectionHeld_;
};

}  // namespace corvanta
