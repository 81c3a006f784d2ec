#pragma once
// The members of each kind whose values are concealed: shown as dots until revealed,
// copied as concealed copies, never shown in large type. Every rule that hides or guards a
// secret of an item (the display, an organisation that hides passwords, the request for the
// master password) asks here, so that a kind's secrets are named once.

#include "davivived/model/ItemKind.hpp"

#include <array>
#include <span>
#include <string_view>

namespace davivived {

/// The wire names of the concealed members of a kind, in the order of its wire record
/// ("password" and "totp" of a login, ..., "privateKey" of an SSH key). Hidden custom fields
/// are concealed whatever the kind.
namespace concealed {
inline constexpr std::array<std::string_view, 2> login{"password", "totp"};
inline constexpr std::array<std::string_view, 2> card{"number", "code"};
inline constexpr std::array<std::string_view, 3> identity{"ssn", "passportNumber", "licenseNumber"};
inline constexpr std::array<std::string_view, 1> sshKey{"privateKey"};
inline constexpr std::array<std::string_view, 3> bankAccount{"accountNumber", "pin", "iban"};
inline constexpr std::array<std::string_view, 1> driversLicense{"licenseNumber"};
inline constexpr std::array<std::string_view, 1> passport{"passportNumber"};
}  // namespace concealed

constexpr std::span<const std::string_view> concealedMembers(ItemKind kind) noexcept {
    switch (kind) {
        case ItemKind::login:
            return concealed::login;
        case ItemKind::secureNote:
            return {};
        case ItemKind::card:
            return concealed::card;
        case ItemKind::identity:
            return concealed::identity;
        case ItemKind::sshKey:
            return concealed::sshKey;
        case ItemKind::bankAccount:
            return concealed::bankAccount;
        case ItemKind::driversLicense:
            return concealed::driversLicense;
        case ItemKind::passport:
            return concealed::passport;
    }
    return {};
}

/// Whether the member of that wire name is concealed in items of the kind.
constexpr bool isConcealedMember(ItemKind kind, std::string_view wireName) noexcept {
    for (const std::string_view name : concealedMembers(kind)) {
        if (name == wireName) return true;
    }
    return false;
}

}  // namespace davivived
