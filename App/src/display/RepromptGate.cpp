/*
 * Guards items marked for reprompt behind the master password. withholds reports whether an item
 * still needs confirmation in this session. eachTime runs the action at once when it does not, and
 * otherwise opens a prompt through ask. ask connects a MasterPasswordPrompt to
 * AppSession::confirmMasterPassword and maps the session's result onto the prompt's answer. It
 * rejects the prompt when the session leaves the unlocked state and runs proceed only when the
 * prompt reports confirmed.
 */
#include "corvanta/display/RepromptGate.hpp"

#include "davivived/model/VaultItem.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QWidget>

#include <utility>

namespace corvanta {

using vaultstore::AppSession;

bool RepromptGate::withholds(const AppSession& session, const davivived::VaultItem& item) {
    // Only an item with the reprompt flag that the session has not yet confirmed by its id is
    // withheld.
    return item.reprompt && !session.isConfirmed(item.id);
}

MasterPasswordPrompt* RepromptGate::ask(AppSession& session, QWidget* over, std::optional<std::string> itemID,
                                        const QString& sentence, std::function<void()> proceed) {
    using Answer = MasterPasswordPrompt::Answer;
    // The session is captured by reference, so it must outlive the prompt. itemID is moved into
    // the check, which may run once per attempt.
    auto check = [&session, itemID = std::move(itemID)](davivived::SecureString password,
                                                        std::function<void(Answer)> answer) {
        session.confirmMasterPassword(std::string_view(password), itemID,
                                      [answer = std::move(answer)](AppSession::Confirmation c) {
                                          // Each session result maps one-to-one onto the prompt's
                                          // answer of the same name.
                                          switch (c) {
                                              case AppSession::Confirmation::confirmed:
                                                  answer(Answer::confirmed);
                                                  return;
                                              case AppSession::Confirmation::incorrect:
                                                  answer(Answer::incorrect);
                                                  return;
                                              case AppSession::Confirmation::dropped:
                                                  answer(Answer::dropped);
                                                  return;
                                              case AppSession::Confirmation::failed:
                                                  answer(Answer::failed);
                                                  return;
                                          }
                                      });
    };
    auto* prompt = new MasterPasswordPrompt(std::move(check), sentence, over);
    // Deleted when closed, so the returned pointer is only good while the prompt is open.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(Qt::WindowModal);
    // Nothing of the vault is asked for once it is locked: the prompt goes, with what was typed.
    QObject::connect(&session, &AppSession::stateChanged, prompt, [prompt, &session] {
        if (session.state() != AppSession::State::unlocked) prompt->reject();
    });
    // A rejected or dropped prompt never emits confirmed, so proceed does not run.
    QObject::connect(prompt, &MasterPasswordPrompt::confirmed, prompt, std::move(proceed));
    prompt->open();
    return prompt;
}

void RepromptGate::eachTime(AppSession& session, QWidget* over, const davivived::VaultItem& item,
                            std::function<void()> proceed) {
    // An item that is not withheld runs the action synchronously, with no prompt.
    if (!withholds(session, item)) {
        proceed();
        return;
    }
    ask(session, over, std::nullopt, MasterPasswordPrompt::itemSentence(), std::move(proceed));
}

}  // namespace corvanta
