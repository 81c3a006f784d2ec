#pragma once
// Which part of the vault the browser shows when the sidebar's "Vaults" or "Collections"
// section is chosen: everything, the person's own items ("Personal"), one organisation's
// items, or the items of one collection. Search, sort and the kind filters apply inside it.

#include "davivived/model/VaultItem.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vaultstore {

struct VaultScope {
    enum class Kind : std::uint8_t { everything, personal, organization, collection };

    Kind kind = Kind::everything;
    /// The organisation's or the collection's id; empty for the other kinds.
    std::string id{};

    static VaultScope everything() { return {}; }
    static VaultScope personal() { return {Kind::personal, {}}; }
    static VaultScope organization(std::string id) { return {Kind::organization, std::move(id)}; }
    static VaultScope collection(std::string id) { return {Kind::collection, std::move(id)}; }

    /// Whether the item belongs to the scope.
    bool includes(const davivived::VaultItem& item) const;
    /// `positions` (into `items`, as VaultFilter gives them) narrowed to the scope, in order.
    std::vector<std::size_t> narrow(const std::vector<davivived::VaultItem>& items,
                                    std::vector<std::size_t> positions) const;

    friend bool operator==(const VaultScope&, const VaultScope&) = default;
};

}  // namespace vaultstore
