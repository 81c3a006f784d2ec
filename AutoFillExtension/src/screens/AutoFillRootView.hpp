#pragma once
// The item picker of password, one-time-code and passkey-assertion requests: the unlock
// screen first, then the request's candidate logins with a search over all of them. A pick
// hands the whole item to the owner, which builds the credential; the picker builds nothing,
// records nothing and stays as it is after a pick.
//
// A log-out in the application reaches the picker at the pick: the folder is asked whether it
// still holds the vault (no log-out mark, "vault.json" there) before anything is handed on.
// When it does not, the pick hands on nothing; the items, the rows and what the unlock kept go,
// and the unlock screen returns, where an unlock over the logged-out folder is refused.

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "davivived/model/VaultItem.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QStackedLayout;

namespace platform {
class Authenticator;
}

namespace autofill {

class ContentUnavailableView;
class ItemListModel;
class NavigationFrame;
class VaultUnlockView;

class AutoFillRootView final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        vaultstore::ExtensionVaultUnlocker unlocker;
        std::vector<std::string> serviceHosts;
        bool requiresOneTimeCode = false;
        std::optional<std::string> requiresPasskeyFor;
        std::function<void(const davivived::VaultItem&)> onPick;
        std::function<void()> onCancel;
        /// The check in front of the stored key; none = the master password only.
        std::shared_ptr<platform::Authenticator> authenticator;
    };

    /// The empty-state texts and symbol of a request kind.
    struct EmptyState {
        QString title;
        QString symbol;
        QString description;
    };
    static EmptyState emptyStateFor(bool requiresOneTimeCode, const std::optional<std::string>& requiresPasskeyFor);

    explicit AutoFillRootView(Inputs inputs, QWidget* parent = nullptr);
    ~AutoFillRootView() override;

    bool isUnlocked() const { return unlocked_; }
    /// What the list shows now: a pure function of the items, the inputs and the query.
    std::vector<davivived::VaultItem> results() const;
    QString query() const;

    NavigationFrame* frame() const { return frame_; }
    /// The unlock screen while locked; nullptr afterwards.
    VaultUnlockView* unlockView() const;
    QLineEdit* searchField() const { return search_; }
    QListView* listView() const { return list_; }
    /// The empty-state view laid over the list (visible only while there are no results).
    ContentUnavailableView* emptyState() const { return empty_; }

    /// Activates the row at `row` of the current results, as a click would.
    void activateRow(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showUnlockScreen();
    void handleUnlocked(std::vector<davivived::VaultItem> items);
    /// Back to the unlock screen, dropping everything the unlock gave.
    void lock();
    void refreshResults();

    Inputs inputs_;
    std::vector<davivived::VaultItem> items_;
    bool unlocked_ = false;

    NavigationFrame* frame_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    ItemListModel* model_ = nullptr;
    ContentUnavailableView* empty_ = nullptr;
};

}  // namespace autofill
