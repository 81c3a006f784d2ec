#pragma once
// Moving what the user typed into a secret field out of Qt's text and into wiped memory.

#include "corvanta/display/DisplayText.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"

#include "davivived/core/Bytes.hpp"

#include <QString>

namespace corvanta {

/// The field's text as UTF-8 in a wiped string; the field is emptied.
inline davivived::SecureString takeSecret(OutlinedTextField* field) {
    davivived::SecureString secret = toSecureString(field->text());
    field->setText(QString());
    return secret;
}

/// The field's text as UTF-8 in a wiped string; the field keeps it.
inline davivived::SecureString copyText(const OutlinedTextField* field) {
    return toSecureString(field->text());
}

}  // namespace corvanta
