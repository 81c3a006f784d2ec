#pragma once
// The four kinds of vault item, with their text raw values and server type numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace davivived {

class ItemKind {
public:
    /// In declaration order; the server numbers them 1 to 4 in the same order.
    enum Value : std::uint8_t { login, secureNote, card, identity };

    constexpr ItemKind(Value value) noexcept : value_(value) {}  // NOLINT: a kind is its case
    /// Kinds compare (and switch) as their case: equal exactly when they are the same case.
    constexpr operator Value() const noexcept { return value_; }  // NOLINT: switch and compare as the case

    /// login, secureNote, card, identity.
    static constexpr std::array<ItemKind, 4> allCases() noexcept { return {login, secureNote, card, identity}; }

    /// "login", "secureNote", "card" or "identity".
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
        }
        return {};
    }

    /// Exactly one of the four raw values (case-sensitive, no trimming), else nothing.
    static constexpr std::optional<ItemKind> fromRawValue(std::string_view rawValue) noexcept {
        for (const ItemKind kind : allCases()) {
            if (kind.rawValue() == rawValue) return kind;
        }
        return std::nullopt;
    }

private:
    Value value_;
};

/// The kind of a server cipher type number: 1 login, 2 secureNote, 3 card, 4 identity;
/// every other number gives nothing.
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
        default:
            return std::nullopt;
    }
}

}  // namespace davivived

template <>
struct std::hash<davivived::ItemKind> {
    std::size_t operator()(davivived::ItemKind kind) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<davivived::ItemKind::Value>(kind)));
    }
};
