/*
 * Tests the fill look-ups of CredentialFill and the host matching of ServiceHostFilter against one
 * shared vault of logins, a note and a card built with the filltest helpers. Tables of cases feed
 * record identifiers, user names, hosts, queries and passkey relying parties into the static calls
 * and compare the item ids or names that come back, in vault order. The international-host test
 * also publishes identities through CredentialIdentityBuilder and checks that each published
 * service host offers its own item again. The last test archives every item and expects each
 * look-up and identity set to come out empty.
 */
#include "FillTestItems.hpp"
#include "davivived/auth/Totp.hpp"
#include "vaultstore/fill/CredentialFill.hpp"
#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"
#include "vaultstore/fill/ServiceHostFilter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace filltest;
using vaultstore::CredentialFill;
using vaultstore::ServiceHostFilter;

namespace {

// Tests index this vault by position (vault()[0] is g1, [1] n1, [2] g2, [3] m1) and expect ids in
// this order, so inserting or reordering items changes those indices and every expected id list.
const std::vector<VaultItem>& vault() {
    // A function-local static, built once on first call and shared by all tests. b1 has no user
    // name and one passkey with ID {1, 1}; p1 holds two passkeys for the same relying party; p2's
    // relying party differs only in letter case.
    static const std::vector<VaultItem> items = {
        login("g1", "GitHub", {"jane", {"https://github.com"}, kSeed}),
        note("n1", "GitHub recovery codes"),
        login("g2", "GitHub work", {"jane.work", {"github.com", "gist.github.com"}, kBadSeed}),
        login("m1", "Mail", {"Jos\u00e9", {"https://mail.example.com/inbox", "webmail.example.org"}}),
        login("b1", "Bank", {std::nullopt, {"www.bank.example"}, kSeed, {passkey({1, 1}, "bank.example")}}),
        login("c1", "Caf\u00e9 Central", {"barista", {"cafe.test"}}),
        login("p1", "Two passkeys",
              {"pk", {}, std::nullopt, {passkey({2}, "bank.example"), passkey({3}, "bank.example")}}),
        login("p2", "Case", {"pk2", {}, std::nullopt, {passkey({4}, "Bank.example")}}),
        card("k1", "GitHub card"),
    };
    return items;
}

}  // namespace

// The expected id is the first non-empty segment between bars: leading bars are skipped ("||id||"
// gives "id"), later segments are ignored ("a|b|c" gives "a"), and an empty, all-bar or absent
// identifier gives no id.
TEST(CredentialFill, ItemIDFromRecordIdentifier) {
    struct Case {
        std::optional<std::string_view> identifier;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"id|example.com", "id"},
        {"|id|x", "id"},
        {"id", "id"},
        {"||id||", "id"},
        {"", std::nullopt},
        {"|||", std::nullopt},
        {std::nullopt, std::nullopt},
        {"a|b|c", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.value_or("<none>"));
        EXPECT_EQ(CredentialFill::itemID(c.identifier), c.id);
    }
}

TEST(CredentialFill, ItemByRecordIdentifierAndUserName) {
    std::vector<VaultItem> items = vault();
    // An item whose id is empty, so the "" and "|" cases show that an empty identifier never
    // matches it.
    items.push_back(note("", "empty id"));
    // Two items share the id "dup": the user name chooses among them.
    items.push_back(login("dup", "First", {"alice", {}}));
    items.push_back(login("dup", "Second", {"bob", {}}));
    struct Case {
        std::optional<std::string_view> identifier;
        std::optional<std::string_view> username;
        std::optional<std::string> name;
    };
    // An exact user-name match chooses among items with equal ids; otherwise the first item with
    // that id in vault order wins, which is why "BOB", "" and no user name all give "First".
    const Case cases[] = {
        {"g1|github.com", "jane", "GitHub"},
        {"g1|github.com", "someone else", "GitHub"},  // a user-name mismatch still finds it by id
        {"n1|x", "jane", "GitHub recovery codes"},    // not a login, found by id
        {"dup|x", "bob", "Second"},
        {"dup|x", "BOB", "First"},  // user names compare exactly
        {"dup|x", "", "First"},
        {"dup|x", std::nullopt, "First"},
        {"missing|github.com", "jane", std::nullopt},
        {"", std::nullopt, std::nullopt},  // never the item with the empty id
        {"|", std::nullopt, std::nullopt},
        {std::nullopt, "jane", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identifier.value_or("<none>")) + " / " + std::string(c.username.value_or("<none>")));
        const auto found = CredentialFill::item(c.identifier, c.username, items);
        // Maps the found item to its name so that a miss compares as nullopt against the expected
        // nullopt.
        EXPECT_EQ(found ? std::optional<std::string>(found->name) : std::nullopt, c.name);
    }
}

TEST(CredentialFill, OneTimeCodesOnlyFromUsableSeeds) {
    // The expected code comes from Totp directly with the same seed and instant, so the test does
    // not depend on the digits of any code.
    const auto at = davivived::Instant(std::chrono::seconds(59));
    const auto expected = davivived::Totp::code(*davivived::Totp::config(kSeed), at);
    EXPECT_EQ(CredentialFill::oneTimeCode(vault()[0], at), expected);
    EXPECT_EQ(CredentialFill::oneTimeCode(vault()[2], at), std::nullopt);  // unusable seed
    EXPECT_EQ(CredentialFill::oneTimeCode(vault()[3], at), std::nullopt);  // no seed
    EXPECT_EQ(CredentialFill::oneTimeCode(vault()[1], at), std::nullopt);  // not a login
    // g1 and b1 are the two logins with the usable seed; g2's seed is unusable. They come back in
    // vault order.
    EXPECT_EQ(ids(CredentialFill::itemsWithOneTimeCodes(vault())), (std::vector<std::string>{"g1", "b1"}));
}

TEST(CredentialFill, PasskeysByCredentialIDAndRelyingParty) {
    // A passkey is found by exact equality of its credential ID; Bytes{3} is the second passkey of
    // p1.
    const auto byID = CredentialFill::passkey(Bytes{3}, vault());
    ASSERT_TRUE(byID.has_value());
    EXPECT_EQ(byID->item.id, "p1");
    EXPECT_EQ(byID->passkey.credentialID(), Bytes{3});
    EXPECT_FALSE(CredentialFill::passkey(Bytes{1}, vault()).has_value());  // a prefix is not the ID
    // One byte longer than b1's ID {1, 1} does not match either, and neither does an empty ID.
    EXPECT_FALSE(CredentialFill::passkey(Bytes{1, 1, 0}, vault()).has_value());
    EXPECT_FALSE(CredentialFill::passkey(Bytes{}, vault()).has_value());

    // One match per passkey in vault order: b1's single passkey, then p1's two. p2 is left out
    // because its relying party "Bank.example" differs in case.
    const auto matches = CredentialFill::passkeys("bank.example", vault());
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].item.id, "b1");
    EXPECT_EQ(matches[1].passkey.credentialID(), Bytes{2});
    EXPECT_EQ(matches[2].passkey.credentialID(), Bytes{3});
    EXPECT_EQ(CredentialFill::passkeys("BANK.EXAMPLE", vault()).size(), 0u);  // letter case counts
    // A relying party is compared whole: a subdomain of it does not match.
    EXPECT_EQ(CredentialFill::passkeys("www.bank.example", vault()).size(), 0u);
}

// In the table, hosts filter logins; a non-blank query, once trimmed, replaces the host filter and
// matches names and user names without regard to case but with accents kept; oneTimeCode narrows
// the result to usable seeds; passkeyFor gives one row per passkey of that exact relying party and
// ignores the hosts. For example, query "two" with "bank.example" matches only "Two passkeys" and
// yields p1 twice, and one-time-code mode with passkeys keeps only b1, since p1 has no seed.
TEST(CredentialFill, ListResultsTable) {
    struct Case {
        const char* label;
        std::vector<std::string> hosts;
        std::string query;
        bool oneTimeCode;
        std::optional<std::string_view> passkeyFor;
        std::vector<std::string> ids;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"every login without hosts or query", {}, "", false, std::nullopt, {"g1", "g2", "m1", "b1", "c1", "p1", "p2"}},
        {"blank query counts as empty",        {}, " \n", false, std::nullopt, {"g1", "g2", "m1", "b1", "c1", "p1", "p2"}},
        {"by host, subdomains either way",     {"github.com"}, "", false, std::nullopt, {"g1", "g2"}},
        {"given host lower-cased",             {"GIST.GitHub.com"}, "", false, std::nullopt, {"g1", "g2"}},
        {"several hosts",                      {"example.com", "bank.example"}, "", false, std::nullopt, {"m1", "b1"}},
        {"given host is not trimmed",          {" github.com"}, "", false, std::nullopt, {}},
        {"one-time codes by host",             {"github.com"}, "", true, std::nullopt, {"g1"}},
        {"query ignores the hosts",            {"example.com"}, "git", false, std::nullopt, {"g1", "g2"}},
        {"query is trimmed",                   {}, "  mail\n", false, std::nullopt, {"m1"}},
        {"query finds user names",             {}, "JANE.W", false, std::nullopt, {"g2"}},
        {"query is case- not accent-blind",    {}, "CAF\u00c9", false, std::nullopt, {"c1"}},
        {"no diacritic folding",               {}, "cafe", false, std::nullopt, {}},
        {"no diacritic folding in user names", {}, "jose", false, std::nullopt, {}},
        {"notes and cards never listed",       {}, "github", false, std::nullopt, {"g1", "g2"}},
        {"passkey mode, once per passkey",     {"unrelated.com"}, "", false, "bank.example", {"b1", "p1", "p1"}},
        {"passkey mode with query",            {}, "two", false, "bank.example", {"p1", "p1"}},
        {"passkey mode, case counts",          {}, "", false, "BANK.EXAMPLE", {}},
        {"passkey mode without match",         {}, "bank", false, "nothing.example", {}},
        {"passkey and one-time-code mode",     {}, "", true, "bank.example", {"b1"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // ids() turns the result into item ids, so both order and repeats are compared.
        EXPECT_EQ(ids(CredentialFill::listResults(vault(), c.hosts, c.query, c.oneTimeCode, c.passkeyFor)), c.ids);
    }
}

// Given hosts are lower-cased but not trimmed and match whole labels, in either direction of
// subdomain. "ample.com" does not match "example.com", and "com" matches every item whose website
// ends in ".com". Item 2 appears once even though three of its websites match. Item 4's one-label
// "intranet" matches nothing, even when given exactly, and its blank entries add nothing. With no
// hosts, every login is returned, including item 5 with no websites, but never the note.
TEST(ServiceHostFilter, HostsAgainstWebsitesTable) {
    const std::vector<VaultItem> items = {
        login("1", "a", {"u", {"https://www.example.com/login"}}),
        login("2", "b", {"u", {"login.example.com", "example.com", "www.example.com"}}),  // listed once
        login("3", "c", {"u", {"badexample.com"}}),
        login("4", "d", {"u", {"intranet", "", "  "}}),
        login("5", "e", {"u", {}}),
        note("6", "note"),
    };
    struct Case {
        std::vector<std::string> hosts;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{}, {"1", "2", "3", "4", "5"}},
        {{"example.com"}, {"1", "2"}},
        {{"www.example.com"}, {"1", "2"}},  // a subdomain of the bare website host
        {{"EXAMPLE.COM"}, {"1", "2"}},
        {{"example.com "}, {}},
        {{"login.example.com"}, {"1", "2"}},
        {{"deep.login.example.com"}, {"1", "2"}},
        {{"other.example.com"}, {"1", "2"}},
        {{"ample.com"}, {}},
        {{"intranet"}, {}},
        {{"com"}, {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hosts.empty() ? "<none>" : c.hosts.front());
        EXPECT_EQ(ids(ServiceHostFilter::filter(items, c.hosts)), c.ids);
    }
}

TEST(ServiceHostFilter, ThousandsOfWebsitesInOneLogin) {
    std::vector<std::string> uris;
    // Each website carries a path and a query with a percent escape; the target is the last of
    // 5001 entries, so a match has to be found past all the others.
    for (int i = 0; i < 5000; ++i) uris.push_back("https://site" + std::to_string(i) + ".example.org/?next=%2Fa");
    uris.push_back("https://login.target.example");
    const std::vector<VaultItem> items = {login("many", "Many", {"u", uris})};
    EXPECT_EQ(ids(ServiceHostFilter::filter(items, {"target.example"})), std::vector<std::string>{"many"});
    // The last generated site still matches, so no entry beyond a fixed count is dropped.
    EXPECT_EQ(ids(ServiceHostFilter::filter(items, {"site4999.example.org"})), std::vector<std::string>{"many"});
    EXPECT_TRUE(ServiceHostFilter::filter(items, {"other.example"}).empty());
}

// One name written in every way a user, another client or a browser writes it is one host,
// whether the login is published as an identity or looked up for a request; a look-alike
// host is a host of its own.
TEST(ServiceHostFilter, InternationalHostsMatchInEveryFormAndLookAlikesNever) {
    const std::vector<VaultItem> items = {
        login("typed", "Typed", {"u", {"https://b\u00fccher.de/login"}}),
        login("escaped", "Escaped", {"u", {"https://b%C3%BCcher.de"}}),
        login("ascii", "ASCII form", {"u", {"xn--bcher-kva.de"}}),
        login("sub", "Subdomain", {"u", {"SHOP.B\u00dcCHER.DE"}}),
        login("real", "Real", {"u", {"https://example.com"}}),
        login("lookalike", "Look-alike", {"u", {"https://ex\u0430mple.com"}}),  // Cyrillic "\u0430"
        login("fqdn", "Fully qualified", {"u", {"https://example.org./"}}),
        login("www", "Only www", {"u", {"www."}}),
    };
    struct Case {
        std::string host;
        std::vector<std::string> ids;
    };
    // clang-format off
    const Case cases[] = {
        {"xn--bcher-kva.de",        {"typed", "escaped", "ascii", "sub"}},
        {"b\u00fccher.de",           {"typed", "escaped", "ascii", "sub"}},
        {"B\u00dcCHER.DE",           {"typed", "escaped", "ascii", "sub"}},
        {"bu\u0308cher.de",          {"typed", "escaped", "ascii", "sub"}},
        {"shop.xn--bcher-kva.de",   {"typed", "escaped", "ascii", "sub"}},
        {"xn--bcher-kva.de.",       {"typed", "escaped", "ascii", "sub"}},
        {"example.com",             {"real"}},
        {"www.example.com",         {"real"}},
        {"xn--exmple-4nf.com",      {"lookalike"}},
        {"ex\u0430mple.com",         {"lookalike"}},
        {"example.org",             {"fqdn"}},
        {"example.org.",            {"fqdn"}},
        {"example.net.",            {}},  // "www." is no host, so it is related to nothing
        {"com.",                    {}},  // a single label with its root dot is no host
        {"ORG.",                    {}},
        {"a\u200db\u00fc.de",         {}},  // a host without an ASCII form matches nothing
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The host filter alone and listResults with an empty query must agree on every case.
        EXPECT_EQ(ids(ServiceHostFilter::filter(items, {c.host})), c.ids);
        EXPECT_EQ(ids(CredentialFill::listResults(items, {c.host}, "", false, std::nullopt)), c.ids);
    }

    // What is published for a login is the host a request for it carries.
    std::vector<std::string> published;
    // One descriptor per login with a usable host, so "www" is not published. The record
    // identifier pairs the item id with the host's ASCII lower-case form.
    for (const auto& descriptor : vaultstore::CredentialIdentityBuilder::descriptors(items)) {
        published.push_back(descriptor.recordIdentifier);
        const auto offered = ids(ServiceHostFilter::filter(items, {descriptor.serviceHost}));
        SCOPED_TRACE(descriptor.recordIdentifier);
        // The id parsed back out of each published record identifier must be among the items that
        // its own service host offers. The dereference relies on itemID giving a value for every
        // published identifier.
        EXPECT_NE(std::find(offered.begin(), offered.end(), *CredentialFill::itemID(descriptor.recordIdentifier)),
                  offered.end());
    }
    // Three spellings publish the same ASCII host, the subdomain keeps its label, and the root dot
    // of "example.org./" is dropped, all in vault order.
    EXPECT_EQ(published,
              (std::vector<std::string>{"typed|xn--bcher-kva.de", "escaped|xn--bcher-kva.de", "ascii|xn--bcher-kva.de",
                                        "sub|shop.xn--bcher-kva.de", "real|example.com", "lookalike|xn--exmple-4nf.com",
                                        "fqdn|example.org"}));
}

TEST(CredentialFill, AnArchivedItemIsNeitherListedFilledNorPublished) {
    // Every item of the vault archived: each list, look-up and identity set comes out empty,
    // while the same vault unarchived gives something in each (so each check can fail).
    std::vector<VaultItem> archived = vault();
    // Sets archivedDate on each copied item. The shared vault() stays unarchived for the other
    // branch.
    for (VaultItem& item : archived) item.archivedDate = davivived::Instant(std::chrono::seconds(1));
    const std::vector<std::string> hosts = {"github.com"};
    // Running the same checks over both vaults means each expectation is seen to hold true once
    // and false once.
    for (const bool isArchived : {false, true}) {
        SCOPED_TRACE(isArchived ? "archived" : "not archived");
        const std::vector<VaultItem>& items = isArchived ? archived : vault();
        const bool some = !isArchived;
        EXPECT_EQ(!CredentialFill::listResults(items, {}, "", false, std::nullopt).empty(), some);
        EXPECT_EQ(!CredentialFill::listResults(items, hosts, "", false, std::nullopt).empty(), some);
        EXPECT_EQ(!CredentialFill::listResults(items, {}, "", true, std::nullopt).empty(), some);
        EXPECT_EQ(!CredentialFill::listResults(items, {}, "", false, "bank.example").empty(), some);
        EXPECT_EQ(!CredentialFill::itemsWithOneTimeCodes(items).empty(), some);
        EXPECT_EQ(!CredentialFill::passkeys("bank.example", items).empty(), some);
        // Bytes{1, 1} is b1's passkey ID.
        EXPECT_EQ(CredentialFill::passkey(Bytes{1, 1}, items).has_value(), some);
        EXPECT_EQ(CredentialFill::item("g1|github.com", "jane", items).has_value(), some);
        // An identifier with no bar still finds the note n1 by id.
        EXPECT_EQ(CredentialFill::item("n1", std::nullopt, items).has_value(), some);
        EXPECT_EQ(!ServiceHostFilter::filter(items, hosts).empty(), some);
        EXPECT_EQ(!vaultstore::CredentialIdentityBuilder::descriptors(items).empty(), some);
        EXPECT_EQ(!vaultstore::PasskeyIdentityBuilder::descriptors(items).empty(), some);
    }
}
