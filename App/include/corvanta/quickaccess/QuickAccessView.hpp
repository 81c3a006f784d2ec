#pragma once
// The content of the quick-access panel that opens from the tray: find a login or a card by
// a short search and copy its user name, password, one-time code, card number or security
// code without opening the main window; a password generator page; locking; and opening the
// main window. While the vault is locked it offers the stored-key unlock and "Unlock to
// Generate", which unlocks and then shows the generator.
//
// Everything goes through the one shared session, so the panel, the main window and
// Settings always show the same vault. Every copy goes through the concealed clipboard
// (30-second clearing) and, for a vault item, records the item's use, so the list, ordered
// by last use, brings that item to the top at once.
//
// The panel is 320 pixels wide; its height follows the page. The list shows at most eight
// rows, 52 pixels each plus 16, and never more than 300 pixels.
//
// Rows exist only on the list page while the vault is unlocked: the moment the session leaves
// the unlocked state (lock, automatic lock, log-out) every row is deleted, whatever page is
// shown or whether the panel is open, and a row reads the value it copies from the session
// when its button is pressed, so no widget of the panel keeps a vault value.

#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/quickaccess/QuickAccessNavigation.hpp"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace platform {
class AuthContext;
class Authenticator;
}  // namespace platform

namespace davivived {
struct VaultItem;
}  // namespace davivived

namespace vaultstore {
class AppSession;
class SettingsStore;
}  // namespace vaultstore

namespace corvanta {

class QuickAccessGeneratorSection;

/// What the panel needs from the application around it.
struct QuickAccessServices {
    vaultstore::AppSession& session;
    /// The concealed clipboard, and the ticker's clock for the one-time codes.
    DisplayServices& display;
    /// The generator's stored settings, shared with every other generator.
    vaultstore::SettingsStore& settings;
    /// The device-owner check in front of the stored key (asked through BiometricAuth, as the
    /// lock screen asks it).
    std::shared_ptr<platform::Authenticator> authenticator;
    /// Opens the main window (reopening it when it was closed) and brings the application
    /// to the front.
    std::function<void()> openMainWindow;
};

class QuickAccessView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;
    static constexpr int kVisibleRows = 8;
    static constexpr int kRowHeight = 52;
    static constexpr int kListPadding = 16;
    static constexpr int kListMaxHeight = 300;

    enum class Page { locked, list, generator };

    explicit QuickAccessView(QuickAccessServices services, QWidget* parent = nullptr);
    ~QuickAccessView() override;

    /// The height of the result list for `rows` rows: 52 × rows + 16, at most 300.
    static int listHeight(int rows);

    Page page() const { return page_; }
    /// True while an unlock of the panel waits for the authentication prompt or the session.
    bool isUnlocking() const { return unlocking_ > 0; }
    /// The master-password prompt of a copy, while it is open (the panel stays meanwhile).
    QDialog* confirmationPrompt() const { return prompt_.data(); }
    const QuickAccessNavigation& navigation() const { return navigation_; }

    /// Unlocks with the stored key after the authentication prompt; `done` gets the outcome
    /// on the UI thread (unlocked only when the session is unlocked afterwards). Nothing is
    /// shown for a failure. `done` is not called once the panel is gone.
    void attemptUnlock(std::function<void(QuickAccessNavigation::UnlockOutcome)> done);
    /// Opens the main window and brings the application to the front.
    void openMainWindow();

    // The parts tests and screenshots look at.
    QLineEdit* searchField() const { return search_; }
    QScrollArea* resultList() const { return results_; }
    /// The result rows in order (each has the item's id in its "itemId" property).
    QList<QWidget*> resultRows() const { return rows_; }
    QLabel* emptyText() const { return empty_; }
    QLabel* lockedHeadline() const { return headline_; }
    QPushButton* unlockButton() const { return unlock_; }
    QPushButton* unlockToGenerateButton() const { return unlockToGenerate_; }
    QuickAccessGeneratorSection* generatorSection() const { return generator_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildLockedPage();
    void buildListPage();
    void buildGeneratorPage();
    /// Shows the page that the session's state and the navigation ask for; `appearing`:
    /// the panel is just being shown.
    void updatePage(bool appearing = false);
    void updateLockedPage();
    void rebuildRows();
    /// Deletes every result row (and with them their names and copy buttons).
    void dropRows();
    /// The item with this id as the session holds it now; nullptr unless unlocked.
    const davivived::VaultItem* currentItem(const std::string& itemId) const;
    void onSessionStateChanged();
    void navigate(QuickAccessNavigation::Mode mode);
    void unlockToGenerate();
    /// Whether the stored-key unlock's authentication prompt can be shown here at all.
    bool canPrompt() const;
    void unlockWithContext(std::shared_ptr<platform::AuthContext> context,
                           std::function<void(QuickAccessNavigation::UnlockOutcome)> done);
    void endUnlock(QuickAccessNavigation::UnlockOutcome outcome,
                   const std::function<void(QuickAccessNavigation::UnlockOutcome)>& done);
    void copy(std::string_view value, const std::string& itemId);
    /// Asks for the master password, then copies `field` (a QuickAccessRow::Field) of the item.
    void confirmCopy(const std::string& itemId, int field);

    QuickAccessServices services_;
    QuickAccessNavigation navigation_;
    Page page_ = Page::locked;
    int unlocking_ = 0;

    QWidget* lockedPage_ = nullptr;
    QLabel* headline_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QPushButton* unlockToGenerate_ = nullptr;

    QWidget* listPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* results_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<QWidget*> rows_;
    QLabel* empty_ = nullptr;

    QuickAccessGeneratorSection* generator_ = nullptr;
    QPointer<QDialog> prompt_;
};

}  // namespace corvanta
