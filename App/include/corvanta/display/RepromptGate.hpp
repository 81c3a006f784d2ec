#pragma once
// The master-password prompt over the application's session: what every surface opens before
// it shows, copies or hands over a secret of an item that asks for the master password (and
// the backup sheet before it writes). The check is the session's (on the machine, off the
// interface thread); the prompt closes by itself when the vault leaves the unlocked state.

#include "corvanta/prompts/MasterPasswordPrompt.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace davivived {
struct VaultItem;
}
namespace vaultstore {
class AppSession;
}

namespace corvanta {

class RepromptGate final {
public:
    RepromptGate() = delete;

    /// Whether `item`'s secrets wait for the master password: it asks for it and the session has
    /// not confirmed it (a confirmation covers the selected item only).
    static bool withholds(const vaultstore::AppSession& session, const davivived::VaultItem& item);

    /// Opens the prompt over `over` (window-modal, gone once closed) with `sentence`; once the
    /// session confirmed the password, `proceed` runs. `itemID`: the item stays confirmed (the
    /// detail column's); none: the answer covers this one action (a copy from a list, a backup).
    static MasterPasswordPrompt* ask(vaultstore::AppSession& session, QWidget* over, std::optional<std::string> itemID,
                                     const QString& sentence, std::function<void()> proceed);

    /// Runs `proceed` at once when `item` does not withhold its secrets, else after the prompt,
    /// which then covers this one action.
    static void eachTime(vaultstore::AppSession& session, QWidget* over, const davivived::VaultItem& item,
                         std::function<void()> proceed);
};

}  // namespace corvanta
