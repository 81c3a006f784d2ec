#include "corvanta/unlock/CodeStepControls.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace corvanta {

void CodeStepControls::show(const DeviceVerificationModel& model) const {
    const auto& step = model.step();
    instruction->setText(step.instruction);
    code->entry()->setAccessibleDescription(step.instruction);
    remember->setVisible(step.offersRemember);
    sendAgain->setVisible(step.offersSendAgain);
    otherMethod->setVisible(step.offersOtherMethods);
    proceed->setEnabled(model.canContinue(code->text()));
    sendAgain->setEnabled(model.canSendAgain());
    remember->setEnabled(!model.isBusy());
    otherMethod->setEnabled(model.canChooseMethod());
    const QString& sentence = model.message();
    const bool isError = model.messageIsError();
    message->setText(isError ? sentence : QString());
    message->setVisible(isError && !sentence.isEmpty());
    notice->setText(isError ? QString() : sentence);
    notice->setVisible(!isError && !sentence.isEmpty());
}

void CodeStepControls::fillMethods(DeviceVerificationModel& model) const {
    methods->clear();
    const auto shown = model.method();
    for (const auto method : model.methods()) {
        QAction* action = methods->addAction(DeviceVerificationModel::methodName(method));
        action->setCheckable(true);
        action->setChecked(shown == method);
        QObject::connect(action, &QAction::triggered, &model, [&model, method, field = code] {
            model.chooseMethod(method);
            field->entry()->setFocus();
        });
    }
}

}  // namespace corvanta
