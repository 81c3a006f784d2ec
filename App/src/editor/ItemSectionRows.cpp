/*
 * Maps the item editor's text rows to members of vaultstore::ItemForm and converts text between Qt
 * strings and UTF-8 standard strings. FormText::of turns a pointer to a form member into a reader
 * and writer pair, so a row can fill and store its field without knowing which member it is. The
 * table functions return fresh vectors of such rows, in display order, for the login, card and
 * identity panels.
 */
#include "corvanta/editor/ItemSectionRows.hpp"

#include <QByteArray>

namespace corvanta {

using vaultstore::ItemForm;

QString toQString(std::string_view text) {
    // The explicit length is needed because a string_view need not end in a null byte; it also
    // keeps any embedded nulls.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStdString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Built from pointer and size so embedded null bytes survive rather than ending the string
    // early.
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

FormText FormText::of(std::string ItemForm::*member) {
    // The member pointer is captured by value and applied to whatever form is passed, so one
    // FormText serves any ItemForm.
    return {[member](const ItemForm& form) { return toQString(form.*member); },
            [member](ItemForm& form, const QString& text) { form.*member = toStdString(text); }};
}

FormText FormText::of(davivived::SecureString ItemForm::*member) {
    // Same pair for secure members, but the writer stores through toSecureString instead of
    // toStdString.
    return {[member](const ItemForm& form) { return toQString(form.*member); },
            [member](ItemForm& form, const QString& text) { form.*member = toSecureString(text); }};
}

std::vector<TextRow> loginCredentialRows() {
    // Only the password is marked secret, which LoginEditSection relies on to find the password
    // field.
    return {{QStringLiteral("Username"), false, FormText::of(&ItemForm::username)},
            {QStringLiteral("Password"), true, FormText::of(&ItemForm::password)}};
}

TextRow loginSeedRow() {
    return {QStringLiteral("Authenticator secret"), false, FormText::of(&ItemForm::totpSeed)};
}

QString websiteRowLabel(std::size_t position) {
    // Labels count from one: position 0 gives "Website 1".
    return QStringLiteral("Website %1").arg(position + 1);
}

std::vector<RowSection> cardSections() {
    // Two sections with empty headers; the number and security code are the secret rows.
    return {{QString(),
             {{QStringLiteral("Cardholder name"), false, FormText::of(&ItemForm::cardholderName)},
              {QStringLiteral("Brand"), false, FormText::of(&ItemForm::brand)},
              {QStringLiteral("Number"), true, FormText::of(&ItemForm::number)}}},
            {QString(),
             {{QStringLiteral("Expiry month"), false, FormText::of(&ItemForm::expMonth)},
              {QStringLiteral("Expiry year"), false, FormText::of(&ItemForm::expYear)},
              {QStringLiteral("Security code"), true, FormText::of(&ItemForm::securityCode)}}}};
}

std::vector<TextRow> identityRows() {
    struct Entry {
        const char* label;
        FormText text;
    };
    // clang-format off
    const std::vector<Entry> table = {
        {"Title",           FormText::of(&ItemForm::title)},
        {"First name",      FormText::of(&ItemForm::firstName)},
        {"Middle name",     FormText::of(&ItemForm::middleName)},
        {"Last name",       FormText::of(&ItemForm::lastName)},
        {"Company",         FormText::of(&ItemForm::company)},
        {"Username",        FormText::of(&ItemForm::identityUsername)},
        {"Email",           FormText::of(&ItemForm::email)},
        {"Phone",           FormText::of(&ItemForm::phone)},
        {"Address 1",       FormText::of(&ItemForm::address1)},
        {"Address 2",       FormText::of(&ItemForm::address2)},
        {"Address 3",       FormText::of(&ItemForm::address3)},
        {"City",            FormText::of(&ItemForm::city)},
        {"State",           FormText::of(&ItemForm::state)},
        {"Postal code",     FormText::of(&ItemForm::postalCode)},
        {"Country",         FormText::of(&ItemForm::country)},
        {"SSN",             FormText::of(&ItemForm::ssn)},
        {"Passport number", FormText::of(&ItemForm::passportNumber)},
        {"License number",  FormText::of(&ItemForm::licenseNumber)},
    };
    // clang-format on
    std::vector<TextRow> rows;
    rows.reserve(table.size());
    for (const Entry& entry : table) {
        // fromLatin1 suffices because the table's labels are plain ASCII literals.
        const QString label = QString::fromLatin1(entry.label);
        // Masked exactly for these two; the licence number is shown plainly.
        const bool secret = label == QLatin1String("SSN") || label == QLatin1String("Passport number");
        // The last flag also covers the licence number, so when an organisation hides values that
        // row, like SSN and passport number, gives way to the hidden line in addTextRow.
        rows.push_back({label, secret, entry.text, secret || label == QLatin1String("License number")});
    }
    return rows;
}

}  // namespace corvanta
