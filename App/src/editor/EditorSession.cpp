#include "corvanta/editor/EditorSession.hpp"

#include "vaultstore/session/AppSession.hpp"

namespace corvanta {

bool AppSessionEditorAdapter::canWrite() const {
    return session_.canWrite();
}

void AppSessionEditorAdapter::save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveDone done) {
    session_.save(std::move(draft), std::move(updating), std::move(done));
}

void AppSessionEditorAdapter::trash(std::string itemID, ResultDone done) {
    session_.trash(std::move(itemID), std::move(done));
}

void AppSessionEditorAdapter::authorizeWrites(std::string_view password, ResultDone done) {
    session_.authorizeWrites(password, std::move(done));
}

bool AppSessionEditorAdapter::authorizationWaitsForCode() const {
    return session_.writeAuthorizationWaitsForCode();
}

void AppSessionEditorAdapter::authorizeWritesWithCode(std::string_view code, ResultDone done) {
    session_.authorizeWritesWithCode(
        code, [session = &session_, done = std::move(done)](vaultstore::AppSession::CodeResult result) {
            using Kind = vaultstore::AppSession::CodeResult::Kind;
            if (result.kind == Kind::refused) session->setErrorMessage(result.message);
            if (done) done(result.kind == Kind::accepted);
        });
}

void AppSessionEditorAdapter::cancelWriteAuthorization() {
    session_.cancelWriteAuthorization();
}

std::optional<std::string> AppSessionEditorAdapter::errorMessage() const {
    return session_.errorMessage();
}

void AppSessionEditorAdapter::clearErrorMessage() {
    session_.setErrorMessage(std::nullopt);
}

}  // namespace corvanta
