#pragma once
// The decrypted form of the vault that every other part of the system reads.
//
// Items are plain values: every member is set when the value is made, copies are
// independent, and nothing refers back to a session, a key or a server document.
// Build them with designated initialisers in declaration order; edit through an item
// draft, never by changing an item. An item's identity is its `id`.
//
// Equality compares every member in declaration order with no tolerance: texts as
// canonically equivalent Unicode (any composition of accents), dates as instants,
// lists element by element in order. Hashing agrees with equality.
//
// Decrypted secrets (passwords, former passwords, the one-time-code seed, card number and
// code, SSN, passport and licence numbers, custom-field values) are SecureString: wiped
// when released. Read them through std::string_view.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/Attachment.hpp"
#include "davivived/model/ItemKind.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace davivived {

/// A member of a personal document: its wire name and where the record keeps it.
template <typename Document>
struct DocumentMember {
    std::string_view wireName;
    std::optional<SecureString> Document::*member;
};

struct VaultItem {
    struct PasswordHistoryEntry {
        /// A former password.
        SecureString password;
        /// When it stopped being the password; may be absent.
        std::optional<Instant> lastUsedDate{};

        friend bool operator==(const PasswordHistoryEntry& a, const PasswordHistoryEntry& b);
        std::size_t hashValue() const;
    };

    struct Login {
        std::optional<std::string> username{};
        std::optional<SecureString> password{};
        /// The one-time-code secret or otpauth link, as stored.
        std::optional<SecureString> totpSeed{};
        /// The website addresses, in server order.
        std::vector<std::string> uris{};
        std::vector<Passkey> passkeys{};
        /// Earlier passwords, in server order.
        std::vector<PasswordHistoryEntry> passwordHistory{};

        friend bool operator==(const Login& a, const Login& b);
        std::size_t hashValue() const;
    };

    struct Card {
        std::optional<std::string> cardholderName{};
        std::optional<std::string> brand{};
        std::optional<SecureString> number{};
        /// Expiry month and year as the texts the user stored, not numbers.
        std::optional<std::string> expMonth{};
        std::optional<std::string> expYear{};
        std::optional<SecureString> code{};

        /// The last four characters of `number` that are numbers (single Unicode
        /// scalars with a numeric type: digits of any script, superscripts, fractions,
        /// Roman numerals); spaces, hyphens, letters and characters made of several
        /// scalars are passed over. Nothing when fewer than four remain.
        std::optional<std::string> lastFour() const;

        friend bool operator==(const Card& a, const Card& b);
        std::size_t hashValue() const;
    };

    struct Identity {
        std::optional<std::string> title{};
        std::optional<std::string> firstName{};
        std::optional<std::string> middleName{};
        std::optional<std::string> lastName{};
        std::optional<std::string> address1{};
        std::optional<std::string> address2{};
        std::optional<std::string> address3{};
        std::optional<std::string> city{};
        std::optional<std::string> state{};
        std::optional<std::string> postalCode{};
        std::optional<std::string> country{};
        std::optional<std::string> company{};
        std::optional<std::string> email{};
        std::optional<std::string> phone{};
        std::optional<SecureString> ssn{};
        std::optional<std::string> username{};
        std::optional<SecureString> passportNumber{};
        std::optional<SecureString> licenseNumber{};

        /// First, middle and last name, each trimmed of spaces and tabs at both ends
        /// (line breaks stay), empty ones left out, joined with one space; nothing when
        /// no part is left. The title takes no part.
        std::optional<std::string> fullName() const;

        friend bool operator==(const Identity& a, const Identity& b);
        std::size_t hashValue() const;
    };

    struct CustomField {
        /// How the value is meant; the server numbers these 0, 1 and 2.
        enum class Kind : std::uint8_t { text, hidden, boolean };

        std::optional<std::string> name{};
        /// Wiped whatever the kind: a hidden field's value is a secret, and an edit may
        /// change the kind of a field without moving its value.
        std::optional<SecureString> value{};
        Kind kind = Kind::text;

        /// True exactly when the kind is boolean and the value, lower-cased (Unicode
        /// default mapping, no trimming), is "true".
        bool booleanValue() const;

        /// 0 text, 1 hidden, 2 boolean; every other number gives nothing.
        static std::optional<Kind> kindFromServerType(std::int64_t type) noexcept;
        static std::int64_t serverType(Kind kind) noexcept;

        friend bool operator==(const CustomField& a, const CustomField& b);
        std::size_t hashValue() const;
    };

    /// The content of a secure note: none (its text is the item's notes).
    struct SecureNote {
        friend bool operator==(const SecureNote&, const SecureNote&) noexcept { return true; }
    };

    /// An SSH key: the private key as stored (OpenSSH or PEM text), the public key line and
    /// the fingerprint ("SHA256:..."), each as the server holds it.
    struct SshKey {
        std::optional<SecureString> privateKey{};
        std::optional<std::string> publicKey{};
        std::optional<std::string> keyFingerprint{};

        friend bool operator==(const SshKey& a, const SshKey& b);
        std::size_t hashValue() const;
    };

    // The personal documents: every member an optional text in wiped memory (they are
    // identity documents, and some members are secrets), declared in the order of the wire
    // record, whose member names `members` gives beside them.
    struct BankAccount {
        std::optional<SecureString> bankName{}, nameOnAccount{}, accountType{}, accountNumber{}, routingNumber{},
            branchNumber{}, pin{}, swiftCode{}, iban{}, bankContactPhone{};

        static const std::array<DocumentMember<BankAccount>, 10>& members() noexcept;
        friend bool operator==(const BankAccount& a, const BankAccount& b);
        std::size_t hashValue() const;
    };

    struct DriversLicense {
        std::optional<SecureString> firstName{}, middleName{}, lastName{}, dateOfBirth{}, licenseNumber{},
            issuingCountry{}, issuingState{}, issueDate{}, issuingAuthority{}, expirationDate{}, licenseClass{};

        static const std::array<DocumentMember<DriversLicense>, 11>& members() noexcept;
        friend bool operator==(const DriversLicense& a, const DriversLicense& b);
        std::size_t hashValue() const;
    };

    struct Passport {
        std::optional<SecureString> surname{}, givenName{}, dateOfBirth{}, sex{}, birthPlace{}, nationality{},
            passportNumber{}, passportType{}, issuingCountry{}, issuingAuthority{}, issueDate{}, expirationDate{},
            nationalIdentificationNumber{};

        static const std::array<DocumentMember<Passport>, 13>& members() noexcept;
        friend bool operator==(const Passport& a, const Passport& b);
        std::size_t hashValue() const;
    };

    /// What kind of item it is, with its kind's data; in the order of ItemKind.
    using Content = std::variant<Login, SecureNote, Card, Identity, SshKey, BankAccount, DriversLicense, Passport>;

    /// The server's cipher id: the item's identity.
    std::string id;
    std::string name;
    std::optional<std::string> notes{};
    bool favorite = false;
    /// The cipher's "reprompt" is 1: its secrets show only after the person confirms the
    /// master password, so nothing hands them out without asking.
    bool reprompt = false;
    /// Absent when the item is in no folder, or was built without the folder list.
    std::optional<std::string> folderName{};
    std::optional<std::string> folderId{};
    /// The server's revision date of the item.
    Instant revisionDate{};
    /// When the person archived it; absent for an item that is not archived. An archived
    /// item stays out of every list, search and fill but its own.
    std::optional<Instant> archivedDate{};
    /// In server order.
    std::vector<CustomField> customFields{};
    Content content{SecureNote{}};
    /// The item's files, in server order.
    std::vector<Attachment> attachments{};

    // ----- Sharing: an organisation's item, and what the organisation lets the person do.
    /// The organisation the item belongs to; absent for the person's own items.
    std::optional<std::string> organizationId{};
    /// That organisation's name (plain text on the server).
    std::optional<std::string> organizationName{};
    /// The collections the item is in, in server order.
    std::vector<std::string> collectionIds{};
    /// The cipher's "edit": its members may be changed (favourite and folder always may).
    bool canEdit = true;
    /// The cipher's "viewPassword": false, no concealed value may be shown, copied or exported.
    bool canViewSecrets = true;
    /// Whether it may be moved to the trash or deleted, and restored.
    bool canDelete = true;
    bool canRestore = true;

    /// True when the person has archived the item.
    bool isArchived() const noexcept { return archivedDate.has_value(); }

    /// True for an organisation's item.
    bool isShared() const noexcept { return organizationId.has_value(); }

    /// The ItemKind of the content.
    ItemKind kind() const noexcept;
    /// The login data when the content is a login, else nothing.
    const Login* login() const noexcept;

    /// Every member, folderName and revisionDate included.
    friend bool operator==(const VaultItem& a, const VaultItem& b);
    std::size_t hashValue() const;
};

/// The ItemKind of a content value.
ItemKind kindOf(const VaultItem::Content& content) noexcept;
/// A hash of a content value that agrees with its equality.
std::size_t hashValue(const VaultItem::Content& content);

}  // namespace davivived

template <>
struct std::hash<davivived::VaultItem> {
    std::size_t operator()(const davivived::VaultItem& item) const { return item.hashValue(); }
};
template <>
struct std::hash<davivived::VaultItem::Login> {
    std::size_t operator()(const davivived::VaultItem::Login& login) const { return login.hashValue(); }
};
template <>
struct std::hash<davivived::VaultItem::Card> {
    std::size_t operator()(const davivived::VaultItem::Card& card) const { return card.hashValue(); }
};
template <>
struct std::hash<davivived::VaultItem::Identity> {
    std::size_t operator()(const davivived::VaultItem::Identity& identity) const { return identity.hashValue(); }
};
template <>
struct std::hash<davivived::VaultItem::CustomField> {
    std::size_t operator()(const davivived::VaultItem::CustomField& field) const { return field.hashValue(); }
};
template <>
struct std::hash<davivived::VaultItem::PasswordHistoryEntry> {
    std::size_t operator()(const davivived::VaultItem::PasswordHistoryEntry& entry) const { return entry.hashValue(); }
};
