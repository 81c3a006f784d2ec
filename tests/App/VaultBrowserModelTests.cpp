// The vault browser's decisions without widgets: the filter each sidebar entry and search
// makes, the stored sort order read back (an unknown one falls back without a mark), the
// titles, the rows' second lines, the kinds' labels and symbols, the sidebar's and the "New
// item" menu's orders, the editor sheet's identity and the empty-state wording.

#include "corvanta/browser/VaultBrowserModel.hpp"
#include "corvanta/icons/Icons.hpp"

#include "davivived/core/Bytes.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <set>
#include <string>

using corvanta::Icons;
using corvanta::VaultBrowserModel;
using davivived::ItemKind;
using davivived::VaultItem;
using vaultstore::VaultFilter;
using SidebarFilter = VaultBrowserModel::SidebarFilter;
using Editing = VaultBrowserModel::Editing;

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Each case sets the sidebar entry, the search text and the raw stored sort on a fresh model, then
// checks the four filter fields and the sort menu's mark together. The last three cases show how
// an unreadable order is handled: "byColour", "NameDescending" and "" all give a filter sorted
// nameAscending while checkedSort() is empty. So an order the model does not recognise still lists
// A to Z but marks no option, and the raw value must match exactly, case included.
TEST(VaultBrowserModel, TheFilterFollowsTheSidebarTheSearchTextAndTheStoredOrder) {
    struct Case {
        const char* name;
        SidebarFilter selection;
        const char* query;
        const char* sortRaw;
        // The kinds the filter restricts to; an empty set means every kind is listed, which is
        // what "All Items", "Favorites" and "Codes" expect.
        std::set<ItemKind> types;
        bool favoritesOnly;
        // sort is the order the filter applies, checked the option the menu should mark; they
        // differ only where the stored value is not recognised.
        VaultFilter::Sort sort;
        std::optional<VaultFilter::Sort> checked;
    };
    using S = VaultFilter::Sort;
    // clang-format off
    const Case cases[] = {
        {"all, default order",      SidebarFilter::all(),                        "",        "nameAscending",   {},                  false, S::nameAscending,   S::nameAscending},
        {"favourites",              SidebarFilter::favorites(),                  "bank",    "nameDescending",  {},                  true,  S::nameDescending,  S::nameDescending},
        {"codes: no restriction",   SidebarFilter::codes(),                      "",        "recentlyUsed",    {},                  false, S::recentlyUsed,    S::recentlyUsed},
        {"one kind",                SidebarFilter::kind(ItemKind::card),         "  visa ", "recentlyUpdated", {ItemKind::card},    false, S::recentlyUpdated, S::recentlyUpdated},
        {"notes",                   SidebarFilter::kind(ItemKind::secureNote),   "",        "nameAscending",   {ItemKind::secureNote}, false, S::nameAscending, S::nameAscending},
        {"unknown order",           SidebarFilter::all(),                        "",        "byColour",        {},                  false, S::nameAscending,   std::nullopt},
        {"raw values are exact",    SidebarFilter::all(),                        "",        "NameDescending",  {},                  false, S::nameAscending,   std::nullopt},
        {"empty order",             SidebarFilter::all(),                        "",        "",                {},                  false, S::nameAscending,   std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Every case runs the same expectations, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        VaultBrowserModel model;
        model.sidebarSelection = c.selection;
        model.query = QString::fromUtf8(c.query);
        model.sortRaw = QString::fromUtf8(c.sortRaw);
        const VaultFilter filter = model.filter();
        // The "  visa " case expects its spaces kept: the model passes the query on untouched.
        EXPECT_EQ(filter.query, c.query);  // as typed: the filter trims it itself
        EXPECT_EQ(filter.types, c.types);
        EXPECT_EQ(filter.favoritesOnly, c.favoritesOnly);
        EXPECT_EQ(filter.sort, c.sort);
        EXPECT_EQ(model.checkedSort(), c.checked);
    }
}

// Pairs each sidebar entry with its column title; kind entries take the kind's label, so the
// secure-note entry reads "Note".
TEST(VaultBrowserModel, TheTitleNamesTheSidebarEntry) {
    const std::pair<SidebarFilter, const char*> cases[] = {
        {SidebarFilter::all(), "All Items"},
        {SidebarFilter::favorites(), "Favorites"},
        {SidebarFilter::codes(), "Codes"},
        {SidebarFilter::kind(ItemKind::login), "Login"},
        {SidebarFilter::kind(ItemKind::secureNote), "Note"},
        {SidebarFilter::kind(ItemKind::card), "Card"},
        {SidebarFilter::kind(ItemKind::identity), "Identity"},
    };
    for (const auto& [selection, title] : cases) {
        VaultBrowserModel model;
        model.sidebarSelection = selection;
        EXPECT_EQ(model.title(), QString::fromLatin1(title));
        // Among these entries, showsCodes() is true only for "Codes"; every other one shows the
        // item list.
        EXPECT_EQ(model.showsCodes(), selection == SidebarFilter::codes()) << title;
    }
}

// The default sidebar holds "Archive" at index 3; the loop then walks every entry that has a
// filter, skipping the "Types" heading, and checks that only the archive entry sets archived, that
// only kind entries restrict the types, and that the archive never also asks for favourites only.
TEST(VaultBrowserModel, OnlyTheArchiveListsArchivedItems) {
    EXPECT_EQ(VaultBrowserModel::sidebarEntries()[3].filter, SidebarFilter::archive());
    EXPECT_FALSE(SidebarFilter::archive() == SidebarFilter::all());
    EXPECT_EQ(SidebarFilter::archive().itemKind(), std::nullopt);
    for (const auto& entry : VaultBrowserModel::sidebarEntries()) {
        if (!entry.filter) continue;
        VaultBrowserModel model;
        model.sidebarSelection = *entry.filter;
        const bool archive = *entry.filter == SidebarFilter::archive();
        EXPECT_EQ(model.filter().archived, archive) << entry.title.toStdString();
        EXPECT_EQ(model.filter().types.empty(), !entry.filter->itemKind().has_value());
        EXPECT_FALSE(model.filter().favoritesOnly && archive);
        if (archive) {
            EXPECT_EQ(model.title(), QStringLiteral("Archive"));
            EXPECT_FALSE(model.showsCodes());
        }
    }
}

// Equality compares both the entry's case and the kind it carries, so two kind entries differ when
// their kinds differ; itemKind() returns a kind only for kind entries.
TEST(VaultBrowserModel, SidebarFiltersAreEqualByCaseAndKind) {
    EXPECT_EQ(SidebarFilter::kind(ItemKind::card), SidebarFilter::kind(ItemKind::card));
    EXPECT_FALSE(SidebarFilter::kind(ItemKind::card) == SidebarFilter::kind(ItemKind::identity));
    EXPECT_FALSE(SidebarFilter::all() == SidebarFilter::favorites());
    EXPECT_FALSE(SidebarFilter::codes() == SidebarFilter::kind(ItemKind::login));
    EXPECT_EQ(SidebarFilter::all().itemKind(), std::nullopt);
    EXPECT_EQ(SidebarFilter::kind(ItemKind::identity).itemKind(), ItemKind::identity);
}

// Every kind has a fixed label and an icon whose name is checked through Icons::name, so changing
// a symbol must keep these names.
TEST(VaultBrowserModel, KindsHaveOneLabelAndSymbolAndTwoOrders) {
    const struct {
        ItemKind kind;
        const char* label;
        const char* symbol;
    } kinds[] = {
        {ItemKind::login, "Login", "person.badge.key"},
        {ItemKind::secureNote, "Note", "note.text"},
        {ItemKind::card, "Card", "creditcard"},
        {ItemKind::identity, "Identity", "person.text.rectangle"},
        {ItemKind::sshKey, "SSH Key", "key"},
        {ItemKind::bankAccount, "Bank Account", "building.columns"},
        {ItemKind::driversLicense, "Driver's Licence", "car"},
        {ItemKind::passport, "Passport", "book.closed"},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(VaultBrowserModel::kindLabel(k.kind), QString::fromLatin1(k.label));
        EXPECT_EQ(Icons::name(VaultBrowserModel::kindSymbol(k.kind)), QString::fromLatin1(k.symbol));
    }

    QStringList sidebar;
    QStringList symbols;
    // Builds the sidebar's titles and icon names in order, with "-" for an entry without a symbol;
    // the "Types" heading is the one entry expected to have no filter.
    for (const auto& entry : VaultBrowserModel::sidebarEntries()) {
        sidebar << entry.title;
        symbols << (entry.symbol ? Icons::name(*entry.symbol) : QStringLiteral("-"));
        EXPECT_EQ(entry.filter.has_value(), entry.title != QStringLiteral("Types")) << entry.title.toStdString();
    }
    // The sidebar lists the kinds as Login, Card, Identity, Note and then the rest, an order
    // unlike the "New item" menu's.
    EXPECT_EQ(sidebar, (QStringList{"All Items", "Favorites", "Codes", "Archive", "Types", "Login", "Card", "Identity",
                                    "Note", "SSH Key", "Bank Account", "Driver's Licence", "Passport"}));
    EXPECT_EQ(symbols, (QStringList{"square.grid.2x2", "star", "clock.badge.checkmark", "archivebox", "-",
                                    "person.badge.key", "creditcard", "person.text.rectangle", "note.text", "key",
                                    "building.columns", "car", "book.closed"}));
    // Index 7 is used elsewhere to select the Identity entry, so its position is pinned here.
    EXPECT_EQ(VaultBrowserModel::sidebarEntries()[7].filter, SidebarFilter::kind(ItemKind::identity));

    QStringList menu;
    // The "New item" menu offers five kinds only, with Note second; bank accounts, licences and
    // passports are absent from it.
    for (const ItemKind kind : VaultBrowserModel::newItemKinds()) menu << VaultBrowserModel::kindLabel(kind);
    EXPECT_EQ(menu, (QStringList{"Login", "Note", "Card", "Identity", "SSH Key"}));
}

// Builds an item whose id and name are always the same, so each case differs only in its content.
VaultItem withContent(VaultItem::Content content) {
    return VaultItem{.id = "i", .name = "Item", .content = std::move(content)};
}

// subtitle() chooses the row's second line from the kind. A login shows the user name exactly as
// stored, and an empty or absent one gives no line. A card shows four masking characters and its
// last four digits, so "4242 4242 4242 4242" gives the masked 4242, while "12-3", with three
// digits, or no number gives "Card". An identity joins its names with the spaces trimmed (" Ada "
// and "Lovelace" give "Ada Lovelace") and falls back to "Identity" when they are blank.
TEST(VaultBrowserModel, TheSecondLineDependsOnTheKind) {
    VaultItem::Card visa;
    visa.number = davivived::SecureString(std::string_view("4242 4242 4242 4242"));
    VaultItem::Card shortNumber;
    shortNumber.number = davivived::SecureString(std::string_view("12-3"));
    VaultItem::Identity named;
    named.firstName = " Ada ";
    named.lastName = "Lovelace";
    VaultItem::Identity blankNames;
    blankNames.firstName = "  ";
    const struct {
        const char* name;
        VaultItem item;
        std::optional<QString> subtitle;
    } cases[] = {
        {"login with user name", withContent(VaultItem::Login{.username = "ada"}), QStringLiteral("ada")},
        {"user name as stored", withContent(VaultItem::Login{.username = " ada "}), QStringLiteral(" ada ")},
        {"empty user name", withContent(VaultItem::Login{.username = ""}), std::nullopt},
        {"no user name", withContent(VaultItem::Login{}), std::nullopt},
        {"card", withContent(visa), QString::fromUtf8("\u2022\u2022\u2022\u2022 4242")},
        {"card, fewer than four digits", withContent(shortNumber), QStringLiteral("Card")},
        {"card, no number", withContent(VaultItem::Card{}), QStringLiteral("Card")},
        {"identity", withContent(named), QStringLiteral("Ada Lovelace")},
        {"identity without names", withContent(blankNames), QStringLiteral("Identity")},
        {"note", withContent(VaultItem::SecureNote{}), QStringLiteral("Secure note")},
    };
    // The expected value is optional, so a case expecting no line fails if the model returns even
    // an empty text.
    for (const auto& c : cases) EXPECT_EQ(VaultBrowserModel::subtitle(c.item), c.subtitle) << c.name;
}

// id() is "new-" followed by the kind's name for a new item and the item's own id for an existing
// one; it names the editor sheet.
TEST(VaultBrowserModel, TheEditorSheetsIdentityIsTheKindOrTheItem) {
    const std::pair<Editing, const char*> cases[] = {
        {Editing::newItem(ItemKind::login), "new-login"},
        {Editing::newItem(ItemKind::secureNote), "new-secureNote"},
        {Editing::newItem(ItemKind::card), "new-card"},
        {Editing::newItem(ItemKind::identity), "new-identity"},
        {Editing::existing("c0000000-0000-4000-8000-000000000004"), "c0000000-0000-4000-8000-000000000004"},
    };
    for (const auto& [editing, id] : cases) EXPECT_EQ(editing.id(), id);
    EXPECT_EQ(Editing::newItem(ItemKind::card).newKind(), ItemKind::card);
    EXPECT_EQ(Editing::newItem(ItemKind::card).existingId(), std::nullopt);
    EXPECT_EQ(Editing::existing("x").existingId(), "x");
    // An existing item whose id happens to read "new-card" still differs from a new card, so
    // equality looks at more than id().
    EXPECT_FALSE(Editing::existing("new-card") == Editing::newItem(ItemKind::card));
}

// emptyState() says "No Items" only for "All Items" with no search text at all; any other entry,
// or any text, gives "No Matches".
TEST(VaultBrowserModel, NoItemsOnlyForAllItemsWithoutAnySearchText) {
    const struct {
        SidebarFilter selection;
        const char* query;
        bool noItems;
    } cases[] = {
        {SidebarFilter::all(), "", true},
        {SidebarFilter::all(), " ", false},  // spaces filter nothing but still count as a search
        {SidebarFilter::all(), "zz", false},
        {SidebarFilter::favorites(), "", false},
        {SidebarFilter::kind(ItemKind::login), "", false},
        {SidebarFilter::kind(ItemKind::identity), "x", false},
    };
    for (const auto& c : cases) {
        VaultBrowserModel model;
        model.sidebarSelection = c.selection;
        model.query = QString::fromUtf8(c.query);
        const auto state = model.emptyState();
        // The query identifies the failing case in the output.
        SCOPED_TRACE(c.query);
        if (c.noItems) {
            EXPECT_EQ(state, (VaultBrowserModel::EmptyState{QStringLiteral("No Items"), Icons::Symbol::lockRectangle,
                                                            QStringLiteral("Your vault is empty.")}));
        } else {
            EXPECT_EQ(state, (VaultBrowserModel::EmptyState{
                                 QStringLiteral("No Matches"), Icons::Symbol::line3HorizontalDecreaseCircle,
                                 QStringLiteral("Nothing matches the current search and filters.")}));
        }
    }
}

// A model made without settings starts on "All Items", with no search, selection, refresh or
// editor, and with the raw sort "nameAscending".
TEST(VaultBrowserModel, StartsAsAFreshBrowserDoes) {
    const VaultBrowserModel model;
    EXPECT_TRUE(model.query.isEmpty());
    EXPECT_EQ(model.selectedItemId, std::nullopt);
    EXPECT_EQ(model.sidebarSelection, SidebarFilter::all());
    EXPECT_FALSE(model.isRefreshing);
    EXPECT_EQ(model.editing, std::nullopt);
    EXPECT_EQ(model.sortRaw, QStringLiteral("nameAscending"));
}

// Two organisations with a collection each, as a sync gives them (by name).
davivived::VaultSharing twoOrganisations() {
    davivived::VaultSharing sharing;
    // Organisations are given as id and name; each collection names its organisation by id, and
    // both "Kids" and "Shared logins" belong to "o-family".
    sharing.organizations = {{"o-acme", "Acme"}, {"o-family", "Family"}};
    sharing.collections = {{.id = "c-eng", .organizationId = "o-acme", .name = "Engineering"},
                           {.id = "c-kids", .organizationId = "o-family", .name = "Kids"},
                           {.id = "c-shared", .organizationId = "o-family", .name = "Shared logins"}};
    return sharing;
}

// sidebarEntries(sharing) appends a "Vaults" heading with "Personal" and each organisation, then a
// "Collections" heading with each collection, once at least one organisation opened; an
// organisation that is only unavailable adds nothing. In these cases a collection's organisation
// appears as its detail only when there are two organisations.
TEST(VaultBrowserModel, TheSidebarGainsVaultsAndCollectionsOnlyWhenAnOrganisationOpens) {
    struct Case {
        const char* name;
        davivived::VaultSharing sharing;
        QStringList titles;
        QStringList details;
    };
    const QStringList base{"All Items", "Favorites", "Codes", "Archive", "Types",        "Login",
                           "Card",      "Identity",  "Note",  "SSH Key", "Bank Account", "Driver's Licence",
                           "Passport"};
    auto one = twoOrganisations();
    // Dropping the first organisation and the first collection leaves Family with both its
    // collections, "Kids" and "Shared logins".
    one.organizations.erase(one.organizations.begin());
    one.collections.erase(one.collections.begin());
    davivived::VaultSharing onlyUnavailable;
    onlyUnavailable.unavailable = {{"o-w", "Waiting Club", davivived::UnavailableOrganization::Reason::waiting}};
    const Case cases[] = {
        {"personal only", {}, base, {}},
        {"nothing opens", onlyUnavailable, base, {}},
        {"one organisation",
         one,
         base + QStringList{"Vaults", "Personal", "Family", "Collections", "Kids", "Shared logins"},
         {}},
        {"two organisations",
         twoOrganisations(),
         base +
             QStringList{"Vaults", "Personal", "Acme", "Family", "Collections", "Engineering", "Kids", "Shared logins"},
         {"Engineering: Acme", "Kids: Family", "Shared logins: Family"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList titles;
        QStringList details;
        for (const auto& entry : VaultBrowserModel::sidebarEntries(c.sharing)) {
            titles << entry.title;
            if (!entry.detail.isEmpty()) details << entry.title + QStringLiteral(": ") + entry.detail;
            // Headings have no filter, so they cannot be chosen as a selection.
            const bool heading = entry.title == "Types" || entry.title == "Vaults" || entry.title == "Collections";
            EXPECT_EQ(entry.filter.has_value(), !heading) << entry.title.toStdString();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(details, c.details);
    }
}

// entryTitled returns the filter of the entry with that title; a missing title records a failure
// and falls back to "All Items", so the later checks still run.
TEST(VaultBrowserModel, AVaultOrCollectionEntryScopesTheListAndTitlesTheColumn) {
    const auto entries = VaultBrowserModel::sidebarEntries(twoOrganisations());
    const auto entryTitled = [&](const char* title) {
        for (const auto& entry : entries) {
            if (entry.title == QLatin1String(title)) return *entry.filter;
        }
        ADD_FAILURE() << title;
        return SidebarFilter::all();
    };
    struct Case {
        const char* entry;
        vaultstore::VaultScope scope;
    } cases[] = {
        {"Personal", vaultstore::VaultScope::personal()},
        {"Family", vaultstore::VaultScope::organization("o-family")},
        {"Kids", vaultstore::VaultScope::collection("c-kids")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        VaultBrowserModel model;
        model.sidebarSelection = entryTitled(c.entry);
        // Personal, an organisation and a collection each give their own vault scope, and the
        // entry's title becomes the column title.
        EXPECT_EQ(model.sidebarSelection.vaultScope(), c.scope);
        EXPECT_EQ(model.title(), QString::fromLatin1(c.entry));
        EXPECT_FALSE(model.showsCodes());
        // The kinds and favourites stay unrestricted inside a vault.
        EXPECT_TRUE(model.filter().types.empty());
        EXPECT_FALSE(model.filter().favoritesOnly);
    }
    // Two collections of the same organisation are distinct selections.
    EXPECT_FALSE(entryTitled("Kids") == entryTitled("Shared logins"));
    EXPECT_EQ(SidebarFilter::all().vaultScope(), vaultstore::VaultScope::everything());
}

// sharingLine() gives nothing for a personal item. For a shared one it gives the organisation's
// name, a middle dot and the names of the item's collections that the sharing knows; "c-unseen" is
// dropped and "Kids" comes before "Shared logins" although the item lists "c-shared" first. With
// no known collection only the organisation's name is left.
TEST(VaultBrowserModel, ASharedItemsLineNamesItsOrganisationAndTheCollectionsThePersonSees) {
    VaultItem item = withContent(VaultItem::SecureNote{});
    EXPECT_FALSE(VaultBrowserModel::sharingLine(item, twoOrganisations()));

    item.organizationId = "o-family";
    item.organizationName = "Family";
    item.collectionIds = {"c-shared", "c-unseen", "c-kids"};
    EXPECT_EQ(VaultBrowserModel::sharingLine(item, twoOrganisations()),
              QString::fromUtf8("Family \u00B7 Kids, Shared logins"));
    item.collectionIds = {"c-unseen"};
    EXPECT_EQ(VaultBrowserModel::sharingLine(item, twoOrganisations()), QStringLiteral("Family"));
}

// The same card number gives its last four digits only while canViewSecrets holds; once it is
// false the row reads "Card".
TEST(VaultBrowserModel, AHiddenCardNumberGivesNoDigitsInTheRow) {
    VaultItem::Card card;
    card.number = davivived::SecureString(std::string_view("4111111111111234"));
    VaultItem item = withContent(card);
    EXPECT_EQ(VaultBrowserModel::subtitle(item), QString::fromUtf8("\u2022\u2022\u2022\u2022 1234"));
    item.canViewSecrets = false;
    EXPECT_EQ(VaultBrowserModel::subtitle(item), QStringLiteral("Card"));
}

}  // namespace
