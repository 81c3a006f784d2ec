/*
 * Ties a bundle of widget pointers to a DeviceVerificationModel. wire connects both directions
 * once. show repaints every control from the model's current state. fillMethods rebuilds the
 * method menu. The bundle holds only pointers, so it is copied into lambdas, and the view builds a
 * fresh one through controls() whenever it needs one.
 */
#include "corvanta/unlock/CodeStepControls.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>

namespace corvanta {

void CodeStepControls::wire(DeviceVerificationModel& model, QObject* owner, std::function<void()> shown) const {
    // Copied by value so the lambdas still have the pointers after this bundle goes away.
    const CodeStepControls controls = *this;
    const auto showAll = [controls, &model, shown = std::move(shown)] {
        controls.show(model);
        if (shown) shown();
    };
    // The button keeps the width of its longest title, so that the row does not shift each
    // second while it counts down.
    const QString title = sendAgain->text();
    // Measure with the longest countdown title (the full rest in seconds), fix that as the minimum
    // width, then put the current title back.
    sendAgain->setText(DeviceVerificationModel::longestSendAgainTitle());
    sendAgain->setMinimumWidth(sendAgain->sizeHint().width());
    sendAgain->setText(title);

    // What the model says reaches the controls while `owner` lives; what the controls do reaches
    // the model while it lives (the editor's model may go before its prompt).
    QObject::connect(code, &OutlinedTextField::textChanged, &model, showAll);
    QObject::connect(&model, &DeviceVerificationModel::changed, owner, showAll);
    // A new step or method also needs a new menu, so the checkmark follows the method now shown.
    QObject::connect(&model, &DeviceVerificationModel::stepChanged, owner, [controls, &model, showAll] {
        // A code typed for another step or method is of no use.
        controls.code->setText(QString());
        controls.fillMethods(model);
        showAll();
    });
    QObject::connect(&model, &DeviceVerificationModel::codeRefused, owner, [field = code] {
        field->setText(QString());
        field->entry()->setFocus();
    });
    // The box feeds the model; show sets it back under a signal blocker so the two never loop.
    QObject::connect(remember, &QCheckBox::toggled, &model, [&model](bool on) { model.setRemember(on); });
    QObject::connect(proceed, &QPushButton::clicked, &model, [&model, field = code] { model.submit(field->text()); });
    QObject::connect(sendAgain, &QPushButton::clicked, &model, [&model, field = code] {
        field->entry()->setFocus();
        model.sendAgain();
    });
    fillMethods(model);
    showAll();
}

void CodeStepControls::show(const DeviceVerificationModel& model) const {
    const auto& step = model.step();
    instruction->setText(step.instruction);
    code->entry()->setAccessibleDescription(step.instruction);
    remember->setVisible(step.offersRemember);
    {
        // Without the blocker, setChecked would call back through toggled into setRemember and
        // emit changed again.
        const QSignalBlocker quiet(remember);
        remember->setChecked(model.remember());
    }
    sendAgain->setVisible(step.offersSendAgain);
    sendAgain->setText(model.sendAgainTitle());
    otherMethod->setVisible(step.offersOtherMethods);
    // The typed text is passed in, so a code of only spaces keeps Continue off.
    proceed->setEnabled(model.canContinue(code->text()));
    sendAgain->setEnabled(model.canSendAgain());
    remember->setEnabled(!model.isBusy());
    otherMethod->setEnabled(model.canChooseMethod());
    const QString& sentence = model.message();
    const bool isError = model.messageIsError();
    // The one sentence goes to exactly one label: errors to message, anything else to notice; an
    // empty sentence hides both.
    message->setText(isError ? sentence : QString());
    message->setVisible(isError && !sentence.isEmpty());
    notice->setText(isError ? QString() : sentence);
    notice->setVisible(!isError && !sentence.isEmpty());
}

void CodeStepControls::fillMethods(DeviceVerificationModel& model) const {
    // clear() deletes the actions the menu made, and their connections with them, so calling this
    // again does not stack handlers.
    methods->clear();
    const auto shown = model.method();
    for (const auto method : model.methods()) {
        QAction* action = methods->addAction(DeviceVerificationModel::methodName(method));
        action->setCheckable(true);
        // On the device-code page method() is empty, so no entry is checked.
        action->setChecked(shown == method);
        QObject::connect(action, &QAction::triggered, &model, [&model, method, field = code] {
            model.chooseMethod(method);
            field->entry()->setFocus();
        });
    }
}

}  // namespace corvanta
