/*
 * Tests vault items against a scope (everything, unshared items, one organization id, or
 * membership of one collection id), and narrows a list of item positions to those that pass,
 * keeping their order.
 */
#include "vaultstore/items/VaultScope.hpp"

#include <algorithm>

namespace vaultstore {

bool VaultScope::includes(const davivived::VaultItem& item) const {
    switch (kind) {
        case Kind::everything:
            return true;
        case Kind::personal:
            return !item.isShared();
        case Kind::organization:
            return item.organizationId == id;
        case Kind::collection:
            return std::find(item.collectionIds.begin(), item.collectionIds.end(), id) != item.collectionIds.end();
    }
    // Reached only when kind holds no listed enumerator.
    return false;
}

std::vector<std::size_t> VaultScope::narrow(const std::vector<davivived::VaultItem>& items,
                                            std::vector<std::size_t> positions) const {
    if (kind == Kind::everything) return positions;
    // Each position must index into items.
    std::erase_if(positions, [&](std::size_t position) { return !includes(items[position]); });
    return positions;
}

}  // namespace vaultstore
