/*
 * An edit form for a vault item. fromItem copies an item's texts into plain form fields for
 * editing, and draft() turns them back into an ItemDraft, trimming texts and dropping empty ones.
 * Login, card and identity map field by field, while the other kinds keep their whole content in
 * keptContent. Equality compares texts by canonical Unicode equivalence. Custom fields remember
 * their original position so draft() can tie them back to the stored fields.
 */
#include "vaultstore/items/ItemForm.hpp"

#include "vaultstore/items/BrowserItemDraft.hpp"
#include "vaultstore/items/TotpSeed.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"

#include "items/TextFields.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <variant>

namespace vaultstore {
namespace {

using davivived::SecureString;
using davivived::VaultItem;
namespace text = davivived::text;

// For example, a precomposed "é" and "e" followed by a combining accent count as the same.
bool same(std::string_view a, std::string_view b) {
    return text::canonicallyEquivalent(a, b);
}

// Absent and present never match, so nullopt and "" differ.
bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same(*a, *b);
}

// T: trimmed of white space and line breaks at both ends, absent when nothing is left.
template <typename Text>
void putTrimmed(std::optional<Text>& target, std::string_view value) {
    items::assignOrClear(target, text::trimmedWhitespaceAndNewlinesView(value));
}

VaultItem::Login loginOf(const ItemForm& form) {
    VaultItem::Login login;
    putTrimmed(login.username, form.username);
    // Passwords are not trimmed, because leading and trailing spaces are part of them.
    items::assignOrClear(login.password, form.password);
    putTrimmed(login.totpSeed, form.totpSeed);
    for (const std::string& row : form.uris) {
        // Blank rows are dropped and the rest are trimmed, keeping their order.
        const std::string_view trimmed = text::trimmedWhitespaceAndNewlinesView(row);
        if (!trimmed.empty()) login.uris.emplace_back(trimmed);
    }
    return login;
}

VaultItem::Card cardOf(const ItemForm& form) {
    VaultItem::Card card;
    putTrimmed(card.cardholderName, form.cardholderName);
    putTrimmed(card.brand, form.brand);
    putTrimmed(card.number, form.number);
    putTrimmed(card.expMonth, form.expMonth);
    putTrimmed(card.expYear, form.expYear);
    putTrimmed(card.code, form.securityCode);
    return card;
}

VaultItem::Identity identityOf(const ItemForm& form) {
    VaultItem::Identity identity;
    putTrimmed(identity.title, form.title);
    putTrimmed(identity.firstName, form.firstName);
    putTrimmed(identity.middleName, form.middleName);
    putTrimmed(identity.lastName, form.lastName);
    putTrimmed(identity.address1, form.address1);
    putTrimmed(identity.address2, form.address2);
    putTrimmed(identity.address3, form.address3);
    putTrimmed(identity.city, form.city);
    putTrimmed(identity.state, form.state);
    putTrimmed(identity.postalCode, form.postalCode);
    putTrimmed(identity.country, form.country);
    putTrimmed(identity.company, form.company);
    putTrimmed(identity.email, form.email);
    putTrimmed(identity.phone, form.phone);
    putTrimmed(identity.ssn, form.ssn);
    putTrimmed(identity.username, form.identityUsername);
    putTrimmed(identity.passportNumber, form.passportNumber);
    putTrimmed(identity.licenseNumber, form.licenseNumber);
    return identity;
}

// The content of a kind with every member absent.
VaultItem::Content emptyContent(davivived::ItemKind kind) {
    switch (kind) {
        case davivived::ItemKind::login:
            return VaultItem::Login{};
        case davivived::ItemKind::secureNote:
            return VaultItem::SecureNote{};
        case davivived::ItemKind::card:
            return VaultItem::Card{};
        case davivived::ItemKind::identity:
            return VaultItem::Identity{};
        case davivived::ItemKind::sshKey:
            return VaultItem::SshKey{};
        case davivived::ItemKind::bankAccount:
            return VaultItem::BankAccount{};
        case davivived::ItemKind::driversLicense:
            return VaultItem::DriversLicense{};
        case davivived::ItemKind::passport:
            return VaultItem::Passport{};
    }
    // A value outside the listed kinds falls back to a secure note.
    return VaultItem::SecureNote{};
}

template <typename Target, typename Source>
void copyText(Target& target, const Source& stored) {
    // Goes through textOf so that a target of any string type, SecureString included, can take the
    // stored text.
    const std::string_view value = items::textOf(stored);
    target.assign(value.data(), value.size());
}

}  // namespace

// Ids come from Uuid::random in fromItem and addCustomField, so two fields with the same text but
// made separately compare unequal.
bool operator==(const FormCustomField& a, const FormCustomField& b) {
    return a.id_ == b.id_ && same(a.name, b.name) && same(a.value, b.value) && a.kind_ == b.kind_ &&
           a.sourceIndex_ == b.sourceIndex_;
}

ItemForm ItemForm::fromItem(const VaultItem& item) {
    ItemForm form(item.kind());
    form.name = item.name;
    copyText(form.notes, item.notes);
    form.favorite = item.favorite;
    form.folderId = item.folderId;
    form.askForMasterPassword = item.reprompt;
    // Remembered so that draft() sets reprompt only when the user changed it.
    form.storedAskForMasterPassword_ = item.reprompt;
    // When secrets can't be viewed, hiddenBy takes the organisation name, or an empty text when
    // there is none.
    if (!item.canViewSecrets) form.hiddenBy = item.organizationName.value_or(std::string());
    form.customFields.reserve(item.customFields.size());
    // Each field keeps its index in the stored list as its source index.
    for (std::size_t position = 0; position < item.customFields.size(); ++position) {
        const VaultItem::CustomField& stored = item.customFields[position];
        const std::string_view value = items::textOf(stored.value);
        form.customFields.emplace_back(davivived::Uuid::random(), std::string(items::textOf(stored.name)),
                                       SecureString(value.data(), value.size()), stored.kind,
                                       static_cast<std::int64_t>(position));
    }
    if (const auto* login = std::get_if<VaultItem::Login>(&item.content)) {
        copyText(form.username, login->username);
        copyText(form.password, login->password);
        copyText(form.totpSeed, login->totpSeed);
        form.uris = login->uris;
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        copyText(form.cardholderName, card->cardholderName);
        copyText(form.brand, card->brand);
        copyText(form.number, card->number);
        copyText(form.expMonth, card->expMonth);
        copyText(form.expYear, card->expYear);
        copyText(form.securityCode, card->code);
    } else if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content)) {
        copyText(form.title, identity->title);
        copyText(form.firstName, identity->firstName);
        copyText(form.middleName, identity->middleName);
        copyText(form.lastName, identity->lastName);
        copyText(form.company, identity->company);
        copyText(form.identityUsername, identity->username);
        copyText(form.email, identity->email);
        copyText(form.phone, identity->phone);
        copyText(form.address1, identity->address1);
        copyText(form.address2, identity->address2);
        copyText(form.address3, identity->address3);
        copyText(form.city, identity->city);
        copyText(form.state, identity->state);
        copyText(form.postalCode, identity->postalCode);
        copyText(form.country, identity->country);
        copyText(form.ssn, identity->ssn);
        copyText(form.passportNumber, identity->passportNumber);
        copyText(form.licenseNumber, identity->licenseNumber);
    } else if (!item.kind().isOriginal()) {
        form.keptContent = item.content;
    }
    return form;
}

ItemForm ItemForm::newLoginFrom(const BrowserItemDraft& draft) {
    ItemForm form(davivived::ItemKind::login);
    // Named "New Login" when the draft has no name. A URI row is added only when the draft has
    // one.
    form.name = draft.name.empty() ? std::string("New Login") : draft.name;
    form.password.assign(draft.password.data(), draft.password.size());
    if (!draft.uri.empty()) form.uris.push_back(draft.uri);
    return form;
}

ItemForm ItemForm::newLoginWith(const TotpSeed& seed) {
    ItemForm form(davivived::ItemKind::login);
    // Named by the issuer, else by the account, else "One-Time Code".
    form.name = seed.issuer ? *seed.issuer : seed.account ? *seed.account : std::string("One-Time Code");
    form.username = seed.account.value_or(std::string());
    form.totpSeed = seed.raw;
    return form;
}

// The seed is always replaced, but name and username are filled only when empty. For example, a
// form named "Mail" keeps that name after a scan with an issuer.
void ItemForm::apply(const TotpSeed& scanned) {
    totpSeed = scanned.raw;
    if (name.empty()) {
        if (scanned.issuer) {
            name = *scanned.issuer;
        } else if (scanned.account) {
            name = *scanned.account;
        }
    }
    if (username.empty() && scanned.account) username = *scanned.account;
}

bool ItemForm::canSave() const {
    // A kind not reported original also needs keptContent. For every kind the trimmed name must
    // not be empty, so a name of "  " cannot be saved.
    if (!kind_.isOriginal() && !keptContent) return false;
    return !text::trimmedWhitespaceAndNewlinesView(name).empty();
}

void ItemForm::setSshKey(const davivived::SshKey& key) {
    keptContent =
        VaultItem::SshKey{.privateKey = key.privateKey, .publicKey = key.publicKey, .keyFingerprint = key.fingerprint};
}

const VaultItem::SshKey* ItemForm::sshKey() const noexcept {
    // Null both when nothing is kept and when the kept content is of another kind.
    return keptContent ? std::get_if<VaultItem::SshKey>(&*keptContent) : nullptr;
}

bool ItemForm::hasUnusableTotpSeed() const {
    const std::string_view seed = text::trimmedWhitespaceAndNewlinesView(totpSeed);
    // An empty seed counts as usable, meaning no seed. Only a non-empty seed that Totp::config
    // rejects is unusable.
    return !seed.empty() && !davivived::Totp::config(seed).has_value();
}

davivived::ItemDraft ItemForm::draft() const {
    davivived::ItemDraft result{
        .name = std::string(text::trimmedWhitespaceAndNewlinesView(name)),
        .notes = std::nullopt,
        .favorite = favorite,
        .folderId = folderId,
        .customFields = {},
        .content = VaultItem::SecureNote{},
    };
    putTrimmed(result.notes, notes);
    // Left unset unless toggled; true becomes 1 and false becomes 0.
    if (askForMasterPassword != storedAskForMasterPassword_) result.reprompt = askForMasterPassword ? 1 : 0;
    result.customFields.reserve(customFields.size());
    for (const FormCustomField& field : customFields) {
        VaultItem::CustomField edited;
        putTrimmed(edited.name, field.name);
        // Values are not trimmed; an empty value becomes absent.
        items::assignOrClear(edited.value, field.value);
        edited.kind = field.kind();
        // Fields added in the form carry no source index.
        result.customFields.emplace_back(std::move(edited), field.sourceIndex());
    }
    switch (kind_) {
        case davivived::ItemKind::login:
            result.content = loginOf(*this);
            break;
        case davivived::ItemKind::card:
            result.content = cardOf(*this);
            break;
        case davivived::ItemKind::identity:
            result.content = identityOf(*this);
            break;
        case davivived::ItemKind::secureNote:
            // A secure note keeps the SecureNote set in the initialiser above.
            break;
        case davivived::ItemKind::sshKey:
        case davivived::ItemKind::bankAccount:
        case davivived::ItemKind::driversLicense:
        case davivived::ItemKind::passport:
            // Falls back to empty content of the kind when nothing was kept.
            result.content = keptContent ? *keptContent : emptyContent(kind_);
            break;
    }
    return result;
}

void ItemForm::addCustomField(FormCustomField::Kind fieldKind) {
    customFields.emplace_back(davivived::Uuid::random(), std::string(),
                              SecureString(fieldKind == FormCustomField::Kind::boolean ? "false" : ""), fieldKind,
                              std::nullopt);
}

void ItemForm::removeCustomFields(const std::set<std::size_t>& at) {
    // From the highest position down, so that every position names the list as it was.
    for (auto position = at.rbegin(); position != at.rend(); ++position) {
        // Out-of-range positions are ignored. For example, {0, 2} on [A, B, C] erases C, then A,
        // leaving [B].
        if (*position < customFields.size()) {
            customFields.erase(customFields.begin() + static_cast<std::ptrdiff_t>(*position));
        }
    }
}

bool operator==(const ItemForm& a, const ItemForm& b) {
    if (a.kind_ != b.kind_ || !same(a.name, b.name) || !same(a.notes, b.notes) || a.favorite != b.favorite ||
        !sameOptional(a.folderId, b.folderId) || a.askForMasterPassword != b.askForMasterPassword) {
        return false;
    }
    // The two arrays list the same fields in the same order. Fields of every kind are compared,
    // whatever the form's kind.
    const std::string_view left[] = {
        a.username,       a.password,      a.totpSeed,   a.cardholderName, a.brand,
        a.number,         a.expMonth,      a.expYear,    a.securityCode,   a.title,
        a.firstName,      a.middleName,    a.lastName,   a.company,        a.identityUsername,
        a.email,          a.phone,         a.address1,   a.address2,       a.address3,
        a.city,           a.state,         a.postalCode, a.country,        a.ssn,
        a.passportNumber, a.licenseNumber,
    };
    const std::string_view right[] = {
        b.username,       b.password,      b.totpSeed,   b.cardholderName, b.brand,
        b.number,         b.expMonth,      b.expYear,    b.securityCode,   b.title,
        b.firstName,      b.middleName,    b.lastName,   b.company,        b.identityUsername,
        b.email,          b.phone,         b.address1,   b.address2,       b.address3,
        b.city,           b.state,         b.postalCode, b.country,        b.ssn,
        b.passportNumber, b.licenseNumber,
    };
    // Compares the kind-specific texts pair by pair and returns false at the first one that is not
    // canonically equivalent.
    for (std::size_t i = 0; i < std::size(left); ++i) {
        if (!same(left[i], right[i])) return false;
    }
    // The website rows and the custom fields compare as ordered lists.
    return std::equal(a.uris.begin(), a.uris.end(), b.uris.begin(), b.uris.end(),
                      [](const std::string& x, const std::string& y) { return same(x, y); }) &&
           a.customFields == b.customFields && a.keptContent == b.keptContent;
}

}  // namespace vaultstore
