/*
 * Adapts an AppSession to the editor's EditorSession interface, passing each call straight through
 * to the session. The adapter converts the organization id and collection ids into the session's
 * SharedTarget, reads save targets from the session's sharing state, and clears the error message
 * by setting it to nullopt. It also owns a WriteAuthorizationCodeStep built over the same session
 * and hands it out for the code prompt.
 */
#include "corvanta/editor/EditorSession.hpp"

#include "corvanta/unlock/CodeStep.hpp"

#include "vaultstore/session/AppSession.hpp"

namespace corvanta {

AppSessionEditorAdapter::AppSessionEditorAdapter(vaultstore::AppSession& session)
    : session_(session), authorizationStep_(std::make_unique<WriteAuthorizationCodeStep>(session)) {}

AppSessionEditorAdapter::~AppSessionEditorAdapter() = default;

bool AppSessionEditorAdapter::canWrite() const {
    return session_.canWrite();
}

void AppSessionEditorAdapter::save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveDone done) {
    session_.save(std::move(draft), std::move(updating), std::move(done));
}

void AppSessionEditorAdapter::trash(std::string itemID, ResultDone done) {
    session_.trash(std::move(itemID), std::move(done));
}

std::vector<EditorSession::SaveTarget> AppSessionEditorAdapter::saveTargets() const {
    return session_.sharing().saveTargets();
}

bool AppSessionEditorAdapter::newItemsGoToAnOrganization() const {
    return session_.newItemsGoToAnOrganization();
}

void AppSessionEditorAdapter::saveToOrganization(davivived::ItemDraft draft, std::string organizationId,
                                                 std::vector<std::string> collectionIds, SaveDone done) {
    session_.saveToOrganization(
        std::move(draft), vaultstore::AppSession::SharedTarget{std::move(organizationId), std::move(collectionIds)},
        std::move(done));
}

void AppSessionEditorAdapter::authorizeWrites(std::string_view password, ResultDone done) {
    session_.authorizeWrites(password, std::move(done));
}

// The constructor always creates this step, so the pointer is non-null and stays valid for as long
// as the adapter holds it.
CodeStep* AppSessionEditorAdapter::authorizationStep() {
    return authorizationStep_.get();
}

bool AppSessionEditorAdapter::unlockedWithStoredKey() const {
    return session_.unlockedWithStoredKey();
}

std::optional<std::string> AppSessionEditorAdapter::errorMessage() const {
    return session_.errorMessage();
}

void AppSessionEditorAdapter::clearErrorMessage() {
    session_.setErrorMessage(std::nullopt);
}

}  // namespace corvanta
