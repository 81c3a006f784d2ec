#pragma once
// "Lock vault" (Ctrl+Shift+L) from any window of the program. A window shortcut waits while a
// window-modal sheet or dialog blocks the window that owns it; this filter sits on the whole
// application instead, so the key locks at once whatever window has the focus: the editor sheet,
// large type, a message of the editor, the backup sheet, Settings or the tray's panel.
//
// While the vault is unlocked the filter claims the key before any shortcut can take it (so the
// browser's own "Lock vault" action does not lock a second time) and locks on the key press;
// in every other state the key passes on untouched.

#include <QKeySequence>
#include <QObject>

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class LockShortcut final : public QObject {
    Q_OBJECT

public:
    /// Installs itself as an event filter on the running application.
    explicit LockShortcut(vaultstore::AppSession& session, QObject* parent = nullptr);
    ~LockShortcut() override;

    static QKeySequence sequence() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    vaultstore::AppSession& session_;
};

}  // namespace corvanta
