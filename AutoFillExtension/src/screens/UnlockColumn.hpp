#pragma once
// What the AutoFill screens that ask for the master password (the unlock and the prompt of an
// item that asks for it) show alike: the lock symbol, the "Master password" field and the error
// line under it, in the same sizes, so that both read as one product.

#include <QString>

#include <exception>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace corvanta {
class OutlinedTextField;
}

namespace autofill {

struct UnlockColumn {
    /// The lock symbol, centred.
    static void addSymbol(QVBoxLayout* layout, QWidget* parent);
    /// A concealed "Master password" field that keeps out of input methods' predictions.
    static corvanta::OutlinedTextField* addPasswordField(QVBoxLayout* layout, QWidget* parent);
    /// The error line, hidden until there is something to say, in the error colour of the
    /// ground it sits on.
    static QLabel* addErrorLine(QVBoxLayout* layout, QWidget* parent);

    /// What the error line says of a failed check of the master password: only a key that
    /// does not open is a wrong password; a logged-out folder and settings this machine cannot
    /// derive with have their own sentences; anything else reads `fallback`.
    static QString messageFor(const std::exception_ptr& error, const char* fallback);
};

}  // namespace autofill
