/*
 * Keeps one user key in the freedesktop Secret Service, addressed by the item attributes that
 * attributesOf builds from the store's service, account and optional access group, so store,
 * retrieve, remove and hasKey all reach the same item. Each operation opens its own
 * SecretServiceConnection for the length of the call. Retrieval first checks, without any prompt,
 * that the item exists. When biometry is required it then passes an authentication gate through
 * the Authenticator, and only then reads the bytes, letting the service prompt for an unlock when
 * interaction is allowed. Authentication refusals become KeyStoreError statuses.
 */
#include "vaultstore/storage/SecretServiceKeyStore.hpp"

#include "storage/SecretServiceConnection.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"

#include <utility>

namespace vaultstore {

namespace {

detail::SecretAttributes attributesOf(const SecretServiceKeyStore& store) {
    detail::SecretAttributes attributes;
    attributes.schemaName = store.service();
    attributes.values.emplace("service", store.service());
    attributes.values.emplace("account", store.account());
    // An absent group is left out of the item and of every query, never sent empty.
    if (store.accessGroup()) attributes.values.emplace("accessGroup", *store.accessGroup());
    return attributes;
}

// Cancel and non-interactive refusals keep their own statuses. Failed, unavailable and
// system-error refusals all become authFailed, and the return after the switch covers a reason
// value outside the listed ones.
std::int32_t statusFor(const platform::AuthRefusal& refusal) {
    using R = platform::AuthRefusal::Reason;
    switch (refusal.reason) {
        case R::userCancel:
            return KeyStoreError::userCanceled;
        case R::notInteractive:
            return KeyStoreError::interactionNotAllowed;
        case R::authenticationFailed:
        case R::notAvailable:
        case R::systemError:
            return KeyStoreError::authFailed;
    }
    return KeyStoreError::authFailed;
}

}  // namespace

SecretServiceKeyStore::SecretServiceKeyStore(std::string service, std::optional<std::string> accessGroup,
                                             bool requireBiometry, std::string account, bool useDataProtectionKeychain,
                                             std::shared_ptr<platform::Authenticator> authenticator)
    : service_(std::move(service)),
      accessGroup_(std::move(accessGroup)),
      requireBiometry_(requireBiometry),
      account_(std::move(account)),
      useDataProtectionKeychain_(useDataProtectionKeychain),
      authenticator_(std::move(authenticator)) {}

void SecretServiceKeyStore::store(davivived::ByteView userKey) {
    detail::SecretServiceConnection connection;
    connection.store(attributesOf(*this), service_ + " (" + account_ + ")", userKey);
}

std::optional<davivived::SecureBytes> SecretServiceKeyStore::retrieve() {
    return retrieve(nullptr);
}

std::optional<davivived::SecureBytes> SecretServiceKeyStore::retrieve(platform::AuthContext* context) {
    const auto attributes = attributesOf(*this);
    // A null context counts as interactive; with a context, its own setting decides whether the
    // second search may ask the user to unlock the collection.
    const bool interactive = context == nullptr || context->interactionAllowed();
    detail::SecretServiceConnection connection;
    // Presence first, without a prompt of any kind: an absent item is not worth asking for.
    if (!connection.search(attributes, false, false).found) return std::nullopt;
    // The gate runs only after presence is known and before any bytes are read, so a missing item
    // never causes an authentication prompt.
    if (requireBiometry_) passGate(context);
    auto lookup = connection.search(attributes, interactive, true);
    if (!lookup.found) return std::nullopt;
    // Still locked after the unlocking search means no prompt was allowed or the user did not
    // unlock, and either is reported as interactionNotAllowed.
    if (lookup.locked) throw KeyStoreError::unexpectedStatus(KeyStoreError::interactionNotAllowed);
    return std::move(lookup.secret);
}

void SecretServiceKeyStore::passGate(platform::AuthContext* context) const {
    // A context the caller has already evaluated skips the gate, so one authentication can serve
    // several reads.
    if (context != nullptr && context->isEvaluated()) return;
    if (!authenticator_) throw KeyStoreError::unexpectedStatus(KeyStoreError::authFailed);
    platform::AuthContext own;
    // Without a caller context, a local one is evaluated and dropped when the gate returns.
    platform::AuthContext& evaluated = context != nullptr ? *context : own;
    // The policy the device offers: biometrics where there are any, else the device owner.
    const auto policy = authenticator_->canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics)
                            ? platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics
                            : platform::AuthPolicy::deviceOwnerAuthentication;
    // An empty optional means the evaluation passed; any refusal becomes a thrown KeyStoreError.
    if (auto refusal = authenticator_->evaluate(evaluated, policy, promptReason)) {
        throw KeyStoreError::unexpectedStatus(statusFor(*refusal));
    }
}

void SecretServiceKeyStore::remove() {
    detail::SecretServiceConnection connection;
    connection.clear(attributesOf(*this));
}

bool SecretServiceKeyStore::hasKey() const {
    try {
        // Bounded by hasKeyTimeLimit, with no prompt and no secret read; any failure, a timeout
        // included, reads as false, so an unreachable keyring looks the same as a missing key.
        detail::SecretServiceConnection connection(hasKeyTimeLimit);
        return connection.search(attributesOf(*this), false, false).found;
    } catch (...) {
        return false;
    }
}

}  // namespace vaultstore
