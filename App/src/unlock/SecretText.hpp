#pragma once
// Moving what the user typed into a secret field out of Qt's text and into wiped memory.

#include "corvanta/fields/OutlinedTextField.hpp"

#include "davivived/core/Bytes.hpp"

#include <QByteArray>
#include <QString>

namespace corvanta {

/// The field's text as UTF-8 in a wiped string; the field is emptied.
inline davivived::SecureString takeSecret(OutlinedTextField* field) {
    QByteArray typed = field->text().toUtf8();
    davivived::SecureString secret(typed.constData(), static_cast<std::size_t>(typed.size()));
    typed.fill('\0');
    field->setText(QString());
    return secret;
}

/// The field's text as UTF-8 in a wiped string; the field keeps it.
inline davivived::SecureString copyText(const OutlinedTextField* field) {
    QByteArray typed = field->text().toUtf8();
    davivived::SecureString text(typed.constData(), static_cast<std::size_t>(typed.size()));
    typed.fill('\0');
    return text;
}

}  // namespace corvanta
