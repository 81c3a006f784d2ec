#pragma once
// Small vault items for the fill rule tests: logins with websites, seeds and passkeys, and
// items of the other kinds, built in one line each.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/model/VaultItem.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace filltest {

using davivived::Bytes;
using davivived::Passkey;
using davivived::VaultItem;

/// A usable Base32 seed, and one that gives no configuration.
inline const std::string kSeed = "JBSWY3DPEHPK3PXP";
inline const std::string kBadSeed = "not a seed!";

struct LoginSpec {
    std::optional<std::string> username{};
    std::vector<std::string> uris{};
    std::optional<std::string> totpSeed{};
    std::vector<Passkey> passkeys{};
};

inline VaultItem login(std::string id, std::string name, LoginSpec spec) {
    VaultItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    VaultItem::Login content;
    content.username = std::move(spec.username);
    content.uris = std::move(spec.uris);
    if (spec.totpSeed) content.totpSeed = davivived::SecureString(*spec.totpSeed);
    content.passkeys = std::move(spec.passkeys);
    item.content = std::move(content);
    return item;
}

inline VaultItem note(std::string id, std::string name) {
    VaultItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.content = VaultItem::SecureNote{};
    return item;
}

inline VaultItem card(std::string id, std::string name) {
    VaultItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.content = VaultItem::Card{};
    return item;
}

inline Passkey passkey(Bytes credentialID, std::string rpID, std::optional<Bytes> userHandle = Bytes{1, 2, 3},
                       std::optional<std::string> userName = std::nullopt,
                       std::optional<std::string> userDisplayName = std::nullopt) {
    return Passkey(Passkey::Fields{.credentialID = std::move(credentialID),
                                   .rpID = std::move(rpID),
                                   .userHandle = std::move(userHandle),
                                   .userName = std::move(userName),
                                   .userDisplayName = std::move(userDisplayName)});
}

inline std::vector<std::string> ids(const std::vector<VaultItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id);
    return result;
}

}  // namespace filltest
