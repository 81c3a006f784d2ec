#include "vaultstore/storage/TwoFactorTokenStore.hpp"

#include "storage/SecretServiceConnection.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include "davivived/net/TwoFactorChallenge.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/text/Utf8.hpp"

#include <chrono>
#include <exception>
#include <utility>

namespace vaultstore {
namespace {

// A keyring that has not answered by then is taken for one without a token: the grant
// goes on and the server asks for a code.
constexpr std::chrono::seconds kReadTimeLimit{5};

detail::SecretAttributes attributesFor(const std::string& service, std::string_view serverURL, std::string_view email) {
    detail::SecretAttributes attributes;
    attributes.schemaName = service;
    attributes.values.emplace("service", service);
    attributes.values.emplace("account", std::string(TwoFactorTokenStore::account));
    attributes.values.emplace("server", std::string(serverURL));
    attributes.values.emplace("email", davivived::VaultApiClient::normalisedEmail(email));
    return attributes;
}

}  // namespace

TwoFactorTokenStore::TwoFactorTokenStore() : TwoFactorTokenStore(std::string(SharedContainer::keychainService)) {}

TwoFactorTokenStore::TwoFactorTokenStore(std::string service) : service_(std::move(service)) {}

std::optional<davivived::SecureString> TwoFactorTokenStore::retrieve(std::string_view serverURL,
                                                                     std::string_view email) const {
    detail::SecretServiceConnection connection(kReadTimeLimit);
    // No prompt of any kind: a locked keyring holds no token for this purpose.
    auto lookup = connection.search(attributesFor(service_, serverURL, email), false, true);
    if (!lookup.found || !lookup.secret) return std::nullopt;
    const auto text = davivived::asText(*lookup.secret);
    if (text.empty() || !davivived::utf8::isValid(text)) return std::nullopt;
    return davivived::SecureString(text.data(), text.size());
}

void TwoFactorTokenStore::store(std::string_view serverURL, std::string_view email, std::string_view token) const {
    detail::SecretServiceConnection connection;
    connection.store(attributesFor(service_, serverURL, email), service_ + " (" + std::string(account) + ")",
                     davivived::asBytes(token));
}

void TwoFactorTokenStore::remove(std::string_view serverURL, std::string_view email) const {
    detail::SecretServiceConnection connection;
    connection.clear(attributesFor(service_, serverURL, email));
}

davivived::GrantMembers TwoFactorTokenStore::grantMembers(std::string_view serverURL, std::string_view email) const {
    try {
        if (const auto token = retrieve(serverURL, email)) return davivived::rememberedDeviceMembers(*token);
    } catch (const std::exception&) {
        // Deliberately none: without the token the server asks for the second step.
    }
    return {};
}

}  // namespace vaultstore
