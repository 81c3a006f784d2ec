#pragma once
// The kinds of vault item, with their text raw values and server type numbers. The raw
// value of each kind is also the cipher member that holds its data ("login", "sshKey", ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace davivived {

class ItemKind {
public:
    /// In declaration order; the server numbers them 1 to 8 in the same order.
    enum Value : std::uint8_t { login, secureNote, card, identity, sshKey, bankAccount, driversLicense, passport };

    constexpr ItemKind(Value value) noexcept : value_(value) {}  // NOLINT: a kind is its case
    /// Kinds compare (and switch) as their case: equal exactly when they are the same case.
    constexpr operator Value() const noexcept { return value_; }  // NOLINT: switch and compare as the case

    /// Every kind in declaration order.
    static constexpr std::array<ItemKind, 8> allCases() noexcept {
        return {login, secureNote, card, identity, sshKey, bankAccount, driversLicense, passport};
    }

    /// The kinds every server has always known (1 to 4); the later ones some servers refuse
    /// to take in a write.
    constexpr bool isOriginal() const noexcept { return value_ <= identity; }

    /// "login", "secureNote", "card", "identity", "sshKey", "bankAccount", "driversLicense"
    /// or "passport".
    constexpr std::string_view rawValue() const noexcept {
        switch (value_) {
            case login:
                return "login";
            case secureNote:
                return "secureNote";
            case card:
                return "card";
            case identity:
                return "identity";
            case sshKey:
                return "sshKey";
            case bankAccount:
                return "bankAccount";
            case driversLicense:
                return "driversLicense";
            case passport:
                return "passport";
        }
        return {};
    }

    /// Exactly one of the raw values (case-sensitive, no trimming), else nothing.
    static constexpr std::optional<ItemKind> fromRawValue(std::string_view rawValue) noexcept {
        for (const ItemKind kind : allCases()) {
            if (kind.rawValue() == rawValue) return kind;
        }
        return std::nullopt;
    }

private:
    Value value_;
};

/// The kind of a server cipher type number: 1 login, 2 secureNote, 3 card, 4 identity,
/// 5 sshKey, 6 bankAccount, 7 driversLicense, 8 passport; every other number gives nothing.
constexpr std::optional<ItemKind> serverCipherKind(std::int64_t type) noexcept {
    switch (type) {
        case 1:
            return ItemKind::login;
        case 2:
            return ItemKind::secureNote;
        case 3:
            return ItemKind::card;
        case 4:
            return ItemKind::identity;
        case 5:
            return ItemKind::sshKey;
        case 6:
            return ItemKind::bankAccount;
        case 7:
            return ItemKind::driversLicense;
        case 8:
            return ItemKind::passport;
        default:
            return std::nullopt;
    }
}

/// The server's type number of a kind: its place in declaration order, from 1.
constexpr std::int64_t serverCipherType(ItemKind kind) noexcept {
    return static_cast<std::int64_t>(static_cast<ItemKind::Value>(kind)) + 1;
}

}  // namespace davivived

template <>
struct std::hash<davivived::ItemKind> {
    std::size_t operator()(davivived::ItemKind kind) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<davivived::ItemKind::Value>(kind)));
    }
};
