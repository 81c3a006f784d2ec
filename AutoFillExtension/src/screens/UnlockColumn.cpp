/*
 * Builds the parts that the master-password screens share and adds each to the caller's layout,
 * parented to the caller's widget: the lock symbol, a concealed password field and an error line
 * that starts hidden. messageFor turns a failed unlock into the sentence for that line by
 * rethrowing the stored exception and choosing by its type and kind.
 */
#include "screens/UnlockColumn.hpp"

#include "screens/ExtensionIcons.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/text/ErrorText.hpp"
#include "vaultstore/extension/ExtensionUnlockError.hpp"

#include "davivived/crypto/CryptoError.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace autofill {

namespace {

constexpr int kSymbolSize = 48;
// The field never grows past 320 pixels and is centred, so a wide window leaves equal margins on
// both sides.
constexpr int kFieldWidth = 320;

}  // namespace

void UnlockColumn::addSymbol(QVBoxLayout* layout, QWidget* parent) {
    auto* symbol = new QLabel(parent);
    symbol->setObjectName(QStringLiteral("lockSymbol"));
    symbol->setPixmap(ExtensionIcons::icon(QStringLiteral("lock.shield")).pixmap(kSymbolSize, kSymbolSize));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
}

corvanta::OutlinedTextField* UnlockColumn::addPasswordField(QVBoxLayout* layout, QWidget* parent) {
    auto* field = new corvanta::OutlinedTextField(
        QCoreApplication::translate("autofill::UnlockColumn", "Master password"),
        corvanta::OutlinedTextFieldOptions().secret().withContentType(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText),
        parent);
    field->setObjectName(QStringLiteral("masterPassword"));
    field->setMaximumWidth(kFieldWidth);
    layout->addWidget(field, 0, Qt::AlignHCenter);
    return field;
}

QLabel* UnlockColumn::addErrorLine(QVBoxLayout* layout, QWidget* parent) {
    auto* error = new QLabel(parent);
    error->setObjectName(QStringLiteral("errorMessage"));
    // Messages show literally and are never read as markup.
    error->setTextFormat(Qt::PlainText);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    // The colour comes from the parent's palette at creation; VaultUnlockView applies it again on
    // palette and style changes.
    corvanta::ErrorText::apply(error, parent->palette());
    // Callers show the line only when they set a message; VaultUnlockView::setErrorMessage toggles
    // it with the text.
    error->hide();
    layout->addWidget(error);
    return error;
}

QString UnlockColumn::messageFor(const std::exception_ptr& error, const char* fallback) {
    try {
        // Rethrowing lets the catch clauses below choose by exception type.
        std::rethrow_exception(error);
    } catch (const vaultstore::ExtensionUnlockError& e) {
        // Only the noVault kind gets its own sentence; other kinds of this error fall through to
        // `fallback`.
        if (e.kind() == vaultstore::ExtensionUnlockError::Case::noVault) {
            return QString::fromLatin1(VaultUnlockView::kNoVaultMessage);
        }
    } catch (const davivived::CryptoError& e) {
        if (e.kind() == davivived::CryptoError::Case::macMismatch) {
            return QString::fromLatin1(VaultUnlockView::kWrongPasswordMessage);
        }
        // Settings the account was made with that this machine cannot derive with.
        if (const auto sentence = e.userSentence()) return QString::fromStdString(*sentence);
    } catch (...) {
    }
    // Every case not returned above ends here, for example a CryptoError of another kind with no
    // user sentence.
    return QString::fromLatin1(fallback);
}

}  // namespace autofill
