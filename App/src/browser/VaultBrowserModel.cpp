/*
 * The vault browser's decisions, without widgets: the filter handed to the session's item query,
 * built from the search text, the sidebar choice and the stored sort; the list's title and
 * empty-state texts; the sidebar entries derived from the vault's sharing; and each item's
 * subtitle and sharing line. Editing holds either a new item's kind or an existing item's id in
 * one variant, and id() gives both cases a single key, which the view uses to tell whether the
 * editor already open is the one being asked for.
 */
#include "corvanta/browser/VaultBrowserModel.hpp"

#include "corvanta/display/DisplayText.hpp"

#include <QStringList>

#include <algorithm>

namespace corvanta {

using davivived::ItemKind;
using davivived::VaultItem;
using vaultstore::VaultFilter;

std::string VaultBrowserModel::Editing::id() const {
    // Every new item of one kind gets the same key: "new-" followed by the kind's raw value, so
    // asking twice for a new item of that kind finds the sheet already open.
    if (const auto* kind = std::get_if<ItemKind>(&value_)) return "new-" + std::string(kind->rawValue());
    return std::get<std::string>(value_);
}

std::optional<ItemKind> VaultBrowserModel::Editing::newKind() const {
    if (const auto* kind = std::get_if<ItemKind>(&value_)) return *kind;
    return std::nullopt;
}

std::optional<std::string> VaultBrowserModel::Editing::existingId() const {
    if (const auto* itemId = std::get_if<std::string>(&value_)) return *itemId;
    return std::nullopt;
}

// Only "Favorites" sets favoritesOnly; a sort text that names no known order falls back to sorting
// by name.
VaultFilter VaultBrowserModel::filter() const {
    VaultFilter result{.query = query.toStdString(),
                       .types = {},
                       .favoritesOnly = sidebarSelection == SidebarFilter::favorites(),
                       .sort = checkedSort().value_or(VaultFilter::Sort::nameAscending)};
    // The kinds stay empty unless the sidebar choice names a single kind; then it holds that one
    // kind.
    if (const auto kind = sidebarSelection.itemKind()) result.types.insert(*kind);
    // Only the "Archive" entry asks for archived items.
    result.archived = sidebarSelection == SidebarFilter::archive();
    return result;
}

QString VaultBrowserModel::title() const {
    // Fixed entries have fixed titles, and a vault or collection scope carries the title it was
    // built with.
    switch (sidebarSelection.filterCase()) {
        case SidebarFilter::Case::all:
            return QStringLiteral("All Items");
        case SidebarFilter::Case::favorites:
            return QStringLiteral("Favorites");
        case SidebarFilter::Case::codes:
            return QStringLiteral("Codes");
        case SidebarFilter::Case::scope:
            return sidebarSelection.scopeTitle();
        case SidebarFilter::Case::archive:
            return QStringLiteral("Archive");
        case SidebarFilter::Case::kind:
            // Only the kind case reaches the line after the switch, which relies on a kind filter
            // carrying its kind.
            break;
    }
    return kindLabel(*sidebarSelection.itemKind());
}

std::optional<VaultFilter::Sort> VaultBrowserModel::checkedSort() const {
    // Nothing when sortRaw names no order; updateSortChecks then marks no option, while filter()
    // still sorts by name.
    return VaultFilter::Sort::fromRawValue(sortRaw.toStdString());
}

VaultBrowserModel::EmptyState VaultBrowserModel::emptyState() const {
    // "No Items" only for an empty search on "All Items"; any search text or any other sidebar
    // choice gives "No Matches", even when the vault holds nothing at all.
    if (query.isEmpty() && sidebarSelection == SidebarFilter::all()) {
        return {QStringLiteral("No Items"), Icons::Symbol::lockRectangle, QStringLiteral("Your vault is empty.")};
    }
    return {QStringLiteral("No Matches"), Icons::Symbol::line3HorizontalDecreaseCircle,
            QStringLiteral("Nothing matches the current search and filters.")};
}

// Entries with no filter are section headings. The fixed entries and the kinds always come first;
// the "Vaults" section (Personal, then each organisation in the sharing's order) follows only when
// there is an organisation, and the "Collections" section only when there are collections as well.
std::vector<VaultBrowserModel::SidebarEntry> VaultBrowserModel::sidebarEntries(const davivived::VaultSharing& sharing) {
    using vaultstore::VaultScope;
    const auto kindEntry = [](ItemKind kind) {
        return SidebarEntry{kindLabel(kind), kindSymbol(kind), SidebarFilter::kind(kind)};
    };
    // The types section has an order of its own, unlike the "New item" menu.
    std::vector<SidebarEntry> entries{
        SidebarEntry{QStringLiteral("All Items"), Icons::Symbol::squareGrid2x2, SidebarFilter::all()},
        SidebarEntry{QStringLiteral("Favorites"), Icons::Symbol::star, SidebarFilter::favorites()},
        SidebarEntry{QStringLiteral("Codes"), Icons::Symbol::clockBadgeCheckmark, SidebarFilter::codes()},
        // Shown by the view only while the vault holds an archived item.
        SidebarEntry{QStringLiteral("Archive"), Icons::Symbol::archivebox, SidebarFilter::archive()},
        SidebarEntry{QStringLiteral("Types"), std::nullopt, std::nullopt}, kindEntry(ItemKind::login),
        kindEntry(ItemKind::card), kindEntry(ItemKind::identity), kindEntry(ItemKind::secureNote),
        kindEntry(ItemKind::sshKey), kindEntry(ItemKind::bankAccount), kindEntry(ItemKind::driversLicense),
        kindEntry(ItemKind::passport)};
    // Someone who shares nothing sees the sidebar as it always was.
    if (sharing.organizations.empty()) return entries;
    // From here on the entries are built only for someone who belongs to at least one
    // organisation.
    entries.push_back(SidebarEntry{QStringLiteral("Vaults"), std::nullopt, std::nullopt});
    const QString personal = QStringLiteral("Personal");
    entries.push_back(
        SidebarEntry{personal, Icons::Symbol::person, SidebarFilter::scope(VaultScope::personal(), personal)});
    for (const auto& organization : sharing.organizations) {
        const QString name = qText(organization.name);
        // Organisation entries are titled with the organisation's name as text, scoped by its id.
        entries.push_back(SidebarEntry{name, Icons::Symbol::person2,
                                       SidebarFilter::scope(VaultScope::organization(organization.id), name)});
    }
    // Collections are listed only under organisations, so without any organisation they never
    // appear at all.
    if (sharing.collections.empty()) return entries;
    entries.push_back(SidebarEntry{QStringLiteral("Collections"), std::nullopt, std::nullopt});
    // With one organisation every collection clearly belongs to it, so its name is added as a
    // second line only when there are two or more.
    const bool several = sharing.organizations.size() > 1;
    for (const auto& collection : sharing.collections) {
        const QString name = qText(collection.name);
        QString detail;
        if (several) {
            // A collection whose organisation the sharing does not list keeps an empty detail, and
            // so shows on one line.
            if (const auto* organization = sharing.organization(collection.organizationId)) {
                detail = qText(organization->name);
            }
        }
        entries.push_back(SidebarEntry{name, Icons::Symbol::folder,
                                       SidebarFilter::scope(VaultScope::collection(collection.id), name), detail});
    }
    return entries;
}

// Unshared items get no line at all. A shared one gets its organisation's name, then " · " and the
// names of its collections, for example "Team · Design, Finance"; with an unknown organisation the
// line may start with the separator, and with no visible collection it is the name alone.
std::optional<QString> VaultBrowserModel::sharingLine(const VaultItem& item, const davivived::VaultSharing& sharing) {
    if (!item.isShared()) return std::nullopt;
    QString line = qText(item.organizationName.value_or(std::string()));
    QStringList names;
    // In the sidebar's order; collections the person cannot see are left unnamed.
    for (const auto& collection : sharing.collections) {
        // A linear search of the item's collection ids for each collection the sharing lists.
        if (std::find(item.collectionIds.begin(), item.collectionIds.end(), collection.id) !=
            item.collectionIds.end()) {
            names << qText(collection.name);
        }
    }
    // The separator and the names are added only when at least one collection matched.
    if (!names.isEmpty()) line += QString::fromUtf8(" \u00B7 ") + names.join(QStringLiteral(", "));
    return line;
}

QString VaultBrowserModel::kindLabel(ItemKind kind) {
    switch (kind) {
        case ItemKind::login:
            return QStringLiteral("Login");
        case ItemKind::secureNote:
            return QStringLiteral("Note");
        case ItemKind::card:
            return QStringLiteral("Card");
        case ItemKind::identity:
            return QStringLiteral("Identity");
        case ItemKind::sshKey:
            return QStringLiteral("SSH Key");
        case ItemKind::bankAccount:
            return QStringLiteral("Bank Account");
        case ItemKind::driversLicense:
            return QStringLiteral("Driver's Licence");
        case ItemKind::passport:
            return QStringLiteral("Passport");
    }
    // Reached only for a value outside the listed kinds; it gives an empty label.
    return {};
}

Icons::Symbol VaultBrowserModel::kindSymbol(ItemKind kind) {
    switch (kind) {
        case ItemKind::login:
            return Icons::Symbol::personBadgeKey;
        case ItemKind::secureNote:
            return Icons::Symbol::noteText;
        case ItemKind::card:
            return Icons::Symbol::creditcard;
        case ItemKind::identity:
            return Icons::Symbol::personTextRectangle;
        case ItemKind::sshKey:
            return Icons::Symbol::key;
        case ItemKind::bankAccount:
            return Icons::Symbol::buildingColumns;
        case ItemKind::driversLicense:
            return Icons::Symbol::car;
        case ItemKind::passport:
            return Icons::Symbol::bookClosed;
    }
    // Reached only for a value outside the listed kinds; such an item is drawn with the note
    // symbol.
    return Icons::Symbol::noteText;
}

// Nothing only for a login without a user name; every other kind has a line, falling back to its
// type's name when the field it would show is missing or empty.
std::optional<QString> VaultBrowserModel::subtitle(const VaultItem& item) {
    struct Line {
        std::optional<QString> operator()(const VaultItem::Login& login) const {
            // As stored: a user name of spaces is still shown.
            if (login.username && !login.username->empty()) return qText(*login.username);
            return std::nullopt;
        }
        std::optional<QString> operator()(const VaultItem::Card& card) const {
            if (const auto lastFour = card.lastFour()) {
                // Four bullets and a space come before the last four digits, for example "••••
                // 4242".
                return QString::fromUtf8("\u2022\u2022\u2022\u2022 ") + qText(*lastFour);
            }
            return QStringLiteral("Card");
        }
        std::optional<QString> operator()(const VaultItem::Identity& identity) const {
            // The identity's full name when there is one, else just the type's name.
            if (const auto name = identity.fullName()) return qText(*name);
            return QStringLiteral("Identity");
        }
        std::optional<QString> operator()(const VaultItem::SecureNote&) const { return QStringLiteral("Secure note"); }
        std::optional<QString> operator()(const VaultItem::SshKey& key) const {
            if (key.keyFingerprint && !key.keyFingerprint->empty()) return qText(*key.keyFingerprint);
            return QStringLiteral("SSH Key");
        }
        std::optional<QString> operator()(const VaultItem::BankAccount& account) const {
            if (account.bankName && !account.bankName->empty()) return qText(*account.bankName);
            return QStringLiteral("Bank Account");
        }
        std::optional<QString> operator()(const VaultItem::DriversLicense&) const {
            return QStringLiteral("Driver's Licence");
        }
        std::optional<QString> operator()(const VaultItem::Passport&) const { return QStringLiteral("Passport"); }
    };
    // A card whose number its organisation hides, or that asks for the master password, does not
    // give away its last digits either.
    if ((!item.canViewSecrets || item.reprompt) && std::holds_alternative<VaultItem::Card>(item.content))
        return QStringLiteral("Card");
    return std::visit(Line{}, item.content);
}

}  // namespace corvanta
