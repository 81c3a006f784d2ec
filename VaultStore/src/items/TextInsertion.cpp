/*
 * Turns a vault item into a numbered list of labelled fields that can be inserted as text, and
 * filters items down to those that have any such field. FieldList hands out ids in insertion order
 * and skips empty values. Helpers for each kind choose the labels and decide which fields are
 * secret. A one-time code field keeps the seed, and resolvedText turns it into digits for a given
 * instant. Equality and hashing both compare texts by canonical equivalence, so they stay
 * consistent.
 */
#include "vaultstore/items/TextInsertion.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"

#include "items/TextFields.hpp"

#include <fmt/format.h>

namespace vaultstore {
namespace {

using davivived::SecureString;
using davivived::VaultItem;
namespace text = davivived::text;

class FieldList {
public:
    // Empty values add nothing and take no id, so ids stay contiguous from 0.
    void addText(std::string label, std::string_view value, bool secret) {
        if (value.empty()) return;
        // The value is copied straight from the view into a SecureString.
        add(std::move(label), InsertableField::Text{SecureString(value.data(), value.size())}, secret);
    }
    template <typename Text>
    void addText(std::string label, const std::optional<Text>& value, bool secret = false) {
        addText(std::move(label), items::textOf(value), secret);
    }
    void add(std::string label, InsertableField::Value value, bool secret) {
        // The id is the field's position in the list at the time it was added.
        fields_.push_back(InsertableField{
            .id = fields_.size(), .label = std::move(label), .value = std::move(value), .isSecret = secret});
    }
    std::vector<InsertableField> take() { return std::move(fields_); }

private:
    std::vector<InsertableField> fields_;
};

void addLogin(FieldList& list, const VaultItem::Login& login) {
    list.addText("Username", login.username);
    list.addText("Password", login.password, true);
    const std::string_view seed = items::textOf(login.totpSeed);
    // The field stores the seed rather than a code, and only when the seed yields a configuration;
    // resolvedText produces the digits later.
    if (!seed.empty() && davivived::Totp::config(seed)) {
        list.add("One-time code", InsertableField::OneTimeCode{SecureString(seed.data(), seed.size())}, false);
    }
    for (std::size_t position = 0; position < login.uris.size(); ++position) {
        // Numbers follow the position in uris, empty entries included: with an empty second uri
        // the labels are Website 1 and Website 3.
        list.addText(fmt::format("Website {}", position + 1), login.uris[position], false);
    }
}

void addCard(FieldList& list, const VaultItem::Card& card) {
    list.addText("Cardholder Name", card.cardholderName);
    list.addText("Number", card.number, true);
    std::string expiration;
    for (const auto* part : {&card.expMonth, &card.expYear}) {
        const std::string_view value = items::textOf(*part);
        if (value.empty()) continue;
        // Month and year are joined with a slash only when both exist: 04 and 2027 give 04/2027,
        // while a year alone gives 2027.
        if (!expiration.empty()) expiration += '/';
        expiration += value;
    }
    // An empty expiration adds no field.
    list.addText("Expiration", expiration, false);
    list.addText("Security Code", card.code, true);
}

void addIdentity(FieldList& list, const VaultItem::Identity& identity) {
    list.addText("Title", identity.title);
    list.addText("First Name", identity.firstName);
    list.addText("Middle Name", identity.middleName);
    list.addText("Last Name", identity.lastName);
    list.addText("Address 1", identity.address1);
    list.addText("Address 2", identity.address2);
    list.addText("Address 3", identity.address3);
    list.addText("City", identity.city);
    list.addText("State", identity.state);
    list.addText("Postal Code", identity.postalCode);
    list.addText("Country", identity.country);
    list.addText("Company", identity.company);
    list.addText("Email", identity.email);
    list.addText("Phone", identity.phone);
    list.addText("SSN", identity.ssn, true);
    list.addText("Username", identity.username);
    list.addText("Passport Number", identity.passportNumber, true);
    list.addText("License Number", identity.licenseNumber, true);
}

void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

bool operator==(const InsertableField::Text& a, const InsertableField::Text& b) {
    return text::canonicallyEquivalent(a.text, b.text);
}

bool operator==(const InsertableField::OneTimeCode& a, const InsertableField::OneTimeCode& b) {
    return text::canonicallyEquivalent(a.seed, b.seed);
}

bool operator==(const InsertableField& a, const InsertableField& b) {
    // Texts compare by canonical equivalence, so precomposed and decomposed forms of the same
    // label or value are equal.
    return a.id == b.id && text::canonicallyEquivalent(a.label, b.label) && a.value == b.value &&
           a.isSecret == b.isSecret;
}

std::size_t InsertableField::hashValue() const {
    std::size_t seed = std::hash<std::size_t>{}(id);
    // canonicalHash matches the canonical equality used by operator==, so equal fields hash alike.
    combine(seed, text::canonicalHash(label));
    // The variant index is mixed in, so a text and a one-time seed with the same characters hash
    // apart.
    combine(seed, value.index());
    combine(seed, std::visit(
                      [](const auto& v) -> std::size_t {
                          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Text>) {
                              return text::canonicalHash(v.text);
                          } else {
                              return text::canonicalHash(v.seed);
                          }
                      },
                      value));
    combine(seed, isSecret ? 1 : 2);
    return seed;
}

std::optional<SecureString> InsertableField::resolvedText(davivived::Instant at) const {
    if (const auto* plain = std::get_if<Text>(&value)) return plain->text;
    const auto& code = std::get<OneTimeCode>(value);
    const auto config = davivived::Totp::config(code.seed);
    // A seed that does not parse yields no text rather than a wrong code.
    if (!config) return std::nullopt;
    const std::string digits = davivived::Totp::code(*config, at);
    return SecureString(digits.data(), digits.size());
}

std::vector<InsertableField> TextInsertion::insertableFields(const VaultItem& item) {
    FieldList list;
    if (const auto* login = std::get_if<VaultItem::Login>(&item.content)) {
        addLogin(list, *login);
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        addCard(list, *card);
    } else if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content)) {
        addIdentity(list, *identity);
    } else {
        // Kinds other than login, card and identity insert their notes; logins, cards and
        // identities never insert notes here.
        list.addText("Note", item.notes);
    }
    for (const VaultItem::CustomField& field : item.customFields) {
        // Boolean fields are skipped, an unnamed field is labelled Field, and hidden fields are
        // marked secret.
        if (field.kind == VaultItem::CustomField::Kind::boolean) continue;
        const std::string_view name = items::textOf(field.name);
        list.addText(name.empty() ? std::string("Field") : std::string(name), items::textOf(field.value),
                     field.kind == VaultItem::CustomField::Kind::hidden);
    }
    return list.take();
}

std::vector<VaultItem> TextInsertion::listResults(const std::vector<VaultItem>& in, std::string_view query) {
    const text::FoldedSearch search(text::trimmedWhitespaceAndNewlinesView(query), text::Folding::caseOnly);
    std::vector<VaultItem> kept;
    for (const VaultItem& item : in) {
        // An item is listed only when at least one of its fields would be insertable, which means
        // its full field list is built here.
        if (insertableFields(item).empty()) continue;
        // A blank query keeps every such item; otherwise the case-folded query must occur in the
        // name or in a login's username.
        if (!search.isEmpty()) {
            const VaultItem::Login* login = item.login();
            const bool found = search.occursIn(item.name) ||
                               (login != nullptr && login->username && search.occursIn(*login->username));
            if (!found) continue;
        }
        kept.push_back(item);
    }
    return kept;
}

}  // namespace vaultstore
