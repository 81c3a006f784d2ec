// Where a new item goes: the rules every place that creates one shares.

#include "vaultstore/items/NewItemDestination.hpp"

#include <gtest/gtest.h>

using davivived::Collection;
using davivived::Organization;
using davivived::OrganizationPolicy;
using davivived::VaultSharing;
using vaultstore::NewItemDestination;
using vaultstore::SharedTarget;

namespace {

// Acme: one writable collection and one read-only; Family: only read-only; Zed: none.
VaultSharing sharing(bool owned) {
    VaultSharing shared;
    shared.organizations = {{"o-acme", "Acme"}, {"o-family", "Family"}, {"o-zed", "Zed"}};
    shared.collections = {
        Collection{.id = "c-eng", .organizationId = "o-acme", .name = "Engineering"},
        Collection{.id = "c-ops", .organizationId = "o-acme", .name = "Ops", .readOnly = true},
        Collection{.id = "c-kids", .organizationId = "o-family", .name = "Kids", .readOnly = true},
    };
    if (owned) shared.policies = {OrganizationPolicy{"o-family", OrganizationPolicy::personalOwnership}};
    return shared;
}

TEST(NewItemDestination, OnlyOrganisationsWithAWritableCollectionTakeNewItems) {
    const NewItemDestination destination(sharing(false));
    ASSERT_EQ(destination.targets().size(), 1U);
    EXPECT_EQ(destination.targets()[0].name, "Acme");
    EXPECT_EQ(destination.targets()[0].collections,
              (std::vector<std::pair<std::string, std::string>>{{"c-eng", "Engineering"}}));
    EXPECT_TRUE(destination.offersChoice());
    EXPECT_FALSE(destination.organizationId().has_value());
    EXPECT_TRUE(destination.allowsSave());
    EXPECT_FALSE(destination.sharedTarget().has_value());
    EXPECT_FALSE(NewItemDestination(VaultSharing{}).offersChoice());
}

TEST(NewItemDestination, AnOrganisationNeedsOneOfItsOwnCollectionsTicked) {
    NewItemDestination destination(sharing(false));
    EXPECT_FALSE(destination.setOrganization(std::string("o-family")));  // nothing it may write to
    EXPECT_FALSE(destination.organizationId().has_value());
    ASSERT_TRUE(destination.setOrganization(std::string("o-acme")));
    EXPECT_TRUE(destination.lacksCollection());
    EXPECT_FALSE(destination.allowsSave());
    destination.setCollection("c-ops", true);   // read-only
    destination.setCollection("c-kids", true);  // another organisation's
    EXPECT_FALSE(destination.allowsSave());
    destination.setCollection("c-eng", true);
    EXPECT_TRUE(destination.allowsSave());
    EXPECT_EQ(destination.sharedTarget(), (SharedTarget{"o-acme", {"c-eng"}}));
    // Choosing the vault again unticks.
    ASSERT_TRUE(destination.setOrganization(std::nullopt));
    ASSERT_TRUE(destination.setOrganization(std::string("o-acme")));
    EXPECT_TRUE(destination.collectionIds().empty());
}

TEST(NewItemDestination, WhereAnOrganisationOwnsNewItemsThePersonalVaultIsNoChoice) {
    NewItemDestination destination(sharing(true));
    EXPECT_TRUE(destination.organizationOwnsNewItems());
    EXPECT_EQ(destination.organizationId(), std::optional<std::string>("o-acme"));  // the first that can take it
    EXPECT_FALSE(destination.setOrganization(std::nullopt));
    EXPECT_FALSE(destination.allowsSave());

    // No organisation can take the item: nothing can be saved, and the choice still says why.
    const NewItemDestination nowhere({}, true);
    EXPECT_TRUE(nowhere.offersChoice());
    EXPECT_FALSE(nowhere.allowsSave());
}

}  // namespace
