#pragma once
// The plug-in's one entry: the system (on Linux, the driver) creates it, takes its 440 by 560
// view and calls one request entry point. It decides what the request wants back, shows the
// item picker or the passkey registration screen, turns the picked item into the credential,
// records the use and completes or cancels the request through its ProviderContext. The
// silent path answers at once without a screen.
//
// Every vault operation goes through a freshly made unlocker; nothing outlives a request but
// the screen that is up. A request ends once: after its completion or cancellation, late
// callbacks (a passkey save that finishes after "Cancel") are ignored. A second presentation
// replaces the first and frees its decrypted items.

#include "provider/ProviderContext.hpp"
#include "provider/ProviderTypes.hpp"

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {
class Authenticator;
}

namespace autofill {

class CredentialProviderViewController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kViewWidth = 440;
    static constexpr int kViewHeight = 560;
    static constexpr const char* kPromptReason = "Unlock your vault";

    /// What the controller is built over; tests and the driver choose each part.
    struct Environment {
        /// Makes a new unlocker for each screen, the silent path and each recorded use.
        std::function<vaultstore::ExtensionVaultUnlocker()> makeUnlocker;
        /// The check in front of the stored key; none = no stored-key unlock anywhere.
        std::shared_ptr<platform::Authenticator> authenticator;
        /// The current time, for one-time codes.
        std::function<davivived::Instant()> now;

        /// The plug-in's own parts: the shared vault folder and key-store items (read only
        /// with an evaluated context), the usage log, the identity file and `authenticator`.
        static Environment live(std::shared_ptr<platform::Authenticator> authenticator);
    };

    /// What the request in progress wants back.
    struct PasskeyFill {
        davivived::Bytes clientDataHash;
        std::string relyingParty;
        bool userVerified = true;
        friend bool operator==(const PasskeyFill&, const PasskeyFill&) = default;
    };
    struct PasswordFill {
        friend bool operator==(const PasswordFill&, const PasswordFill&) = default;
    };
    struct OneTimeCodeFill {
        friend bool operator==(const OneTimeCodeFill&, const OneTimeCodeFill&) = default;
    };
    using FillKind = std::variant<PasskeyFill, PasswordFill, OneTimeCodeFill>;

    /// `context` receives the outcome of every request; it must outlive the controller.
    CredentialProviderViewController(ProviderContext& context, Environment environment, QObject* parent = nullptr);
    ~CredentialProviderViewController() override;

    /// The controller's view, made on first use: 440 by 560, holding the current screen.
    QWidget* view();
    /// The screen on top, or nullptr.
    QWidget* currentScreen() const { return screen_; }
    const FillKind& fillKind() const { return fillKind_; }

    // --- the entry points ----------------------------------------------------------------
    void prepareCredentialList(const std::vector<ServiceIdentifier>& serviceIdentifiers);
    void prepareOneTimeCodeCredentialList(const std::vector<ServiceIdentifier>& serviceIdentifiers);
    void prepareCredentialList(const std::vector<ServiceIdentifier>& serviceIdentifiers,
                               const PasskeyRequestParameters& parameters);
    void prepareInterfaceToProvideCredential(const CredentialRequest& request);
    void provideCredentialWithoutUserInteraction(const CredentialRequest& request);
    void prepareInterfaceForPasskeyRegistration(const CredentialRequest& request);

    /// The picker's pick: an item that asks for the master password first shows the prompt
    /// (over `unlocker`, which opened it) and is completed only after the right password;
    /// any other is completed at once.
    void pick(const davivived::VaultItem& item, const vaultstore::ExtensionVaultUnlocker& unlocker);
    /// Turns the chosen item into the credential the request wants.
    void complete(const davivived::VaultItem& item);

    /// The hosts of service identifiers, in order, skipping those without one.
    static std::vector<std::string> serviceHosts(const std::vector<ServiceIdentifier>& identifiers);
    static FillKind fillKindFor(const CredentialRequest& request);

    static constexpr const char* kCannotReadTitle = "Can't Create This Passkey";
    static constexpr const char* kCannotReadMessage =
        "Corvanta could not read this passkey request. Use another provider to create this passkey.";
    static constexpr const char* kUnsupportedAlgorithmMessage =
        "This site needs a key type Corvanta cannot create yet. Use another provider to create this passkey.";

private:
    void beginRequest();
    void presentRoot(const std::vector<std::string>& serviceHosts);
    void present(QWidget* screen);
    void cancelRequest(ProviderErrorCode code);
    void completeRegistration(PasskeyRegistrationCredential credential);
    bool isOpen(std::uint64_t request) const;
    void recordUse(const std::string& itemID);
    /// Runs `action` only while the request it was made for is still open.
    std::function<void()> guarded(std::function<void()> action);

    ProviderContext& context_;
    Environment environment_;
    FillKind fillKind_ = PasswordFill{};
    QPointer<QWidget> view_;
    QPointer<QWidget> screen_;
    std::uint64_t request_ = 0;
    bool requestOpen_ = false;
};

}  // namespace autofill
