#pragma once
// What the AutoFill screens that ask for the master password (the unlock and the prompt of an
// item that asks for it) show alike: the lock symbol, the "Master password" field and the error
// line under it, in the same sizes, so that both read as one product.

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
};

}  // namespace autofill
