#include "FillTestItems.hpp"
#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace filltest;
using vaultstore::CredentialDescriptor;
using vaultstore::CredentialIdentityBuilder;
using vaultstore::PasskeyDescriptor;
using vaultstore::PasskeyIdentityBuilder;

namespace {

// A small vault that touches every rule of the builders.
std::vector<VaultItem> fixtureVault() {
    return {
        login("Item-A", "Mail", {"jane", {"https://WWW.Example.com/login", "example.com", "mail.example.com"}, kSeed}),
        note("Note-1", "A note"),
        login("Item-B", "Mail again", {"jane", {"example.com"}}),
        login("Item-C", "No user", {std::nullopt, {"nouser.com"}, kSeed, {passkey({9}, "nouser.com")}}),
        login("Item-D", "Empty user", {"", {"empty.com"}, std::nullopt, {passkey({8}, "empty.com", Bytes{4})}}),
        login("Item-E", "Spaces", {"  ", {"spaces.com"}, kBadSeed}),
        login("Item-F", "Odd sites",
              {"bob", {"", "  ", "intranet", "LOCALHOST:8080", "http://[::1]/", "www.", "x.org"}}),
        card("Card-1", "Visa"),
        // The same id again: its record identifier was already emitted by the first Item-B.
        login("Item-B", "Duplicate id", {"jane", {"https://example.com"}}),
    };
}

}  // namespace

TEST(CredentialIdentityBuilder, OneDescriptorPerLoginAndHostInVaultOrder) {
    const std::vector<CredentialDescriptor> expected = {
        {"example.com", "jane", "Item-A|example.com", true},
        {"mail.example.com", "jane", "Item-A|mail.example.com", true},
        {"example.com", "jane", "Item-B|example.com", false},
        {"spaces.com", "  ", "Item-E|spaces.com", false},
        {"localhost", "bob", "Item-F|localhost", false},
        {"x.org", "bob", "Item-F|x.org", false},
    };
    EXPECT_EQ(CredentialIdentityBuilder::descriptors(fixtureVault()), expected);
}

TEST(CredentialIdentityBuilder, RecordIdentifiersAreUniqueAcrossTheWholeCall) {
    // Canonically equivalent spellings of one identifier are one identifier.
    const std::vector<VaultItem> items = {
        login("caf\u00e9", "One", {"u", {"a.com"}}),
        login("cafe\u0301", "Two", {"u", {"a.com", "b.com"}}),
    };
    const auto descriptors = CredentialIdentityBuilder::descriptors(items);
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0].recordIdentifier, "caf\u00e9|a.com");
    EXPECT_EQ(descriptors[1].recordIdentifier, "cafe\u0301|b.com");
}

TEST(CredentialIdentityBuilder, ALargeVaultGivesWhatItsItemsGiveOneByOneInOrder) {
    // Enough websites that their hosts are found on several threads: the descriptors must
    // still come in vault order, each host with its own login, duplicates across items gone.
    std::vector<VaultItem> items;
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i);
        if (i % 7 == 3) {
            items.push_back(note("note-" + n, "Note"));
            continue;
        }
        std::vector<std::string> sites = {"https://site" + n + ".example/login", "no-dot", "app" + n + ".test"};
        if (i % 5 == 0) sites.push_back("https://site" + n + ".example/other");
        items.push_back(login(i % 11 == 0 ? "dup" : "id-" + n, "Login", {i % 13 == 0 ? "" : "user" + n, sites}));
    }
    std::vector<CredentialDescriptor> expected;
    std::set<std::string> seen;
    for (const auto& item : items) {
        for (auto& descriptor : CredentialIdentityBuilder::descriptors({item})) {
            if (seen.insert(descriptor.recordIdentifier).second) expected.push_back(std::move(descriptor));
        }
    }
    ASSERT_GT(expected.size(), 4096u);
    EXPECT_EQ(CredentialIdentityBuilder::descriptors(items), expected);
}

TEST(CredentialIdentityBuilder, EmptyAndHostlessInputGiveNothing) {
    EXPECT_TRUE(CredentialIdentityBuilder::descriptors({}).empty());
    EXPECT_TRUE(CredentialIdentityBuilder::descriptors({login("x", "x", {"u", {"no-dot", "mailto:"}})}).empty());
}

TEST(PasskeyIdentityBuilder, EveryPasskeyWithAUserHandleWithItsShownName) {
    const std::vector<VaultItem> items = {
        login("Item-1", "Item name",
              {std::nullopt,
               {},
               std::nullopt,
               {
                   passkey({1}, "Example.COM", Bytes{11}, " jane ", "Jane Doe"),  // user name, untrimmed
                   passkey({2}, "example.com", Bytes{12}, " \n", "Jane Doe"),     // blank name: display name
                   passkey({3}, "example.com", Bytes{13}, std::nullopt, "\t"),    // both blank: item name
                   passkey({4}, "example.com", std::nullopt, "no handle"),        // skipped
                   passkey({2}, "example.com", Bytes{12}, " \n", "Jane Doe"),     // no de-duplication
               }}),
        note("Note", "note"),
        login("Item-2", "", {"", {"example.com"}, std::nullopt, {passkey({5}, "rp.test", Bytes{15})}}),
    };
    const std::vector<PasskeyDescriptor> expected = {
        {"Example.COM", " jane ", {1}, {11}, "Item-1|Example.COM"},
        {"example.com", "Jane Doe", {2}, {12}, "Item-1|example.com"},
        {"example.com", "Item name", {3}, {13}, "Item-1|example.com"},
        {"example.com", "Jane Doe", {2}, {12}, "Item-1|example.com"},
        {"rp.test", "", {5}, {15}, "Item-2|rp.test"},
    };
    EXPECT_EQ(PasskeyIdentityBuilder::descriptors(items), expected);
}

TEST(PasskeyIdentityBuilder, LoginsWithoutUserNameStillGiveTheirPasskeys) {
    const auto descriptors = PasskeyIdentityBuilder::descriptors(fixtureVault());
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[0].recordIdentifier, "Item-C|nouser.com");
    EXPECT_EQ(descriptors[0].userName, "No user");
    EXPECT_EQ(descriptors[1].recordIdentifier, "Item-D|empty.com");
    EXPECT_EQ(descriptors[1].userHandle, Bytes{4});
}
