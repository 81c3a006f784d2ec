#pragma once
// The editable form of one vault item: every field of every kind held as text that is
// never absent, so that an editor binds its fields, switches and lists to it directly.
//
// The rules sit at the two ends. From an item, every stored value is copied as it is
// (absent values become empty text, website rows and expiry texts are not touched).
// Into a draft for the write path: texts are trimmed of white space and line breaks at
// both ends and become absent when nothing is left; the name is trimmed but never made
// absent; the login password and custom-field values are never trimmed (absent only when
// empty); website rows are trimmed and empty rows dropped. Only the fields of the form's
// own kind reach the draft. Each custom field remembers the position of the stored field
// it was made from, so the writer replaces that field in place and removes the stored
// fields the form no longer holds.
//
// The form holds no id, revision date, folder name, passkeys or history: the write path
// carries passkeys and history over from the stored document.
//
// Secrets (password, one-time-code seed, card number and code, identity numbers,
// custom-field values) are held in wiped text.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SshKey.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/model/ItemKind.hpp"
#include "davivived/model/VaultItem.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vaultstore {

struct BrowserItemDraft;
struct TotpSeed;

/// One custom field as the form edits it. Its id (the identity of its row in lists),
/// kind and source index are fixed; the name and value change as the user types.
class FormCustomField {
public:
    using Kind = davivived::VaultItem::CustomField::Kind;

    FormCustomField(davivived::Uuid id, std::string fieldName, davivived::SecureString fieldValue, Kind kind,
                    std::optional<std::int64_t> sourceIndex)
        : name(std::move(fieldName)), value(std::move(fieldValue)), id_(id), kind_(kind), sourceIndex_(sourceIndex) {}

    std::string name;
    /// For a boolean field, "true" or "false" as the editor's switch writes it.
    davivived::SecureString value;

    const davivived::Uuid& id() const noexcept { return id_; }
    Kind kind() const noexcept { return kind_; }
    /// The position (from 0) of the stored custom field this one was made from; absent for
    /// a field added in the form.
    const std::optional<std::int64_t>& sourceIndex() const noexcept { return sourceIndex_; }

    /// Same id, name, value, kind and source index; texts as canonically equivalent Unicode.
    friend bool operator==(const FormCustomField& a, const FormCustomField& b);

private:
    davivived::Uuid id_;
    Kind kind_;
    std::optional<std::int64_t> sourceIndex_;
};

class ItemForm {
public:
    /// The empty form of a new item of that kind: every text empty, not a favourite, no
    /// folder, no website rows, no custom fields.
    explicit ItemForm(davivived::ItemKind kind) : kind_(kind) {}

    /// The form of an existing item.
    static ItemForm fromItem(const davivived::VaultItem& item);
    /// A new login from a draft the browser proposed: its name (else "New Login", nothing
    /// trimmed), its password unchanged and its address as the only website row (none when
    /// empty).
    static ItemForm newLoginFrom(const BrowserItemDraft& draft);
    /// A new login from a scanned one-time-code seed: named after its issuer, else its
    /// account, else "One-Time Code"; the account as user name; the seed as scanned.
    static ItemForm newLoginWith(const TotpSeed& seed);

    /// Fixed when the form is built: an edit never changes an item's kind.
    davivived::ItemKind kind() const noexcept { return kind_; }

    std::string name;
    std::string notes;
    bool favorite = false;
    std::optional<std::string> folderId{};
    /// "Ask for master password": the item's secrets show only after the person confirms it.
    /// A new item's is off. The draft writes "reprompt" (1 or 0) only when the box differs
    /// from what the item held, so any other value a server keeps stays as it is.
    bool askForMasterPassword = false;
    /// The organisation that hides this item's concealed values from the person (its name),
    /// or nothing: the editor shows no such value and the save sends them back unchanged.
    std::optional<std::string> hiddenBy;

    // Login
    std::string username;
    davivived::SecureString password;
    davivived::SecureString totpSeed;
    std::vector<std::string> uris;

    // Card
    std::string cardholderName;
    std::string brand;
    davivived::SecureString number;
    std::string expMonth;
    std::string expYear;
    davivived::SecureString securityCode;

    // Identity
    std::string title;
    std::string firstName;
    std::string middleName;
    std::string lastName;
    std::string company;
    std::string identityUsername;
    std::string email;
    std::string phone;
    std::string address1;
    std::string address2;
    std::string address3;
    std::string city;
    std::string state;
    std::string postalCode;
    std::string country;
    davivived::SecureString ssn;
    davivived::SecureString passportNumber;
    davivived::SecureString licenseNumber;

    std::vector<FormCustomField> customFields;

    /// The own data of an SSH key, bank account, driver's licence or passport, which the form
    /// does not edit: an existing item's as it is (the writer sends the stored members back
    /// unchanged), a new SSH key's as generated or pasted (setSshKey). Absent for the other
    /// kinds and for a new SSH key that has no key yet.
    std::optional<davivived::VaultItem::Content> keptContent;

    /// Puts a generated or pasted key into a new SSH key's form.
    void setSshKey(const davivived::SshKey& key);
    /// The SSH key the form holds, if any.
    const davivived::VaultItem::SshKey* sshKey() const noexcept;

    /// True exactly when the trimmed name is not empty and, for a kind whose own data the form
    /// does not edit, that data is there (a new SSH key needs its key).
    bool canSave() const;
    /// True when the trimmed seed is not empty and cannot be read as a one-time-code
    /// configuration. It only informs: the draft carries the seed all the same.
    bool hasUnusableTotpSeed() const;
    /// What the write path receives, computed afresh on every call; the form is unchanged.
    davivived::ItemDraft draft() const;

    /// Appends a new field: empty name, value "false" for a boolean and empty otherwise,
    /// no source index.
    void addCustomField(FormCustomField::Kind kind);
    /// Removes the fields at these positions of the list as it was before the call;
    /// positions at or past its end are ignored.
    void removeCustomFields(const std::set<std::size_t>& at);

    /// Puts a scanned seed into the form: the seed replaces the form's one; an empty name
    /// becomes the issuer, else the account; an empty user name becomes the account.
    void apply(const TotpSeed& scanned);

    /// All properties equal, in declaration order; texts as canonically equivalent Unicode.
    friend bool operator==(const ItemForm& a, const ItemForm& b);

private:
    davivived::ItemKind kind_;
    /// The box as the item held it (the server's "reprompt" was 1).
    bool storedAskForMasterPassword_ = false;
};

}  // namespace vaultstore
