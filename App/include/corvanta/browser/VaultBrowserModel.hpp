#pragma once
// The vault browser's state and every decision it makes, without widgets: the sidebar's
// entries, the filter the list is drawn from, the column's title, each row's second line, the
// kinds' labels and symbols, the editor sheet's identity, the sort menu's marked option and
// which empty-state placeholder shows. The browser's widgets only show what this says.

#include "corvanta/icons/Icons.hpp"
#include "davivived/model/ItemKind.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/model/VaultSharing.hpp"
#include "vaultstore/items/VaultFilter.hpp"
#include "vaultstore/items/VaultScope.hpp"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanta {

class VaultBrowserModel final {
public:
    /// What the sidebar selects: every item, favourites only, the one-time codes list, one
    /// kind, or one vault (the person's own items, an organisation's) or collection.
    class SidebarFilter {
    public:
        enum class Case { all, favorites, codes, archive, kind, scope };

        static SidebarFilter all() { return SidebarFilter(Case::all, davivived::ItemKind::login); }
        static SidebarFilter favorites() { return SidebarFilter(Case::favorites, davivived::ItemKind::login); }
        static SidebarFilter codes() { return SidebarFilter(Case::codes, davivived::ItemKind::login); }
        /// The archived items, which no other entry lists.
        static SidebarFilter archive() { return SidebarFilter(Case::archive, davivived::ItemKind::login); }
        static SidebarFilter kind(davivived::ItemKind kind) { return SidebarFilter(Case::kind, kind); }
        /// `title` is what the content column is headed with.
        static SidebarFilter scope(vaultstore::VaultScope scope, QString title) {
            SidebarFilter filter(Case::scope, davivived::ItemKind::login);
            filter.scope_ = std::move(scope);
            filter.title_ = std::move(title);
            return filter;
        }

        Case filterCase() const noexcept { return case_; }
        /// The kind of a `kind` filter; nothing for the others.
        std::optional<davivived::ItemKind> itemKind() const {
            return case_ == Case::kind ? std::optional(kind_) : std::nullopt;
        }
        /// The part of the vault shown: everything but for a `scope` filter.
        const vaultstore::VaultScope& vaultScope() const noexcept { return scope_; }
        const QString& scopeTitle() const noexcept { return title_; }

        /// Two scopes are the same entry when they name the same vault or collection.
        friend bool operator==(const SidebarFilter& a, const SidebarFilter& b) noexcept {
            return a.case_ == b.case_ && (a.case_ != Case::kind || a.kind_ == b.kind_) &&
                   (a.case_ != Case::scope || a.scope_ == b.scope_);
        }

    private:
        SidebarFilter(Case c, davivived::ItemKind kind) : case_(c), kind_(kind) {}
        Case case_;
        davivived::ItemKind kind_;
        vaultstore::VaultScope scope_{};
        QString title_{};
    };

    /// The editor sheet to show: a new item of a kind, or the item with an id.
    class Editing {
    public:
        static Editing newItem(davivived::ItemKind kind) { return Editing(kind); }
        static Editing existing(std::string itemId) { return Editing(std::move(itemId)); }

        /// "new-" + the kind's raw value, or the item's id: a new identity shows a new sheet.
        std::string id() const;
        std::optional<davivived::ItemKind> newKind() const;
        std::optional<std::string> existingId() const;

        friend bool operator==(const Editing&, const Editing&) = default;

    private:
        explicit Editing(std::variant<davivived::ItemKind, std::string> value) : value_(std::move(value)) {}
        std::variant<davivived::ItemKind, std::string> value_;
    };

    /// One sidebar entry; `filter` absent for a section heading. `detail`: a second line (a
    /// collection's organisation), or empty.
    struct SidebarEntry {
        QString title;
        std::optional<Icons::Symbol> symbol;
        std::optional<SidebarFilter> filter;
        QString detail{};
    };

    /// What the list shows when it has no rows.
    struct EmptyState {
        QString title;
        Icons::Symbol symbol;
        QString description;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };

    /// The search text as typed; one text for the item list and the codes list.
    QString query;
    /// The selected row's item, written by both lists and read by the detail column.
    std::optional<std::string> selectedItemId;
    SidebarFilter sidebarSelection = SidebarFilter::all();
    /// A refresh started here is running.
    bool isRefreshing = false;
    std::optional<Editing> editing;
    /// The stored "vaultSort" setting, as stored.
    QString sortRaw = QStringLiteral("nameAscending");

    /// The filter of the current state: the search text as typed, the kind of a kind entry,
    /// favourites for "Favorites", and the stored order (name A to Z for an unknown one).
    vaultstore::VaultFilter filter() const;
    /// The content column's title.
    QString title() const;
    /// The sort option the menu marks: none when the stored value names no order.
    std::optional<vaultstore::VaultFilter::Sort> checkedSort() const;
    /// The placeholder of an empty list: "No Items" only for "All Items" with no search text
    /// at all (spaces count as text), "No Matches" otherwise.
    EmptyState emptyState() const;
    bool showsCodes() const { return sidebarSelection == SidebarFilter::codes(); }

    /// The sidebar's entries in order: "All Items", "Favorites", "Codes", "Archive" (the view shows it
    /// only while an item is archived), the "Types" heading,
    /// then Login, Card, Identity, Note, SSH Key, Bank Account, Driver's Licence, Passport. When at
    /// least one organisation opened: the "Vaults" heading, "Personal" and each organisation by
    /// name; the "Collections" heading and each collection (named with its organisation on a
    /// second line when there are several).
    static std::vector<SidebarEntry> sidebarEntries(const davivived::VaultSharing& sharing = {});
    /// The detail column's line under a shared item's title: "«organisation» · «collection»,
    /// «collection»…" (the collections the person can see); nothing for a personal item.
    static std::optional<QString> sharingLine(const davivived::VaultItem& item, const davivived::VaultSharing& sharing);
    /// The "New item" menu's kinds, in their own order: Login, Note, Card, Identity, SSH Key
    /// (bank accounts, driver's licences and passports are shown, never made here).
    static std::array<davivived::ItemKind, 5> newItemKinds() {
        using davivived::ItemKind;
        return {ItemKind::login, ItemKind::secureNote, ItemKind::card, ItemKind::identity, ItemKind::sshKey};
    }

    static QString kindLabel(davivived::ItemKind kind);
    static Icons::Symbol kindSymbol(davivived::ItemKind kind);
    /// A row's second line: a login's user name when present and not empty, a card's bullets
    /// and last four digits (else "Card", as for a card whose number is hidden or asks for the
    /// master password), an identity's full name (else "Identity"), "Secure
    /// note" for a note, an SSH key's fingerprint (else "SSH Key"), a bank account's bank (else
    /// "Bank Account"), "Driver's Licence" and "Passport" (their names and numbers stay private).
    static std::optional<QString> subtitle(const davivived::VaultItem& item);
};

}  // namespace corvanta
