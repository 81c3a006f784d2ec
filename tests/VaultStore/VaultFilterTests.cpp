// The vault filter: which items a sidebar selection and a search keep, and the four
// orders with their tie rules.

#include "vaultstore/items/VaultFilter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace davivived;
using vaultstore::StoredTypeFilter;
using vaultstore::UsageDates;
using vaultstore::VaultFilter;
using vaultstore::VaultFilterIndex;

namespace {

using Sort = VaultFilter::Sort;

Instant at(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}

VaultItem item(std::string id, std::string name, VaultItem::Content content = VaultItem::SecureNote{}) {
    return VaultItem{.id = std::move(id), .name = std::move(name), .content = std::move(content)};
}

VaultFilter filter(std::string query, Sort sort = Sort::nameAscending, std::set<ItemKind> types = {},
                   bool favoritesOnly = false) {
    return VaultFilter{
        .query = std::move(query), .types = std::move(types), .favoritesOnly = favoritesOnly, .sort = sort};
}

std::vector<std::string> ids(const std::vector<VaultItem>& items) {
    std::vector<std::string> out;
    for (const VaultItem& i : items) out.push_back(i.id);
    return out;
}

std::vector<std::string> applied(const VaultFilter& f, const std::vector<VaultItem>& items,
                                 const UsageDates& usage = {}) {
    const std::vector<VaultItem> result = f.apply(items, usage);
    // The positions are the same answer without copies.
    std::vector<std::string> byPosition;
    for (const std::size_t position : f.positions(items, usage)) byPosition.push_back(items[position].id);
    EXPECT_EQ(ids(result), byPosition);
    return ids(result);
}

TEST(VaultFilterSort, RawValuesLabelsAndMenuOrder) {
    struct Case {
        Sort sort;
        std::string_view raw;
        std::string_view label;
    };
    // clang-format off
    const Case cases[] = {
        {Sort::nameAscending,   "nameAscending",   "Name (A\xE2\x80\x93Z)"},
        {Sort::nameDescending,  "nameDescending",  "Name (Z\xE2\x80\x93""A)"},
        {Sort::recentlyUpdated, "recentlyUpdated", "Recently updated"},
        {Sort::recentlyUsed,    "recentlyUsed",    "Recently used"},
    };
    // clang-format on
    const auto all = Sort::allCases();
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(all[i], cases[i].sort);
        EXPECT_EQ(cases[i].sort.rawValue(), cases[i].raw);
        EXPECT_EQ(cases[i].sort.label(), cases[i].label);
        EXPECT_EQ(Sort::fromRawValue(cases[i].raw), std::optional<Sort>(cases[i].sort));
    }
}

TEST(VaultFilterSort, FromRawValueRefusesAnyOtherSpelling) {
    for (const std::string_view raw : {"NameAscending", "nameascending", " nameAscending", "nameAscending ",
                                       "nameAscending\n", "", "name", "Name (A\xE2\x80\x93Z)"}) {
        EXPECT_EQ(Sort::fromRawValue(raw), std::nullopt) << raw;
    }
}

TEST(VaultFilterTests, EqualityComparesAllFourFieldsAndTypesAsSets) {
    const VaultFilter a = filter("q", Sort::recentlyUsed, {ItemKind::card, ItemKind::login}, true);
    EXPECT_EQ(a, filter("q", Sort::recentlyUsed, {ItemKind::login, ItemKind::card}, true));
    EXPECT_NE(a, filter("q ", Sort::recentlyUsed, {ItemKind::login, ItemKind::card}, true));
    EXPECT_NE(a, filter("q", Sort::recentlyUpdated, {ItemKind::login, ItemKind::card}, true));
    EXPECT_NE(a, filter("q", Sort::recentlyUsed, {ItemKind::login}, true));
    EXPECT_NE(a, filter("q", Sort::recentlyUsed, {ItemKind::login, ItemKind::card}, false));
}

class VaultFilterSearch : public ::testing::Test {
protected:
    std::vector<VaultItem> vault() const {
        VaultItem mail = item("mail", "Mail",
                              VaultItem::Login{.username = "ann@example.org",
                                               .password = "hunter2",
                                               .uris = {"", "https://webmail.example.net/login"}});
        mail.folderName = "Work";
        mail.favorite = true;
        VaultItem cafe = item("cafe", "CAFE", VaultItem::Login{});
        VaultItem bleu = item("bleu", "Le Caf\xC3\xA9 Bleu");  // precomposed é
        bleu.notes = "the secret recipe";
        VaultItem card = item("card", "Visa", VaultItem::Card{.cardholderName = "Ann Smith", .number = "4111"});
        card.folderName = "Bank";
        card.favorite = true;
        VaultItem identity = item("identity", "Passport", VaultItem::Identity{.firstName = "Ann", .ssn = "123"});
        identity.customFields = {{.name = "club", .value = "chess", .kind = VaultItem::CustomField::Kind::text}};
        return {mail, cafe, bleu, card, identity};
    }
};

TEST_F(VaultFilterSearch, KindsAndFavouritesNarrowBeforeTheSearch) {
    struct Case {
        std::set<ItemKind> types;
        bool favoritesOnly;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, false, {"cafe", "bleu", "mail", "identity", "card"}},
        {{ItemKind::login}, false, {"cafe", "mail"}},
        {{ItemKind::card, ItemKind::identity}, false, {"identity", "card"}},
        {{ItemKind::secureNote}, false, {"bleu"}},
        {{}, true, {"mail", "card"}},  // favourites of every kind
        {{ItemKind::login}, true, {"mail"}},
        {{ItemKind::identity}, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applied(filter("", Sort::nameAscending, c.types, c.favoritesOnly), vault()), c.expected)
            << c.types.size() << " kinds, favourites only " << c.favoritesOnly;
    }
}

TEST_F(VaultFilterSearch, ArchivedItemsShowOnlyInTheArchiveAndThereWithSearchAndKinds) {
    std::vector<VaultItem> items = vault();
    for (VaultItem& each : items) {
        if (each.id == "mail" || each.id == "bleu") each.archivedDate = at(100);
    }
    struct Case {
        const char* query;
        std::set<ItemKind> types;
        bool favoritesOnly;
        bool archived;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}, false, false, {"cafe", "identity", "card"}},
        {"", {ItemKind::login}, false, false, {"cafe"}},
        {"", {}, true, false, {"card"}},
        {"ann@", {}, false, false, {}},
        {"caf", {}, false, false, {"cafe"}},
        {"", {}, false, true, {"bleu", "mail"}},
        {"work", {}, false, true, {"mail"}},
        {"", {ItemKind::login}, false, true, {"mail"}},
    };
    for (const Case& c : cases) {
        VaultFilter f = filter(c.query, Sort::nameAscending, c.types, c.favoritesOnly);
        f.archived = c.archived;
        EXPECT_EQ(applied(f, items), c.expected) << "'" << c.query << "' archive " << c.archived;
    }
    VaultFilter inArchive = filter("");
    inArchive.archived = true;
    EXPECT_NE(inArchive, filter(""));
}

TEST_F(VaultFilterSearch, QueryLooksAtNamesFoldersUserNamesAndWebsitesOnly) {
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {"cafe", "bleu", "mail", "identity", "card"}},
        {" \t\n ", {"cafe", "bleu", "mail", "identity", "card"}},  // blanks are no query
        {"caf\xC3\xA9", {"cafe", "bleu"}},                         // "café" finds "CAFE"
        {"CAFE", {"cafe", "bleu"}},
        {"cafe\xCC\x81", {"cafe", "bleu"}},  // decomposed é
        {"  mail  ", {"mail"}},              // trimmed before the search
        {"ork", {"mail"}},                   // folder name
        {"bank", {"card"}},                  // a card's folder name
        {"ANN@EXAMPLE", {"mail"}},           // user name
        {"webmail.example.net", {"mail"}},   // a website
        {"caf\xC3\xA9 bleu", {"bleu"}},      // two words standing together
        {"bleu caf\xC3\xA9", {}},            // not split into words
        {"hunter", {}},                      // passwords are not searched
        {"recipe", {}},                      // nor notes
        {"smith", {}},                       // nor card fields
        {"123", {}},                         // nor identity fields
        {"chess", {}},                       // nor custom fields
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applied(filter(c.query), vault()), c.expected) << "query \"" << c.query << "\"";
    }
}

TEST_F(VaultFilterSearch, OneIndexServesEveryFilterAndSurvivesCopiesAndMoves) {
    const std::vector<VaultItem> items = vault();
    VaultFilterIndex original(items);
    const VaultFilterIndex copy = original;  // NOLINT: the copy is the point
    const VaultFilterIndex moved = std::move(original);
    EXPECT_EQ(moved.size(), items.size());
    const UsageDates usage = {{"card", at(5)}, {"mail", at(9)}};
    for (const std::string query : {"", "caf\xC3\xA9", "ann", "x"}) {
        for (const Sort sort : Sort::allCases()) {
            for (const bool favourites : {false, true}) {
                const VaultFilter f = filter(query, sort, {}, favourites);
                const auto expected = f.positions(items, usage);
                EXPECT_EQ(f.positions(copy, usage), expected) << query << " " << sort.rawValue();
                EXPECT_EQ(f.positions(moved, usage), expected) << query << " " << sort.rawValue();
            }
        }
    }
}

TEST(VaultFilterOrder, NamesIgnoreCaseAndAccentsAndTiesFallBackToAscendingIds) {
    const std::vector<VaultItem> items = {
        item("c", "\xC3\x84pple"),  // Äpple
        item("a", "apple"),         //
        item("d", "banana"),        //
        item("b", "APPLE"),         //
        item("e", "Zebra"),         //
        item("f",
             "\xC3\xA9"
             "clair"),  // éclair sorts with the e's
    };
    EXPECT_EQ(applied(filter("", Sort::nameAscending), items),
              (std::vector<std::string>{"a", "b", "c", "d", "f", "e"}));
    // Reversed by name, while ties keep the ids ascending.
    EXPECT_EQ(applied(filter("", Sort::nameDescending), items),
              (std::vector<std::string>{"e", "f", "d", "a", "b", "c"}));
}

TEST(VaultFilterOrder, RecentlyUpdatedPutsTheLatestFirstThenNamesThenIds) {
    std::vector<VaultItem> items = {item("a", "Beta"), item("b", "alpha"), item("c", "Alpha"), item("d", "Gamma")};
    items[0].revisionDate = at(100);
    items[1].revisionDate = at(200);
    items[2].revisionDate = at(200);
    items[3].revisionDate = at(300);
    EXPECT_EQ(applied(filter("", Sort::recentlyUpdated), items), (std::vector<std::string>{"d", "b", "c", "a"}));
}

TEST(VaultFilterOrder, RecentlyUsedPutsUsedItemsFirstNewestFirstAndTheRestByName) {
    const std::vector<VaultItem> items = {item("a", "Delta"), item("b", "charlie"), item("c", "Bravo"),
                                          item("d", "alpha"), item("e", "Echo"),    item("f", "Foxtrot")};
    const UsageDates usage = {{"e", at(10)}, {"b", at(30)}, {"f", at(10)}, {"unknown", at(99)}};
    // b newest; e and f used at the same moment, so by name; then the unused by name.
    EXPECT_EQ(applied(filter("", Sort::recentlyUsed), items, usage),
              (std::vector<std::string>{"b", "e", "f", "d", "c", "a"}));
    // Nothing used: the same order as by name.
    EXPECT_EQ(applied(filter("", Sort::recentlyUsed), items), applied(filter("", Sort::nameAscending), items));
}

TEST(VaultFilterOrder, ItemsThatTieOnEveryKeyKeepTheirInputOrder) {
    // Duplicate ids do not happen in a vault, but the sort must stay stable if they do.
    std::vector<VaultItem> items = {item("x", "Same"), item("x", "same"), item("w", "other")};
    items[0].notes = "first";
    const auto result = filter("", Sort::nameAscending).apply(items, {});
    ASSERT_EQ(result.size(), 3U);
    EXPECT_EQ(result[0].id, "w");
    EXPECT_EQ(result[1].notes, std::optional<std::string>("first"));
    EXPECT_EQ(result[2].name, "same");
}

TEST(VaultFilterOrder, IdsCompareCanonicallyWithoutCaseFolding) {
    // "é" precomposed and decomposed are the same id; capitals sort before small letters.
    const std::vector<VaultItem> items = {item("\xC3\xA9", "n"), item("b", "n"), item("B", "n"),
                                          item("e\xCC\x81", "n")};
    EXPECT_EQ(applied(filter("", Sort::nameAscending), items),
              (std::vector<std::string>{"B", "b", "\xC3\xA9", "e\xCC\x81"}));
}

TEST(VaultFilterOrder, DamagedNamesAndAbsurdDatesNeitherCrashNorLoseItems) {
    std::vector<VaultItem> items = {item("a", "\xFF\xFE broken"), item("b", "zz"), item("c", ""),
                                    item("d", "\xE2\x82")};
    items[0].revisionDate = Instant(std::chrono::milliseconds(std::numeric_limits<std::int64_t>::min()));
    items[1].revisionDate = Instant(std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max()));
    // Bytes that are not UTF-8 sort after every character.
    EXPECT_EQ(applied(filter("", Sort::nameAscending), items), (std::vector<std::string>{"c", "b", "d", "a"}));
    EXPECT_EQ(applied(filter("", Sort::recentlyUpdated), items), (std::vector<std::string>{"b", "c", "d", "a"}));
    EXPECT_EQ(applied(filter("broken"), items), (std::vector<std::string>{"a"}));
    EXPECT_EQ(applied(filter("\xFF"), items), (std::vector<std::string>{"a"}));
}

TEST(StoredTypeFilterTests, ParsesOneKindWithBlanksAroundIt) {
    struct Case {
        std::string_view text;
        std::optional<ItemKind> kind;
    };
    // clang-format off
    const Case cases[] = {
        {"login",           ItemKind::login},
        {"secureNote",      ItemKind::secureNote},
        {"  card\t",        ItemKind::card},
        {"\tidentity ",     ItemKind::identity},
        {"login,card",      std::nullopt},  // a list of kinds
        {" , ",             std::nullopt},
        {"Login",           std::nullopt},
        {"securenote",      std::nullopt},
        {"login\n",         std::nullopt},  // line breaks are not trimmed
        {"",                std::nullopt},
        {"note",            std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(StoredTypeFilter::parse(c.text), c.kind) << c.text;
        EXPECT_EQ(StoredTypeFilter::canonicalize(c.text), c.kind ? std::string(c.kind->rawValue()) : std::string())
            << c.text;
    }
}

}  // namespace

TEST(VaultFilterSshKeys, SearchFindsAKeyByItsFingerprintButNeverByItsKeys) {
    const std::vector<VaultItem> items = {
        item("deploy", "Deploy",
             VaultItem::SshKey{.privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nprivatebody\n",
                               .publicKey = "ssh-ed25519 AAAApublicblob",
                               .keyFingerprint = "SHA256:Xy9fingerPRINT"}),
        item("note", "Notes"),
    };
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"deploy", {"deploy"}},      {"SHA256:Xy9fingerPRINT", {"deploy"}},
        {"fingerprint", {"deploy"}},  // as every search, whatever the letter case
        {"AAAApublicblob", {}},      {"privatebody", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applied(filter(c.query), items), c.expected) << "query \"" << c.query << "\"";
    }
    EXPECT_EQ(applied(filter("", Sort::nameAscending, {ItemKind::sshKey}), items), std::vector<std::string>{"deploy"});
}
