#pragma once
// What the item editor needs of the vault session: whether it can write now, the two writes,
// the one-time write authorisation and the session's last error text. The editor's controller
// talks to this interface only, so tests can script every answer; AppSessionEditorAdapter
// forwards to the application's real session.
//
// Every completion is called once, on the session's thread, and may come after the editor is
// gone: the controller guards its own continuations, the session's write stands either way.

#include "davivived/core/Bytes.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/model/VaultSharing.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class CodeStep;

class EditorSession {
public:
    using SaveDone = std::function<void(std::optional<davivived::VaultItem>)>;
    using ResultDone = std::function<void(bool)>;

    virtual ~EditorSession() = default;

    virtual bool canWrite() const = 0;
    /// Creates the item (no `updating`) or updates the item with that id; `done` gets the saved
    /// item, or nothing on failure.
    virtual void save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveDone done) = 0;
    virtual void trash(std::string itemID, ResultDone done) = 0;
    /// An organisation a new item can be saved to: its name and the collections the person
    /// may write to (by id and name; never empty).
    using SaveTarget = davivived::SaveTarget;
    /// The organisations a new item can go to, by name; none for a person who shares nothing.
    virtual std::vector<SaveTarget> saveTargets() const { return {}; }
    /// Whether an organisation requires new items to be saved to it (no personal item then).
    virtual bool newItemsGoToAnOrganization() const { return false; }
    /// Creates the item in these collections of the organisation; `done` as for save.
    virtual void saveToOrganization(davivived::ItemDraft draft, std::string organizationId,
                                    std::vector<std::string> collectionIds, SaveDone done) = 0;
    virtual void authorizeWrites(std::string_view password, ResultDone done) = 0;
    /// The step an authorisation whose grant the server answered by asking for a code (to
    /// verify this device, or a second step) waits on; its challenge is none while nothing
    /// waits. None when the session never asks.
    virtual CodeStep* authorizationStep() { return nullptr; }
    /// Whether the vault was opened with the stored key (the system password), so that no
    /// master password was typed since: the password prompt then says so.
    virtual bool unlockedWithStoredKey() const { return false; }
    /// The session's last failure in one sentence.
    virtual std::optional<std::string> errorMessage() const = 0;
    /// Sets the session's error text back to none once the editor has taken it.
    virtual void clearErrorMessage() = 0;

protected:
    EditorSession() = default;
    EditorSession(const EditorSession&) = default;
    EditorSession& operator=(const EditorSession&) = default;
};

/// The editor's view of the application's one AppSession.
class AppSessionEditorAdapter final : public EditorSession {
public:
    explicit AppSessionEditorAdapter(vaultstore::AppSession& session);
    ~AppSessionEditorAdapter() override;

    bool canWrite() const override;
    void save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveDone done) override;
    void trash(std::string itemID, ResultDone done) override;
    std::vector<SaveTarget> saveTargets() const override;
    bool newItemsGoToAnOrganization() const override;
    void saveToOrganization(davivived::ItemDraft draft, std::string organizationId,
                            std::vector<std::string> collectionIds, SaveDone done) override;
    void authorizeWrites(std::string_view password, ResultDone done) override;
    CodeStep* authorizationStep() override;
    bool unlockedWithStoredKey() const override;
    std::optional<std::string> errorMessage() const override;
    void clearErrorMessage() override;

private:
    vaultstore::AppSession& session_;
    std::unique_ptr<CodeStep> authorizationStep_;
};

}  // namespace corvanta
