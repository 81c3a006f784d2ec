/*
 * Turns a vault item into titled or untitled sections of rows for a detail view.
 * DetailLayout::sections dispatches on the item's content variant to a builder for each kind, then
 * appends notes, custom fields and the folder. Last, it passes the result through hideConcealed
 * and, on request, withholdConcealed. Each row carries a kind, a label, its value as a
 * SecureString, and copy flags. The order matters: hiding runs first, so when an item cannot view
 * secrets its secret rows are already plain, and withholding then affects only its one-time-code
 * rows.
 */
#include "corvanta/display/DetailLayout.hpp"

#include "corvanta/display/DisplayText.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/model/ConcealedMembers.hpp"

#include <QCoreApplication>

#include <string>
#include <type_traits>
#include <utility>

namespace corvanta {

namespace {

// Uses the context "corvanta::DetailLayout", the same one the QT_TRANSLATE_NOOP labels in
// memberLabel are marked with, so their lookups find the same translations.
QString tr(const char* text) {
    return QCoreApplication::translate("corvanta::DetailLayout", text);
}

template <typename Text>
bool present(const std::optional<Text>& text) {
    return text.has_value() && !std::string_view(*text).empty();
}

// reportsCopy follows copyable, so a plain row either copies and reports the copy, or does
// neither.
template <typename Text>
DetailRow plain(const QString& label, const Text& value, bool copyable) {
    DetailRow row;
    row.kind = DetailRow::Kind::plain;
    row.label = label;
    row.value = davivived::SecureString(std::string_view(value));
    row.copyable = copyable;
    row.reportsCopy = copyable;
    return row;
}

// Secret rows are always copyable and always report copies; whether they stay secret is decided
// later by hideConcealed.
template <typename Text>
DetailRow secret(const QString& label, const Text& value) {
    DetailRow row;
    row.kind = DetailRow::Kind::secret;
    row.label = label;
    row.value = davivived::SecureString(std::string_view(value));
    row.copyable = true;
    row.reportsCopy = true;
    return row;
}

}  // namespace

std::vector<DetailSection> LoginDetailView::sections(const davivived::VaultItem::Login& login) {
    std::vector<DetailSection> sections;
    // Username, password and one-time code each get their own untitled section ({} as the title).
    if (present(login.username)) sections.push_back({{}, {plain(tr("Username"), *login.username, true)}});
    if (present(login.password)) sections.push_back({{}, {secret(tr("Password"), *login.password)}});
    if (present(login.totpSeed)) {
        DetailRow code;
        code.kind = DetailRow::Kind::totp;
        code.label = tr("One-time code");
        // The row holds the seed itself rather than a code; withholdConcealed later checks it with
        // Totp::config.
        code.value = *login.totpSeed;
        code.copyable = true;
        code.reportsCopy = true;
        sections.push_back({{}, {std::move(code)}});
    }
    // Every URI goes into one shared "Websites" section, with one copyable row per URI.
    if (!login.uris.empty()) {
        DetailSection websites{tr("Websites"), {}};
        for (const std::string& uri : login.uris) {
            DetailRow row;
            row.kind = DetailRow::Kind::website;
            row.label = tr("Website");
            row.value = davivived::SecureString(std::string_view(uri));
            row.copyable = true;
            row.reportsCopy = true;
            websites.rows.push_back(std::move(row));
        }
        sections.push_back(std::move(websites));
    }
    return sections;
}

std::vector<DetailSection> CardDetailView::sections(const davivived::VaultItem::Card& card) {
    // Card rows share one untitled section, and that section is returned even when it has no rows.
    DetailSection section;
    if (present(card.cardholderName)) section.rows.push_back(plain(tr("Cardholder"), *card.cardholderName, true));
    if (present(card.brand)) section.rows.push_back(plain(tr("Brand"), *card.brand, false));
    if (present(card.number)) section.rows.push_back(secret(tr("Number"), *card.number));
    // The expiry row is added only when DisplayText::cardExpiry yields a value.
    if (const auto expiry = DisplayText::cardExpiry(card)) section.rows.push_back(plain(tr("Expires"), *expiry, true));
    if (present(card.code)) section.rows.push_back(secret(tr("Security code"), *card.code));
    return {std::move(section)};
}

std::vector<DetailSection> IdentityDetailView::sections(const davivived::VaultItem::Identity& identity) {
    std::vector<DetailSection> sections;
    // The Name section is always pushed, even when none of its four rows is present.
    DetailSection name{tr("Name"), {}};
    if (present(identity.title)) name.rows.push_back(plain(tr("Title"), *identity.title, false));
    if (const auto fullName = identity.fullName()) name.rows.push_back(plain(tr("Name"), *fullName, true));
    if (present(identity.username)) name.rows.push_back(plain(tr("Username"), *identity.username, true));
    if (present(identity.company)) name.rows.push_back(plain(tr("Company"), *identity.company, true));
    sections.push_back(std::move(name));

    if (present(identity.email) || present(identity.phone)) {
        DetailSection contact{tr("Contact"), {}};
        if (present(identity.email)) contact.rows.push_back(plain(tr("Email"), *identity.email, true));
        if (present(identity.phone)) contact.rows.push_back(plain(tr("Phone"), *identity.phone, true));
        sections.push_back(std::move(contact));
    }

    // The address lines are joined into one row with newlines. For example, {"1 Main St",
    // "Springfield"} becomes "1 Main St\nSpringfield".
    const std::vector<std::string> lines = DisplayText::addressLines(identity);
    if (!lines.empty()) {
        std::string address;
        for (const std::string& line : lines) {
            if (!address.empty()) address += '\n';
            address += line;
        }
        sections.push_back({tr("Address"), {plain(tr("Address"), address, true)}});
    }

    if (present(identity.ssn) || present(identity.passportNumber) || present(identity.licenseNumber)) {
        DetailSection identifiers{tr("Identifiers"), {}};
        if (present(identity.ssn)) identifiers.rows.push_back(secret(tr("Social security number"), *identity.ssn));
        if (present(identity.passportNumber)) {
            identifiers.rows.push_back(secret(tr("Passport number"), *identity.passportNumber));
        }
        if (present(identity.licenseNumber)) {
            identifiers.rows.push_back(secret(tr("Licence number"), *identity.licenseNumber));
        }
        sections.push_back(std::move(identifiers));
    }
    return sections;
}

std::vector<DetailSection> SshKeyDetailView::sections(const davivived::VaultItem::SshKey& key) {
    DetailSection section;
    if (present(key.privateKey)) {
        DetailRow row = secret(tr("Private key"), *key.privateKey);
        // The private key row stays secret and copyable but does not offer large type.
        row.offersLargeType = false;
        section.rows.push_back(std::move(row));
    }
    if (present(key.publicKey)) section.rows.push_back(plain(tr("Public key"), *key.publicKey, true));
    if (present(key.keyFingerprint)) section.rows.push_back(plain(tr("Fingerprint"), *key.keyFingerprint, true));
    // An empty key yields no section at all, unlike the card builder.
    if (section.rows.empty()) return {};
    return {std::move(section)};
}

namespace {

// Walks the Document::members() table. Each entry gives a member pointer and a wire name, so rows
// appear in table order. isConcealedMember decides for each kind and wire name whether a row is
// secret or plain and copyable.
template <typename Document>
std::vector<DetailSection> documentSections(const Document& document, davivived::ItemKind kind) {
    DetailSection section;
    for (const auto& entry : Document::members()) {
        const auto& value = document.*entry.member;
        if (!present(value)) continue;
        const QString label = DocumentDetailView::memberLabel(entry.wireName);
        section.rows.push_back(davivived::isConcealedMember(kind, entry.wireName) ? secret(label, *value)
                                                                                  : plain(label, *value, true));
    }
    if (section.rows.empty()) return {};
    return {std::move(section)};
}

}  // namespace

std::vector<DetailSection> DocumentDetailView::sections(const davivived::VaultItem::BankAccount& account) {
    return documentSections(account, davivived::ItemKind::bankAccount);
}

std::vector<DetailSection> DocumentDetailView::sections(const davivived::VaultItem::DriversLicense& licence) {
    return documentSections(licence, davivived::ItemKind::driversLicense);
}

std::vector<DetailSection> DocumentDetailView::sections(const davivived::VaultItem::Passport& passport) {
    return documentSections(passport, davivived::ItemKind::passport);
}

// Does a linear search over a fixed table. QT_TRANSLATE_NOOP only marks each text for extraction,
// and tr translates it at lookup time. A wire name missing from the table is shown as-is through
// qText.
QString DocumentDetailView::memberLabel(std::string_view wireName) {
    static const std::pair<std::string_view, const char*> labels[] = {
        {"bankName", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Bank name")},
        {"nameOnAccount", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Name on account")},
        {"accountType", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Account type")},
        {"accountNumber", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Account number")},
        {"routingNumber", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Routing number")},
        {"branchNumber", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Branch number")},
        {"pin", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "PIN")},
        {"swiftCode", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "SWIFT code")},
        {"iban", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "IBAN")},
        {"bankContactPhone", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Bank phone")},
        {"firstName", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "First name")},
        {"middleName", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Middle name")},
        {"lastName", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Last name")},
        {"dateOfBirth", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Date of birth")},
        {"licenseNumber", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Licence number")},
        {"issuingCountry", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Issuing country")},
        {"issuingState", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Issuing state")},
        {"issueDate", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Issue date")},
        {"issuingAuthority", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Issuing authority")},
        {"expirationDate", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Expiry date")},
        {"licenseClass", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Licence class")},
        {"surname", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Surname")},
        {"givenName", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Given name")},
        {"sex", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Sex")},
        {"birthPlace", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Place of birth")},
        {"nationality", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Nationality")},
        {"passportNumber", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Passport number")},
        {"passportType", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "Passport type")},
        {"nationalIdentificationNumber", QT_TRANSLATE_NOOP("corvanta::DetailLayout", "National ID number")},
    };
    for (const auto& [name, label] : labels) {
        if (name == wireName) return tr(label);
    }
    return qText(wireName);
}

std::optional<DetailSection> CustomFieldsSection::section(
    const std::vector<davivived::VaultItem::CustomField>& fields) {
    // No custom fields gives std::nullopt, so no empty "Custom fields" section is added.
    if (fields.empty()) return std::nullopt;
    DetailSection section{tr("Custom fields"), {}};
    for (const auto& field : fields) {
        const QString label = DisplayText::customFieldLabel(field);
        // A field without a value becomes an empty string, so text and hidden fields still get a
        // row; present() is not applied here.
        const std::string_view value = field.value ? std::string_view(*field.value) : std::string_view();
        switch (field.kind) {
            case davivived::VaultItem::CustomField::Kind::text:
                section.rows.push_back(plain(label, value, true));
                break;
            case davivived::VaultItem::CustomField::Kind::hidden:
                section.rows.push_back(secret(label, value));
                break;
            // Boolean rows carry only isOn and set no value or copy flags here.
            case davivived::VaultItem::CustomField::Kind::boolean: {
                DetailRow row;
                row.kind = DetailRow::Kind::boolean;
                row.label = label;
                row.isOn = field.booleanValue();
                section.rows.push_back(std::move(row));
                break;
            }
        }
    }
    return section;
}

std::vector<DetailSection> DetailLayout::sections(const davivived::VaultItem& item, bool withhold) {
    // Login, card, identity, SSH key and note each have their own builder. Every other alternative
    // needs a matching DocumentDetailView::sections overload to compile.
    std::vector<DetailSection> sections = std::visit(
        [](const auto& content) -> std::vector<DetailSection> {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, davivived::VaultItem::Login>) {
                return LoginDetailView::sections(content);
            } else if constexpr (std::is_same_v<Content, davivived::VaultItem::Card>) {
                return CardDetailView::sections(content);
            } else if constexpr (std::is_same_v<Content, davivived::VaultItem::Identity>) {
                return IdentityDetailView::sections(content);
            } else if constexpr (std::is_same_v<Content, davivived::VaultItem::SshKey>) {
                return SshKeyDetailView::sections(content);
            } else if constexpr (std::is_same_v<Content, davivived::VaultItem::SecureNote>) {
                return NoteDetailView::sections();
            } else {
                return DocumentDetailView::sections(content);
            }
        },
        item.content);

    // Notes get their own titled section, and the copy flags are left at their defaults.
    if (present(item.notes)) {
        DetailRow notes;
        notes.kind = DetailRow::Kind::notes;
        notes.label = tr("Notes");
        notes.value = davivived::SecureString(std::string_view(*item.notes));
        sections.push_back({tr("Notes"), {std::move(notes)}});
    }
    if (auto custom = CustomFieldsSection::section(item.customFields)) sections.push_back(std::move(*custom));
    // The folder row comes last and is never copyable.
    if (present(item.folderName)) sections.push_back({{}, {plain(tr("Folder"), *item.folderName, false)}});
    // Hiding must run before withholding: once a row is hidden it is plain, so withholdConcealed
    // no longer touches it.
    hideConcealed(sections, item);
    if (withhold) withholdConcealed(sections);
    return sections;
}

QString DetailLayout::hiddenLine(const davivived::VaultItem& item) {
    // When organizationName is absent, the name argument is empty and only "Hidden by " with no
    // name remains.
    return tr("Hidden by %1").arg(qText(item.organizationName.value_or(std::string())));
}

void DetailLayout::hideConcealed(std::vector<DetailSection>& sections, const davivived::VaultItem& item) {
    // Items that may view secrets keep every secret row unchanged.
    if (item.canViewSecrets) return;
    const QString line = hiddenLine(item);
    for (auto& section : sections) {
        for (auto& row : section.rows) {
            // Only secret rows are replaced; one-time-code rows keep their seed here.
            if (row.kind != DetailRow::Kind::secret) continue;
            // The value itself is dropped here, before any row widget is made.
            row = plain(row.label, std::string_view(line.toStdString()), false);
        }
    }
}

void DetailLayout::withholdConcealed(std::vector<DetailSection>& sections) {
    for (auto& section : sections) {
        for (auto& row : section.rows) {
            // Secret rows and code rows with a valid seed are emptied and marked withheld. A code
            // row whose seed fails Totp::config is emptied but not marked.
            if (row.kind == DetailRow::Kind::totp) {
                // A seed that gives no code shows nothing either way.
                if (!davivived::Totp::config(std::string_view(row.value))) {
                    row.value = davivived::SecureString();
                    continue;
                }
            } else if (row.kind != DetailRow::Kind::secret) {
                continue;
            }
            row.value = davivived::SecureString();
            row.withheld = true;
        }
    }
}

}  // namespace corvanta
