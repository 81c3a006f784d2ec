#include "screens/UnlockColumn.hpp"

#include "screens/ExtensionIcons.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/text/ErrorText.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace autofill {

namespace {

constexpr int kSymbolSize = 48;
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
    error->setTextFormat(Qt::PlainText);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    corvanta::ErrorText::apply(error, parent->palette());
    error->hide();
    layout->addWidget(error);
    return error;
}

}  // namespace autofill
