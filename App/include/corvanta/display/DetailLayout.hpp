#pragma once
// What an item's detail shows, as data: its sections in order, each with an optional header
// and its rows (what kind of row, the caption, the value, whether it copies and whether a
// copy is reported to the owner). The detail widgets build themselves from this and decide
// nothing; tests read it without any widget.
//
// The kind-specific parts keep the names of the views they describe: LoginDetailView,
// CardDetailView, IdentityDetailView, NoteDetailView and CustomFieldsSection.

#include "davivived/core/Bytes.hpp"
#include "davivived/model/VaultItem.hpp"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace corvanta {

struct DetailRow {
    enum class Kind {
        plain,    // PlainFieldRow
        secret,   // SecretFieldRow (masked, always copyable)
        boolean,  // BooleanFieldRow (no copy)
        totp,     // TotpFieldRow over the seed in `value`
        website,  // WebsiteRow over the entry in `value`
        notes,    // the item's notes: selectable text, no copy, no menu, no large type
    };
    Kind kind = Kind::plain;
    /// Shown verbatim.
    QString label;
    davivived::SecureString value;
    /// For plain rows: whether the row offers copying.
    bool copyable = false;
    /// Whether a copy from the row is reported to the owner (onCopy).
    bool reportsCopy = false;
    /// For boolean rows.
    bool isOn = false;
    /// Whether the row's menu offers "Show in Large Type" (never for a private key).
    bool offersLargeType = true;
    /// A concealed value (a secret row, or the one-time code) of an item that asks for the
    /// master password, not confirmed yet: `value` is empty, and the row asks before it shows,
    /// copies or enlarges anything.
    bool withheld = false;

    friend bool operator==(const DetailRow&, const DetailRow&) = default;
};

struct DetailSection {
    /// Empty for a section without header.
    QString header;
    std::vector<DetailRow> rows;

    friend bool operator==(const DetailSection&, const DetailSection&) = default;
};

/// A login's sections: user name, password, one-time code (when the seed text is not empty,
/// whether or not it gives a code), websites; an empty text counts as absent.
class LoginDetailView final {
public:
    LoginDetailView() = delete;
    static std::vector<DetailSection> sections(const davivived::VaultItem::Login& login);
};

/// A card's one section: cardholder, brand (not copyable), number (masked), expiry, code.
class CardDetailView final {
public:
    CardDetailView() = delete;
    static std::vector<DetailSection> sections(const davivived::VaultItem::Card& card);
};

/// An identity's sections: "Name" (always), "Contact", "Address", "Identifiers".
class IdentityDetailView final {
public:
    IdentityDetailView() = delete;
    static std::vector<DetailSection> sections(const davivived::VaultItem::Identity& identity);
};

/// An SSH key's one section: "Private key" (concealed, never in large type), "Public key"
/// and "Fingerprint", each when present.
class SshKeyDetailView final {
public:
    SshKeyDetailView() = delete;
    static std::vector<DetailSection> sections(const davivived::VaultItem::SshKey& key);
};

/// A bank account's, driver's licence's or passport's one section: its members in the order of
/// the wire record, labelled in plain words, the concealed ones masked; absent or empty members
/// are no row.
class DocumentDetailView final {
public:
    DocumentDetailView() = delete;
    static std::vector<DetailSection> sections(const davivived::VaultItem::BankAccount& account);
    static std::vector<DetailSection> sections(const davivived::VaultItem::DriversLicense& licence);
    static std::vector<DetailSection> sections(const davivived::VaultItem::Passport& passport);
    /// The caption of a member of these kinds, by its wire name ("Account number", "PIN", ...).
    static QString memberLabel(std::string_view wireName);
};

/// A secure note adds nothing: its text is the item's notes.
class NoteDetailView final {
public:
    NoteDetailView() = delete;
    static std::vector<DetailSection> sections() { return {}; }
};

/// The "Custom fields" section, or nothing for no fields.
class CustomFieldsSection final {
public:
    CustomFieldsSection() = delete;
    static std::optional<DetailSection> section(const std::vector<davivived::VaultItem::CustomField>& fields);
};

/// The whole detail of an item: the kind-specific sections, "Notes", the custom fields and
/// the folder.
class DetailLayout final {
public:
    DetailLayout() = delete;
    /// For an item whose organisation hides its secrets, every concealed row already reads
    /// "Hidden by «organisation»" (see hideConcealed).
    /// `withhold`: the item asks for the master password and it was not confirmed yet; every
    /// concealed row is withheld (see withholdConcealed).
    static std::vector<DetailSection> sections(const davivived::VaultItem& item, bool withhold = false);
    /// "Hidden by «organisation»": what stands in for a value the item's organisation hides.
    static QString hiddenLine(const davivived::VaultItem& item);
    /// When the item's organisation hides its secrets, turns every concealed row into a plain
    /// row that reads hiddenLine() and offers no copy, so that no widget ever holds the value;
    /// otherwise leaves the sections alone. Whatever concealed row a kind adds is caught here.
    static void hideConcealed(std::vector<DetailSection>& sections, const davivived::VaultItem& item);
    /// Drops the value of every concealed row (secret rows and the one-time code) and marks it
    /// withheld, so that no widget holds it before the master password is confirmed. A code
    /// whose seed gives no configuration stays a code row that shows nothing. What an
    /// organisation hides stays hidden (those rows are plain already).
    static void withholdConcealed(std::vector<DetailSection>& sections);
};

}  // namespace corvanta
