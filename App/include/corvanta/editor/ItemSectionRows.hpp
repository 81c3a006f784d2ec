#pragma once
// The rows of the item kind sections as data: for each text row its caption, whether it is
// masked, and which text of the item form it edits. The sections build their fields from these
// tables, and tests read them without any widget.

#include "corvanta/display/DisplayText.hpp"
#include "vaultstore/items/ItemForm.hpp"

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace corvanta {

/// One text of an ItemForm, read and written as Qt text (UTF-8 in the form; bytes that are not
/// UTF-8 show as replacement characters and stay untouched until the row is edited).
struct FormText {
    std::function<QString(const vaultstore::ItemForm&)> read;
    std::function<void(vaultstore::ItemForm&, const QString&)> write;

    static FormText of(std::string vaultstore::ItemForm::*member);
    static FormText of(davivived::SecureString vaultstore::ItemForm::*member);
};

struct TextRow {
    /// Shown verbatim, also the entry's accessible name.
    QString label;
    bool secret = false;
    FormText text;
    /// A value the product treats as concealed though it is shown plainly here (a licence
    /// number): an organisation that hides secrets hides it too.
    bool concealed = false;
};

/// A section of rows; the header is empty for a section without one.
struct RowSection {
    QString header;
    std::vector<TextRow> rows;
};

/// Username and Password (masked), the rows of a login's first section.
std::vector<TextRow> loginCredentialRows();
/// The "Authenticator secret" row of a login's one-time-code section (not masked).
TextRow loginSeedRow();
/// The caption of the website row at a position counted from 0: "Website 1", "Website 2", ...
QString websiteRowLabel(std::size_t position);

/// Two sections without header: cardholder, brand, number (masked); expiry month and year,
/// security code (masked).
std::vector<RowSection> cardSections();

/// The eighteen identity rows in display order; only "SSN" and "Passport number" are masked,
/// and "Username" edits the identity's own user name.
std::vector<TextRow> identityRows();

/// UTF-8 text of the form as Qt text and back (the secure form is toSecureString).
QString toQString(std::string_view text);
std::string toStdString(const QString& text);

}  // namespace corvanta
