/*
 * Acts as the credential provider's controller. Each prepare or provide entry starts a numbered
 * request and chooses what it fills: a password, a one-time code or a passkey assertion. It then
 * shows a screen in its single host view, or, on the silent path, answers at once. Screens get
 * callbacks that act only while their own request is still open and the controller still exists.
 * Every completion or cancellation closes the request before reporting to ProviderContext, so each
 * request is reported once. present swaps the one current screen for the next, and unlockers come
 * fresh from the Environment's factory each time one is needed.
 */
#include "provider/CredentialProviderViewController.hpp"

#include "screens/AutoFillRootView.hpp"
#include "screens/MasterPasswordPromptView.hpp"
#include "screens/PasskeyRegistrationView.hpp"
#include "screens/UnsupportedRequestView.hpp"

#include "vaultstore/fill/CredentialFill.hpp"
#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/net/UrlSession.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"

#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

namespace autofill {

namespace {

// The COSE algorithm identifier for ES256; registration goes ahead only when the request lists it.
constexpr std::int64_t kES256 = -7;

// Both stored secrets ("userKey" and "refreshToken") use the same service and access group and
// differ only by account.
std::shared_ptr<vaultstore::SecretServiceKeyStore> keychainItem(const char* account) {
    // No authenticator of its own: the store hands the secret out only for a context that
    // was evaluated before the read, so nothing reads the user key behind the user's back.
    return std::make_shared<vaultstore::SecretServiceKeyStore>(
        std::string(vaultstore::SharedContainer::keychainService),
        std::string(vaultstore::SharedContainer::keychainAccessGroup), true, account, true, nullptr);
}

// Both required and preferred count as verified; only discouraged turns verification off.
bool userVerifiedFor(UserVerificationPreference preference) {
    return preference != UserVerificationPreference::discouraged;
}

}  // namespace

CredentialProviderViewController::Environment CredentialProviderViewController::Environment::live(
    std::shared_ptr<platform::Authenticator> authenticator) {
    Environment environment;
    // Each call builds a new unlocker over the shared vault directory. Code that needs the same
    // unlock state must pass one unlocker on instead of calling this again.
    environment.makeUnlocker = [] {
        const auto directory = vaultstore::SharedContainer::vaultDirectory();
        vaultstore::ExtensionVaultUnlocker unlocker(
            vaultstore::VaultCache(directory), keychainItem("userKey"),
            vaultstore::UsageLog(directory, vaultstore::UsageLog::Writes::whileVaultStands),
            vaultstore::RefreshTokenStore(keychainItem("refreshToken")), davivived::UrlSession::shared(),
            std::make_shared<vaultstore::LiveCredentialIdentityStore>());
        // The headers the application keeps for the server go with the driver's saves too.
        unlocker.setServerHeaders(vaultstore::ServerHeaderStore::live());
        return unlocker;
    };
    environment.authenticator = std::move(authenticator);
    // Millisecond precision is what the one-time-code computation receives.
    environment.now = [] {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    };
    return environment;
}

CredentialProviderViewController::CredentialProviderViewController(ProviderContext& context, Environment environment,
                                                                   QObject* parent)
    : QObject(parent), context_(context), environment_(std::move(environment)) {
    // An environment may leave the clock out; the system clock is then used, as in live.
    if (!environment_.now) {
        environment_.now = [] {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        };
    }
}

CredentialProviderViewController::~CredentialProviderViewController() {
    // The view has no parent, so it is deleted here. The QPointer gives null if the view is
    // already gone, and deleting null does nothing.
    delete view_.data();
}

// The view is created on first use and reused after that. The zero-margin layout lets the current
// screen fill it.
QWidget* CredentialProviderViewController::view() {
    if (view_) return view_;
    view_ = new QWidget;
    view_->setObjectName(QStringLiteral("credentialProviderView"));
    view_->resize(kViewWidth, kViewHeight);
    // The screen follows the view in width and height.
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    return view_;
}

// Identifiers from which no host can be extracted are dropped, so the list may be shorter than the
// input, or empty.
std::vector<std::string> CredentialProviderViewController::serviceHosts(
    const std::vector<ServiceIdentifier>& identifiers) {
    std::vector<std::string> hosts;
    hosts.reserve(identifiers.size());
    for (const auto& identifier : identifiers) {
        if (auto host = vaultstore::HostExtractor::host(identifier.identifier)) hosts.push_back(std::move(*host));
    }
    return hosts;
}

// A passkey request takes the hash, relying party and verification flag from the request. The
// one-time-code type gives OneTimeCodeFill, and every other type falls back to a password fill.
CredentialProviderViewController::FillKind CredentialProviderViewController::fillKindFor(
    const CredentialRequest& request) {
    if (request.isPasskeyRequest()) {
        const auto& identity = std::get<PasskeyCredentialIdentity>(request.credentialIdentity);
        return PasskeyFill{request.clientDataHash, identity.relyingPartyIdentifier,
                           userVerifiedFor(request.userVerificationPreference)};
    }
    if (request.type == CredentialRequest::Type::oneTimeCode) return OneTimeCodeFill{};
    return PasswordFill{};
}

void CredentialProviderViewController::beginRequest() {
    // The new number makes every callback guarded under an earlier request fail isOpen, so a late
    // answer from an old screen is ignored.
    ++request_;
    requestOpen_ = true;
}

// Captures the request number current at wrapping time, so beginRequest must run before wrapping,
// as in prepareInterfaceForPasskeyRegistration.
std::function<void()> CredentialProviderViewController::guarded(std::function<void()> action) {
    QPointer<CredentialProviderViewController> self(this);
    const std::uint64_t request = request_;
    // The QPointer covers a controller destroyed before a deferred call runs.
    return [self, request, action = std::move(action)] {
        const auto* controller = self.data();
        if (controller == nullptr || !controller->isOpen(request)) return;
        action();
    };
}

void CredentialProviderViewController::prepareCredentialList(const std::vector<ServiceIdentifier>& serviceIdentifiers) {
    beginRequest();
    fillKind_ = PasswordFill{};
    presentRoot(serviceHosts(serviceIdentifiers));
}

void CredentialProviderViewController::prepareOneTimeCodeCredentialList(
    const std::vector<ServiceIdentifier>& serviceIdentifiers) {
    beginRequest();
    fillKind_ = OneTimeCodeFill{};
    presentRoot(serviceHosts(serviceIdentifiers));
}

void CredentialProviderViewController::prepareCredentialList(const std::vector<ServiceIdentifier>& serviceIdentifiers,
                                                             const PasskeyRequestParameters& parameters) {
    beginRequest();
    fillKind_ = PasskeyFill{parameters.clientDataHash, parameters.relyingPartyIdentifier,
                            userVerifiedFor(parameters.userVerificationPreference)};
    presentRoot(serviceHosts(serviceIdentifiers));
}

// Only the identity's service host is used; if no host can be extracted, the picker gets an empty
// list.
void CredentialProviderViewController::prepareInterfaceToProvideCredential(const CredentialRequest& request) {
    beginRequest();
    fillKind_ = fillKindFor(request);
    // The record identifier is not used: the user picks again among the logins of this host.
    std::vector<std::string> hosts;
    if (auto host = vaultstore::HostExtractor::host(serviceIdentifierOf(request.credentialIdentity).identifier)) {
        hosts.push_back(std::move(*host));
    }
    presentRoot(hosts);
}

// Never shows a screen: the request is completed or cancelled before this returns.
void CredentialProviderViewController::provideCredentialWithoutUserInteraction(const CredentialRequest& request) {
    beginRequest();
    fillKind_ = fillKindFor(request);
    const CredentialIdentity& identity = request.credentialIdentity;

    // The stored key is read only with a context the device owner's check has just accepted;
    // without one there is no credential to give without the user. The owner is asked only
    // when a vault and a stored key are there to open it (the key store answers without a
    // prompt, within its own short bound).
    std::vector<davivived::VaultItem> items;
    // Every failure in this block, whether thrown here or by the unlocker, ends as
    // userInteractionRequired, which leaves the answer to the interface request.
    try {
        if (!environment_.authenticator) throw std::runtime_error("no authenticator");
        const auto unlocker = environment_.makeUnlocker();
        if (!unlocker.hasVault() || !unlocker.hasStoredKey()) throw std::runtime_error("nothing to unlock with");
        platform::AuthContext authContext;
        // Uses the biometric policy when the authenticator can evaluate it, otherwise the general
        // device-owner policy.
        const auto policy =
            environment_.authenticator->canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics)
                ? platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics
                : platform::AuthPolicy::deviceOwnerAuthentication;
        if (environment_.authenticator->evaluate(authContext, policy, kPromptReason)) {
            throw std::runtime_error("not authenticated");
        }
        // The evaluated context is what lets the key store release the stored key.
        items = unlocker.unlockWithStoredKey(&authContext);
    } catch (const std::exception&) {
        cancelRequest(ProviderErrorCode::userInteractionRequired);
        return;
    }

    const auto record = recordIdentifierOf(identity);
    const std::string user = userOf(identity);
    std::optional<std::string_view> recordView;
    // The view refers to record, which lives until the end of the function.
    if (record) recordView = *record;
    // Looks up the item by record identifier and user among the unlocked items.
    const auto item = vaultstore::CredentialFill::item(recordView, user, items);
    if (!item) {
        cancelRequest(ProviderErrorCode::credentialIdentityNotFound);
        return;
    }
    // Its secrets show only after the person confirms the master password: the system
    // then asks again through the interface request.
    if (item->reprompt) {
        cancelRequest(ProviderErrorCode::userInteractionRequired);
        return;
    }
    complete(*item);
}

void CredentialProviderViewController::prepareInterfaceForPasskeyRegistration(const CredentialRequest& request) {
    beginRequest();
    // refuse is wrapped after beginRequest, so it belongs to this request. The two refusal screens
    // offer only refuse, which cancels with failed.
    auto refuse = guarded([this] { cancelRequest(ProviderErrorCode::failed); });
    if (!request.isPasskeyRequest()) {
        present(new UnsupportedRequestView(tr(kCannotReadTitle), tr(kCannotReadMessage), refuse));
        return;
    }
    const auto& algorithms = request.supportedAlgorithms;
    // For example, supportedAlgorithms [-257] holds no -7, so the unsupported-algorithm message is
    // shown.
    if (std::find(algorithms.begin(), algorithms.end(), kES256) == algorithms.end()) {
        present(new UnsupportedRequestView(tr(kCannotReadTitle), tr(kUnsupportedAlgorithmMessage), refuse));
        return;
    }

    // std::get throws std::bad_variant_access if the identity holds another alternative.
    const auto& identity = std::get<PasskeyCredentialIdentity>(request.credentialIdentity);
    PasskeyRegistrationView::Inputs inputs{
        .unlocker = environment_.makeUnlocker(),
        .relyingParty = identity.relyingPartyIdentifier,
        .userHandle = identity.userHandle,
        .userName = identity.userName,
        .clientDataHash = request.clientDataHash,
        .excludedCredentials = request.excludedCredentials.value_or(std::vector<davivived::Bytes>{}),
        .onComplete = {},
        .onExcluded = guarded([this] { cancelRequest(ProviderErrorCode::matchedExcludedCredential); }),
        .onCancel = guarded([this] { cancelRequest(ProviderErrorCode::userCanceled); }),
        .authenticator = environment_.authenticator,
    };
    // onComplete takes an argument, so it is wrapped by hand in the same way guarded wraps
    // actions.
    QPointer<CredentialProviderViewController> self(this);
    const std::uint64_t requestNumber = request_;
    inputs.onComplete = [self, requestNumber](PasskeyRegistrationCredential credential) {
        auto* controller = self.data();
        if (controller == nullptr || !controller->isOpen(requestNumber)) return;
        controller->completeRegistration(std::move(credential));
    };
    present(new PasskeyRegistrationView(std::move(inputs)));
}

// One unlocker goes to both the picker and onPick, so a later master-password prompt works on the
// account the picker unlocked.
void CredentialProviderViewController::presentRoot(const std::vector<std::string>& serviceHosts) {
    std::optional<std::string> passkeyFor;
    if (const auto* passkey = std::get_if<PasskeyFill>(&fillKind_)) passkeyFor = passkey->relyingParty;
    QPointer<CredentialProviderViewController> self(this);
    const std::uint64_t requestNumber = request_;
    // The picker's copy shares what its unlock keeps: the prompt asks about that account.
    auto unlocker = environment_.makeUnlocker();
    AutoFillRootView::Inputs inputs{
        .unlocker = unlocker,
        .serviceHosts = serviceHosts,
        .requiresOneTimeCode = std::holds_alternative<OneTimeCodeFill>(fillKind_),
        .requiresPasskeyFor = passkeyFor,
        .onPick =
            [self, requestNumber, unlocker](const davivived::VaultItem& item) {
                auto* controller = self.data();
                if (controller == nullptr || !controller->isOpen(requestNumber)) return;
                controller->pick(item, unlocker);
            },
        .onCancel = guarded([this] { cancelRequest(ProviderErrorCode::userCanceled); }),
        .authenticator = environment_.authenticator,
    };
    present(new AutoFillRootView(std::move(inputs)));
}

void CredentialProviderViewController::present(QWidget* screen) {
    // Creates the host view if needed. The old screen leaves the layout and is hidden at once but
    // deleted later, so it is not destroyed while one of its own callbacks may still be running.
    QWidget* host = view();
    // The earlier screen goes, and with it the items it decrypted.
    if (screen_) {
        host->layout()->removeWidget(screen_);
        screen_->hide();
        screen_->deleteLater();
    }
    screen_ = screen;
    // Reparenting makes the host own the screen, so the screen goes when the view is deleted.
    screen->setParent(host);
    host->layout()->addWidget(screen);
    screen->show();
}

// Both checks are needed: a closed request stays closed under the same number, and a newer request
// rejects older numbers.
bool CredentialProviderViewController::isOpen(std::uint64_t request) const {
    return requestOpen_ && request_ == request;
}

// The flag check turns a second answer into a no-op; the flag is cleared before reporting.
void CredentialProviderViewController::completeRegistration(PasskeyRegistrationCredential credential) {
    if (!requestOpen_) return;
    requestOpen_ = false;
    // The system's answer changes nothing here: the passkey is in the vault either way.
    context_.completeRegistrationRequest(std::move(credential), [](bool) {});
}

// Only the first cancellation or completion of a request reaches the context.
void CredentialProviderViewController::cancelRequest(ProviderErrorCode code) {
    if (!requestOpen_) return;
    requestOpen_ = false;
    context_.cancelRequest(code);
}

// A fresh unlocker records the fill. Any exception is swallowed, so the fill goes ahead anyway.
void CredentialProviderViewController::recordUse(const std::string& itemID) {
    try {
        environment_.makeUnlocker().recordFill(itemID);
    } catch (const std::exception&) {
        // A use that cannot be recorded never keeps the credential from the user.
    }
}

// An item without reprompt completes at once; otherwise the prompt replaces the picker.
void CredentialProviderViewController::pick(const davivived::VaultItem& item,
                                            const vaultstore::ExtensionVaultUnlocker& unlocker) {
    if (!requestOpen_) return;
    if (!item.reprompt) {
        complete(item);
        return;
    }
    // The picker goes, and with it every other decrypted item; only the pick waits here for
    // the person's answer.
    present(new MasterPasswordPromptView({
        .unlocker = unlocker,
        .onConfirmed = guarded([this, item] { complete(item); }),
        .onCancel = guarded([this] { cancelRequest(ProviderErrorCode::userCanceled); }),
    }));
}

// Each branch either cancels with credentialIdentityNotFound, or records the use, closes the
// request and hands the credential to the context.
void CredentialProviderViewController::complete(const davivived::VaultItem& item) {
    if (!requestOpen_) return;
    const auto* login = item.login();

    if (std::holds_alternative<PasswordFill>(fillKind_)) {
        // Only a login has a password to give; anything else would complete with empty texts.
        if (login == nullptr) {
            cancelRequest(ProviderErrorCode::credentialIdentityNotFound);
            return;
        }
        recordUse(item.id);
        // A missing username or password gives an empty value instead of a cancellation.
        PasswordCredential credential{login->username.value_or(std::string()),
                                      login->password.value_or(davivived::SecureString())};
        requestOpen_ = false;
        context_.completeRequest(std::move(credential));
        return;
    }

    if (std::holds_alternative<OneTimeCodeFill>(fillKind_)) {
        // The code is computed for the time read here.
        const auto now = environment_.now();
        std::optional<davivived::Totp::Config> config;
        // No login, no seed, or a seed that Totp::config rejects all end in the same cancellation.
        if (login != nullptr && login->totpSeed) config = davivived::Totp::config(*login->totpSeed);
        if (!config) {
            cancelRequest(ProviderErrorCode::credentialIdentityNotFound);
            return;
        }
        std::string code = davivived::Totp::code(*config, now);
        // The plain std::string copy is wiped as soon as the SecureString has been made from it.
        OneTimeCodeCredential credential{davivived::SecureString(code.data(), code.size())};
        davivived::secureWipe(code.data(), code.size());
        recordUse(item.id);
        requestOpen_ = false;
        context_.completeOneTimeCodeRequest(std::move(credential));
        return;
    }

    // PasskeyFill is the only alternative left.
    const auto& fill = std::get<PasskeyFill>(fillKind_);
    if (login == nullptr || login->passkeys.empty()) {
        cancelRequest(ProviderErrorCode::credentialIdentityNotFound);
        return;
    }
    // The first passkey whose rpID matches the requested relying party exactly is used; the
    // login's other passkeys are ignored.
    const auto passkey = std::find_if(login->passkeys.begin(), login->passkeys.end(),
                                      [&](const davivived::Passkey& p) { return p.rpID() == fill.relyingParty; });
    if (passkey == login->passkeys.end()) {
        cancelRequest(ProviderErrorCode::credentialIdentityNotFound);
        return;
    }
    std::optional<davivived::Passkey::Assertion> assertion;
    // Any exception thrown while making the assertion cancels the request as
    // credentialIdentityNotFound.
    try {
        assertion.emplace(passkey->assertion(fill.clientDataHash, fill.userVerified));
    } catch (const std::exception&) {
        cancelRequest(ProviderErrorCode::credentialIdentityNotFound);
        return;
    }
    recordUse(item.id);
    // A missing user handle gives empty bytes, and the hash sent back is the request's own.
    PasskeyAssertionCredential credential{passkey->userHandle().value_or(davivived::Bytes{}),
                                          fill.relyingParty,
                                          std::move(assertion->signature),
                                          fill.clientDataHash,
                                          std::move(assertion->authenticatorData),
                                          passkey->credentialID()};
    requestOpen_ = false;
    context_.completeAssertionRequest(std::move(credential));
}

}  // namespace autofill
