// The part of the vault the sidebar's "Vaults" and "Collections" choose.

#include "vaultstore/items/VaultScope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using davivived::VaultItem;
using vaultstore::VaultScope;

namespace {

// Builds an item with only the id, the owning organization (nullopt marks a personal item) and the
// collection ids set; every other field keeps its default.
VaultItem item(std::string id, std::optional<std::string> organization, std::vector<std::string> collections) {
    VaultItem out;
    out.id = std::move(id);
    out.organizationId = std::move(organization);
    out.collectionIds = std::move(collections);
    return out;
}

TEST(VaultScope, NarrowsTheFiltersPositionsToAVaultOrACollection) {
    const std::vector<VaultItem> items = {
        item("mine", std::nullopt, {}),
        item("family-shared", "family", {"shared"}),
        item("family-both", "family", {"kids", "shared"}),
        item("acme", "acme", {"docs"}),
    };
    // The positions are reversed on purpose: expectations such as {2, 1} for
    // organization("family") show that narrow keeps this order instead of sorting by index.
    const std::vector<std::size_t> all = {3, 2, 1, 0};  // in the filter's order
    const struct {
        VaultScope scope;
        std::vector<std::size_t> expected;
    } cases[] = {
        {VaultScope::everything(), {3, 2, 1, 0}},     {VaultScope::personal(), {0}},
        {VaultScope::organization("family"), {2, 1}}, {VaultScope::organization("nobody"), {}},
        {VaultScope::collection("shared"), {2, 1}},   {VaultScope::collection("kids"), {2}},
        {VaultScope::collection("family"), {}},  // an organisation's id is no collection
    };
    // SCOPED_TRACE labels any failure with the scope's id, so the failing case can be told apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.id);
        EXPECT_EQ(c.scope.narrow(items, all), c.expected);
    }
}

}  // namespace
