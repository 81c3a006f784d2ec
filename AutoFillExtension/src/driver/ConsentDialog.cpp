/*
 * Builds the yes-or-no question shown before filling in other applications is turned on: an icon
 * beside the wrapped question, then a button box whose accept and reject roles close the dialog as
 * accepted or rejected. The two buttons are kept so a caller can press them directly, and what the
 * answer changes is left to whoever opened the dialog.
 */
#include "driver/ConsentDialog.hpp"

#include "screens/ExtensionIcons.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace autofill {

ConsentDialog::ConsentDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("AutoFill"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(ExtensionIcons::icon(QStringLiteral("person.badge.key")).pixmap(40, 40));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* text = new QLabel(tr("Allow “Corvanta” to fill passwords, verification codes and passkeys in other "
                               "apps?\n\nYou can change this later in AutoFill settings."),
                            this);
    text->setObjectName(QStringLiteral("consentText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    deny_ = buttons->addButton(tr("Don't Allow"), QDialogButtonBox::RejectRole);
    allow_ = buttons->addButton(tr("Allow"), QDialogButtonBox::AcceptRole);
    // Allow is the default button, so pressing Enter in the dialog accepts.
    allow_->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(420, 160);
}

}  // namespace autofill
