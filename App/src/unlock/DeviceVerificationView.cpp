/*
 * Lays out the verification page inside a PreAuthScaffold and leaves its behavior to a
 * DeviceVerificationModel it owns, built over the session's login step. The constructor builds the
 * widgets, starting the optional ones hidden, and sets the tab order. It then hands them as a
 * CodeStepControls bundle to wire, which keeps them in step with the model and updates the
 * scaffold title. Escape and Cancel cancel the pending login, Return and Continue submit, and
 * reset readies the page for another try.
 */
#include "corvanta/unlock/DeviceVerificationView.hpp"

#include "UnlockStyle.hpp"

#include "corvanta/buttons/MenuButton.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/CodeStepControls.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"
#include "corvanta/unlock/PreAuthScaffold.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

DeviceVerificationView::DeviceVerificationView(vaultstore::AppSession& session, QWidget* parent)
    : QWidget(parent), model_(new DeviceVerificationModel(session, this)) {
    setObjectName(QStringLiteral("deviceVerificationView"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    // The first texts come from the model; wire shows the model again at the end of the
    // constructor.
    instruction_ = new QLabel(model_->instruction(), content);
    instruction_->setObjectName(QStringLiteral("verificationInstruction"));
    instruction_->setTextFormat(Qt::PlainText);
    instruction_->setWordWrap(true);
    instruction_->setAlignment(Qt::AlignCenter);
    stack->addWidget(instruction_);

    // Input hints ask for digits only, no predictions, and treatment as sensitive data.
    code_ = new OutlinedTextField(
        tr("Verification code"),
        OutlinedTextFieldOptions().withContentType(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData),
        content);
    code_->setObjectName(QStringLiteral("verificationCode"));
    code_->lineEntry()->setAccessibleDescription(model_->instruction());
    stack->addWidget(code_);

    // A two-step login may ask the server to remember this device; unticked at every new step.
    remember_ = new QCheckBox(tr("Remember me"), content);
    remember_->setObjectName(QStringLiteral("rememberMe"));
    // Hidden here; show makes it visible only on a step that offers it.
    remember_->hide();
    stack->addWidget(remember_, 0, Qt::AlignHCenter);

    // The sentence under the field: a refusal, or that a new code went out.
    message_ = new QLabel(content);
    // message_ carries refusals and notice_ carries the "new code" sentence; show fills one at a
    // time.
    styleErrorLabel(message_);
    stack->addWidget(message_);
    notice_ = new QLabel(content);
    notice_->setObjectName(QStringLiteral("verificationNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    DisplayStyle::apply(notice_, DisplayStyle::TextStyle::callout);
    notice_->hide();
    stack->addWidget(notice_);

    continue_ = new QPushButton(tr("Continue"), content);
    continue_->setObjectName(QStringLiteral("continueButton"));
    // The default button, so Return anywhere in the page presses Continue.
    continue_->setDefault(true);
    styleProminentButton(continue_);
    continue_->setMinimumWidth(120);
    sendAgain_ = new QPushButton(tr("Send again"), content);
    sendAgain_->setObjectName(QStringLiteral("sendAgainButton"));
    styleBorderedButton(sendAgain_);
    cancel_ = new QPushButton(tr("Cancel"), content);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    styleBorderedButton(cancel_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(sendAgain_);
    buttons->addWidget(continue_);
    buttons->addStretch();
    stack->addSpacing(12);
    stack->addLayout(buttons);

    // The other two-step methods offered here, under the buttons.
    otherMethod_ = new MenuButton(tr("Use another method"), content);
    otherMethod_->setObjectName(QStringLiteral("otherMethodButton"));
    styleBorderedButton(otherMethod_);
    // The menu belongs to the button; fillMethods fills it from the model.
    methods_ = new QMenu(otherMethod_);
    methods_->setObjectName(QStringLiteral("methodMenu"));
    otherMethod_->setMenu(methods_);
    otherMethod_->hide();
    stack->addWidget(otherMethod_, 0, Qt::AlignHCenter);

    // The scaffold wraps the content with the icon and the heading, and wire's callback changes
    // that heading.
    scaffold_ = new PreAuthScaffold(PreAuthScaffold::Mark::appIcon(), model_->heading(), content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
    // Focus given to the view, as RootView does for a new screen, lands in the code field.
    setFocusProxy(code_);

    // The keyboard follows the screen: the field, the box, then the buttons from left to
    // right, and the menu under them.
    QWidget::setTabOrder(code_->entry(), remember_);
    QWidget::setTabOrder(remember_, cancel_);
    QWidget::setTabOrder(cancel_, sendAgain_);
    QWidget::setTabOrder(sendAgain_, continue_);
    QWidget::setTabOrder(continue_, otherMethod_);

    // Return in the field continues, as "Continue" does.
    connect(code_->lineEntry(), &QLineEdit::returnPressed, this, [this] { model_->submit(code_->text()); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
    // Wired last, once every control exists, because wire fills the menu and shows the model at
    // once.
    controls().wire(*model_, this, [this] { scaffold_->setTitle(model_->step().heading); });
}

DeviceVerificationView::~DeviceVerificationView() = default;

// Clears the field, rebuilds the menu, focuses the field and shows the model again.
void DeviceVerificationView::reset() {
    code_->setText(QString());
    controls().fillMethods(*model_);
    code_->setFocus();
    update();
}

void DeviceVerificationView::keyPressEvent(QKeyEvent* event) {
    // Escape is used up here; every other key goes on to QWidget.
    if (event->key() == Qt::Key_Escape) {
        model_->cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

CodeStepControls DeviceVerificationView::controls() const {
    // The order must match the fields of CodeStepControls; a new bundle is built on each call.
    return {instruction_, code_, remember_, message_, notice_, continue_, sendAgain_, otherMethod_, methods_};
}

void DeviceVerificationView::update() {
    // Refreshes the title and every control from the model, the same work wire's callback does.
    scaffold_->setTitle(model_->step().heading);
    controls().show(*model_);
}

}  // namespace corvanta
