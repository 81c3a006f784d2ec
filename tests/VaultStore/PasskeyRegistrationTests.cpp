#include "FillTestItems.hpp"
#include "vaultstore/fill/PasskeyRegistration.hpp"

#include <gtest/gtest.h>

using namespace filltest;
using vaultstore::PasskeyRegistration;

TEST(PasskeyRegistration, DestinationsTable) {
    const std::vector<VaultItem> items = {
        login("sub", "Sub", {"u", {"https://login.example.com/"}}),
        login("same", "Same", {"u", {"EXAMPLE.com", "www.example.com", "example.com/x"}}),  // listed once
        login("parent", "Parent", {std::nullopt, {"example.com"}}),
        login("www", "Www", {"u", {"https://www.shop.test"}}),
        login("none", "None", {"u", {}}),
        note("note", "example.com"),
        login("suffix", "Suffix", {"u", {"myexample.com"}}),
        login("idn", "Idn", {"u", {"https://b\u00fccher.de/konto"}}),
        login("fqdn", "Fqdn", {"u", {"https://fqdn.test./"}}),
    };
    struct Case {
        const char* relyingParty;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"example.com", {"sub", "same", "parent"}},
        {"EXAMPLE.COM", {"sub", "same", "parent"}},  // the relying party is lower-cased
        {"login.example.com", {"sub"}},              // a parent-domain website does not qualify
        {"www.shop.test", {}},                       // "www." is removed from websites only
        {"shop.test", {"www"}},
        {" example.com", {}},  // nothing else is done to the relying party
        {"", {}},
        // A website and a relying party outside ASCII meet in their ASCII form.
        {"xn--bcher-kva.de", {"idn"}},
        {"B\u00dcCHER.DE", {"idn"}},
        {"ex\u0430mple.com", {}},  // a look-alike is another host
        {"fqdn.test", {"fqdn"}},
        {"fqdn.test.", {"fqdn"}},
        {"test.", {}},  // a single label with its root dot is no host
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relyingParty);
        EXPECT_EQ(ids(PasskeyRegistration::destinations(c.relyingParty, items)), c.ids);
    }
}

TEST(PasskeyRegistration, AnOrganisationsLoginThePersonMayOnlyReadIsNoDestination) {
    auto readOnly = login("read", "Read", {"u", {"example.com"}});
    readOnly.organizationId = "o-acme";
    readOnly.canEdit = false;
    auto editable = login("edit", "Edit", {"u", {"example.com"}});
    editable.organizationId = "o-acme";
    const std::vector<VaultItem> items = {readOnly, editable, login("own", "Own", {"u", {"example.com"}})};
    EXPECT_EQ(ids(PasskeyRegistration::destinations("example.com", items)), (std::vector<std::string>{"edit", "own"}));
}

TEST(PasskeyRegistration, AnArchivedLoginIsNoDestination) {
    auto archived = login("archived", "Archived", {"u", {"example.com"}});
    archived.archivedDate = davivived::Instant{};
    const std::vector<VaultItem> items = {archived, login("own", "Own", {"u", {"example.com"}})};
    EXPECT_EQ(ids(PasskeyRegistration::destinations("example.com", items)), (std::vector<std::string>{"own"}));
}

TEST(PasskeyRegistration, ExclusionByStoredCredentialIDs) {
    const std::vector<VaultItem> items = {
        login("a", "A", {"u", {}, std::nullopt, {passkey({1, 2, 3}, "one.example"), passkey({4}, "two.example")}}),
        note("n", "note"),
        login("b", "B", {std::nullopt, {}, std::nullopt, {passkey({5, 6}, "other.example")}}),
    };
    struct Case {
        std::vector<Bytes> excluded;
        bool isExcluded;
    };
    const Case cases[] = {
        {{}, false},       // an empty list gives false, passkeys or not
        {{{5, 6}}, true},  // any relying party
        {{{9}, {4}}, true},
        {{{1, 2}}, false},  // a prefix is a different ID
        {{{1, 2, 3, 0}}, false},
        {{{}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasskeyRegistration::isExcluded(c.excluded, items), c.isExcluded);
    }
    EXPECT_FALSE(PasskeyRegistration::isExcluded({{5, 6}}, {}));
}

TEST(PasskeyRegistration, SuggestedNameIsTheRelyingPartyUnchanged) {
    EXPECT_EQ(PasskeyRegistration::suggestedName("Login.Example.COM"), "Login.Example.COM");
    EXPECT_EQ(PasskeyRegistration::suggestedName(" www.x "), " www.x ");
}
