// The item editor driven as a user drives it, offscreen: the controller's save, trash and
// one-time master-password prompt against a scripted session, the same against the real
// session and the loopback vault server, the custom-field rows, and bad input (huge pastes,
// text that is not UTF-8, thousands of custom fields).

#include "WidgetTestMain.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "KeyboardFocus.hpp"
#include "LiteralLabelCheck.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SchemeTestSupport.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/ItemEditorController.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/text/ErrorText.hpp"
#include "corvanta/unlock/CodeStep.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvanta;
using corvanta::testing::waitUntil;
using davivived::ItemKind;
using davivived::SecureString;
using davivived::VaultItem;
using Action = ItemEditorController::PendingAction;
using FieldKind = VaultItem::CustomField::Kind;

namespace {

// kRightPassword is the only password ScriptedSession::authorizeWrites accepts, and kIncorrect is
// the message it sets for any other. kGone is a failure message that tests feed in through
// failureMessage and expect to see shown word for word.
constexpr const char* kRightPassword = "correct horse";
constexpr const char* kIncorrect = "Incorrect master password.";
constexpr const char* kGone = "That item is no longer in the vault. Sync and try again.";

// A session whose answers the test sets; completions arrive later through the event loop, as
// the real session's do, and die with the session: a test that ends right after a save must not
// leave a completion for the next test's event loop to run on a session that is gone.
class ScriptedSession final : public EditorSession {
public:
    // Answers canWrite. False makes the editor ask for the master password before a save or a
    // trash, and a successful authorization sets it back to true.
    bool writable = true;
    // What the next save returns: the saved item, or a failure with this message (none = no text).
    bool saveSucceeds = true;
    // When false, the trash completes with false and copies failureMessage into the session's
    // message, as a failed save does.
    bool trashSucceeds = true;
    std::optional<std::string> failureMessage;
    // A test that wants to finish a write itself keeps its completion here.
    bool holdCompletions = false;

    // One record per save or saveToOrganization call, appended before the completion is scheduled,
    // so a test can count calls even while completions are held.
    struct SaveCall {
        davivived::ItemDraft draft;
        std::optional<std::string> updating;
        // For a new item saved to an organisation: it and the collections.
        std::optional<std::string> organizationId{};
        std::vector<std::string> collectionIds{};
    };
    // Returned by saveTargets: the organisations a new item may go to, each with its collections.
    // An empty list means the editor offers no destination choice.
    std::vector<SaveTarget> targets;
    bool organizationOwnsNewItems = false;
    std::vector<SaveCall> saves;
    std::vector<std::string> trashes;
    std::vector<std::string> authorizations;
    std::optional<std::string> message;
    // Completions queued while holdCompletions is true; only releaseHeld runs them.
    std::vector<std::function<void()>> held;

    bool canWrite() const override { return writable; }
    bool storedKeyUnlock = false;
    bool unlockedWithStoredKey() const override { return storedKeyUnlock; }

    // Records the call and clears the message at once, then answers later. A failure copies
    // failureMessage into the message and passes nullopt. A success returns an item whose id is
    // the updated id, or "new-id" for a new item, carrying only the draft's name and content.
    void save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveDone done) override {
        saves.push_back({draft, updating});
        message.reset();
        later([this, draft, updating, done] {
            if (!saveSucceeds) {
                message = failureMessage;
                done(std::nullopt);
                return;
            }
            VaultItem saved{.id = updating.value_or("new-id"), .name = draft.name, .content = draft.content};
            done(saved);
        });
    }

    std::vector<SaveTarget> saveTargets() const override { return targets; }
    bool newItemsGoToAnOrganization() const override { return organizationOwnsNewItems; }
    // Always succeeds and ignores saveSucceeds. It records `updating` as nullopt, because an
    // organisation save is only for a new item.
    void saveToOrganization(davivived::ItemDraft draft, std::string organizationId,
                            std::vector<std::string> collectionIds, SaveDone done) override {
        saves.push_back({draft, std::nullopt, organizationId, collectionIds});
        later([draft, done] { done(VaultItem{.id = "new-id", .name = draft.name, .content = draft.content}); });
    }

    // The result is read from trashSucceeds when the completion runs, not when trash is called, so
    // a test can change it while the completion is held.
    void trash(std::string itemID, ResultDone done) override {
        trashes.push_back(itemID);
        message.reset();
        later([this, done] {
            if (!trashSucceeds) message = failureMessage;
            done(trashSucceeds);
        });
    }

    // Only kRightPassword passes. With deviceCode set, the right password grants nothing yet: it
    // sets waitsForCode and reports false, so the code step becomes the next prompt. Any other
    // password sets kIncorrect as the message.
    void authorizeWrites(std::string_view password, ResultDone done) override {
        authorizations.emplace_back(password);
        message.reset();
        const bool right = password == kRightPassword;
        later([this, right, done] {
            if (right && deviceCode) {
                waitsForCode = true;
                done(false);
                return;
            }
            if (right) {
                writable = true;
            } else {
                message = kIncorrect;
            }
            done(right);
        });
    }

    // When set, the right password's grant is answered by a request to verify this device,
    // and only this code lets it through.
    std::optional<std::string> deviceCode;
    // Read by ScriptedCodeStep::challenge; while true, the step reports that the new device needs
    // verifying.
    bool waitsForCode = false;
    // Every submitted device code, in order, so a test can check both the refused and the accepted
    // attempt.
    std::vector<std::string> codes;

    // The step the prompt asks for the code through, as the real session's adapter hands it over.
    class ScriptedCodeStep final : public CodeStep {
    public:
        explicit ScriptedCodeStep(ScriptedSession& session) : CodeStep(nullptr), session_(session) {}
        // Reports a device verification only while the session waits for a code, and none
        // otherwise; a change is announced through `changed`.
        Challenge challenge() const override {
            return session_.waitsForCode ? Challenge::newDeviceVerification : Challenge::none;
        }
        // Returns a reference to an optional that is always empty and belongs to the step, so the
        // reference stays valid after the call and no two-step challenge is ever offered.
        const std::optional<davivived::TwoFactorChallenge>& twoStep() const override { return none_; }
        // Only the exact deviceCode is accepted. Acceptance makes the session writable, ends the
        // wait and emits `changed` before reporting accepted. A refusal leaves the wait in place
        // and reports the sentence the prompt then shows.
        void submitDeviceCode(std::string_view code, Done done) override {
            session_.codes.emplace_back(code);
            const bool right = session_.deviceCode && code == *session_.deviceCode;
            session_.later([this, right, done] {
                vaultstore::AppSession::CodeResult result;
                if (right) {
                    session_.writable = true;
                    session_.waitsForCode = false;
                    emit changed();
                    result.kind = vaultstore::AppSession::CodeResult::Kind::accepted;
                } else {
                    result.kind = vaultstore::AppSession::CodeResult::Kind::refused;
                    result.message = "That code was not accepted. Check the latest e-mail and try again.";
                }
                done(result);
            });
        }
        void submitTwoStepCode(std::string_view, davivived::TwoFactorMethod, bool, Done done) override {
            session_.later([done] { done({}); });
        }
        // Counts each request and always accepts it; the "Send again" test waits for this count to
        // reach 1.
        void requestCode(Done done) override {
            ++session_.codeRequests;
            session_.later([done] { done({vaultstore::AppSession::CodeResult::Kind::accepted, {}}); });
        }
        // Ends the wait and emits `changed`, which is how the cancel test sees waitsForCode false
        // afterwards.
        void cancel() override {
            session_.waitsForCode = false;
            emit changed();
        }

    private:
        ScriptedSession& session_;
        std::optional<davivived::TwoFactorChallenge> none_;
    };
    // Built with a reference to its enclosing session; authorizationStep hands out this one step
    // for the session's whole life.
    ScriptedCodeStep codeStep{*this};
    int codeRequests = 0;

    CodeStep* authorizationStep() override { return &codeStep; }

    std::optional<std::string> errorMessage() const override { return message; }
    void clearErrorMessage() override { message.reset(); }

    // The list is moved out before anything runs, so a completion that queues another while
    // holdCompletions is still true adds to a fresh list. That new completion waits for a later
    // release instead of being run in this pass.
    void releaseHeld() {
        auto pending = std::move(held);
        held.clear();
        for (auto& completion : pending) completion();
    }

    // The context object completions_ makes Qt drop a queued call once the object is destroyed. A
    // session that dies before the event loop runs therefore takes its pending completions with
    // it, which ScriptedSessionTest checks.
    void later(std::function<void()> completion) {
        if (holdCompletions) {
            held.push_back(std::move(completion));
        } else {
            QTimer::singleShot(0, &completions_, std::move(completion));
        }
    }

private:
    QObject completions_;
};

// Has an id, so the editor opens it as an existing item, titled "Edit" and with a trash button.
// Tests check its "pw" password and "Branch" notes.
VaultItem existingLogin() {
    VaultItem item{.id = "item-1",
                   .name = "Example Bank",
                   .content = VaultItem::Login{.username = "ada", .password = SecureString("pw"), .uris = {}}};
    item.notes = "Branch";
    return item;
}

class EditorTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // The settings file sits in a temporary directory that belongs to each test, so no test sees
    // settings another wrote.
    vaultstore::SettingsStore settings_{dir_.filePath(QStringLiteral("settings.ini"))};
    ApplicationActivity activity_;
    ScriptedSession session_;

    // The view is shown without waiting for it to become active; these tests send their events
    // straight to widgets through QTest.
    std::unique_ptr<ItemEditorView> open(const VaultItem& item) {
        auto view = std::make_unique<ItemEditorView>(session_, item, settings_, nullptr, &activity_);
        view->show();
        return view;
    }
    // Passing a kind instead of an item opens a new, empty item of that kind, with no trash button
    // and Save disabled until it has a name.
    std::unique_ptr<ItemEditorView> open(ItemKind kind) {
        auto view = std::make_unique<ItemEditorView>(session_, kind, settings_, nullptr, &activity_);
        view->show();
        return view;
    }

    // Focuses the entry, then appends to what the field already holds: typing " 2" into "Example
    // Bank" gives "Example Bank 2".
    static void type(OutlinedTextField* field, const QString& text) {
        field->entry()->setFocus();
        QTest::keyClicks(field->entry(), text);
    }

    // Types into the prompt's field and presses one of its buttons.
    static void answerPrompt(ItemEditorView& view, const QString& password, const char* button) {
        QDialog* prompt = view.passwordPrompt();
        ASSERT_NE(prompt, nullptr);
        // An empty password skips typing, so the button is pressed with the field left as it is.
        if (!password.isEmpty()) {
            auto* field = prompt->findChild<OutlinedTextField*>(QStringLiteral("Master password"));
            ASSERT_NE(field, nullptr);
            // One key event carrying the whole text: passwords need not be ASCII.
            field->entry()->setFocus();
            // Qt::Key_unknown with the text attached delivers every character in one event, so a
            // password need not map to key codes.
            QTest::sendKeyEvent(QTest::Click, field->entry(), Qt::Key_unknown, password, Qt::NoModifier);
        }
        // The button is found by its object name, such as "promptContinue" or "promptCancel".
        auto* press = prompt->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(press, nullptr);
        QTest::mouseClick(press, Qt::LeftButton);
    }

    // Adds "!" to an existing login's name ("Example Bank!") and saves it without write access,
    // answering the prompt with the right password; the session then asks for the device's code.
    std::unique_ptr<ItemEditorView> saveAskingForTheDeviceCode(const std::string& code) {
        // Returns right after the prompt is answered. The code prompt appears only once the queued
        // authorization completion runs, so every caller waits for codePrompt.
        session_.writable = false;
        session_.deviceCode = code;
        auto view = open(existingLogin());
        type(view->nameField(), QStringLiteral("!"));
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        answerPrompt(*view, QString::fromLatin1(kRightPassword), "promptContinue");
        return view;
    }
};

// ---- Title, buttons and Save enabling -------------------------------------------------------

// The fixture's own promise: every test can end right after a save or a trash without handing
// the next test a completion that runs on its freed session.
TEST(ScriptedSessionTest, ACompletionStillPendingWhenItsSessionEndsNeverRuns) {
    // The session goes out of scope before processEvents runs, so the queued trash completion is
    // dropped along with completions_ and `ran` stays false.
    bool ran = false;
    {
        ScriptedSession session;
        session.trash("item-1", [&ran](bool) { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(ItemEditorTitle, NamesTheKindOfANewItemAndEditForAnExistingOne) {
    // A new item's title names its kind; an existing item's title is "Edit" for every kind.
    const std::pair<ItemKind, const char*> cases[] = {{ItemKind::login, "New Login"},
                                                      {ItemKind::secureNote, "New Note"},
                                                      {ItemKind::card, "New Card"},
                                                      {ItemKind::identity, "New Identity"}};
    for (const auto& [kind, title] : cases) {
        EXPECT_EQ(itemEditorTitle(false, kind), QString::fromLatin1(title));
        EXPECT_EQ(itemEditorTitle(true, kind), QStringLiteral("Edit"));
    }
}

// A name of only spaces keeps Save disabled, while "a" enables it and is what the form holds.
TEST_F(EditorTest, NewCardHasNoTrashAndSaveFollowsTheTrimmedName) {
    auto view = open(ItemKind::card);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("New Card"));
    EXPECT_EQ(view->trashButton(), nullptr);
    EXPECT_EQ(view->findChild<QPushButton*>(QStringLiteral("moveToTrash")), nullptr);
    ASSERT_NE(view->findChild<CardEditSection*>(), nullptr);
    EXPECT_FALSE(view->saveButton()->isEnabled());
    type(view->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    // Clears the spaces first, because type appends and would otherwise give "   a".
    view->nameField()->lineEntry()->clear();
    type(view->nameField(), QStringLiteral("a"));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_EQ(view->controller().form().name, "a");
}

// A secure note has no kind section at all. The existing login loads its name and notes, starts
// with Save enabled, and stays within the view's minimum width and fixed maximum height.
TEST_F(EditorTest, ASecureNoteHasNoKindSectionAndAnExistingItemCanBeTrashed) {
    auto note = open(ItemKind::secureNote);
    EXPECT_EQ(note->kindSection(), nullptr);
    auto view = open(existingLogin());
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Edit"));
    ASSERT_NE(view->trashButton(), nullptr);
    EXPECT_EQ(view->nameField()->text(), QStringLiteral("Example Bank"));
    EXPECT_EQ(view->notesField()->text(), QStringLiteral("Branch"));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_GE(view->minimumWidth(), ItemEditorView::kMinimumWidth);
    EXPECT_EQ(view->maximumHeight(), ItemEditorView::kMaximumHeight);
}

// With canDelete false, no trash button is built, neither through the accessor nor under its
// object name, and the item can still be saved.
TEST_F(EditorTest, AnItemItsOrganisationDoesNotLetThePersonDeleteOffersNoTrash) {
    VaultItem shared = existingLogin();
    shared.organizationId = "o-family";
    shared.organizationName = "Family";
    shared.canDelete = false;
    auto view = open(shared);
    EXPECT_EQ(view->trashButton(), nullptr);
    EXPECT_EQ(view->findChild<QPushButton*>(QStringLiteral("moveToTrash")), nullptr);
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

// With canViewSecrets false, each secret field shows "Hidden by Family", naming the organisation.
// It is read-only, has Normal echo because there is nothing real to reveal, and the password
// generator is not visible.
TEST_F(EditorTest, ValuesTheOrganisationHidesReadHiddenByItAndCannotBeRevealedCopiedGeneratedOrChanged) {
    VaultItem shared = existingLogin();
    std::get<VaultItem::Login>(shared.content).totpSeed = SecureString("JBFHX9CSUMMI2IFV");
    shared.customFields = {{.name = "PIN", .value = SecureString("4321"), .kind = VaultItem::CustomField::Kind::hidden},
                           {.name = "Floor", .value = SecureString("3"), .kind = VaultItem::CustomField::Kind::text}};
    shared.organizationId = "o-family";
    shared.organizationName = "Family";
    shared.canViewSecrets = false;
    auto view = open(shared);

    ItemKindSection* section = view->kindSection();
    ASSERT_NE(section, nullptr);
    for (const char* label : {"Password", "Authenticator secret"}) {
        SCOPED_TRACE(label);
        OutlinedTextField* field = section->findChild<OutlinedTextField*>(QString::fromLatin1(label));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Hidden by Family"));
        EXPECT_TRUE(field->property(ItemKindSection::kHiddenByOrganization).toBool());
        EXPECT_TRUE(field->lineEntry()->isReadOnly());
        EXPECT_EQ(field->lineEntry()->echoMode(), QLineEdit::Normal) << "nothing to reveal";
    }
    auto* generate = section->findChild<QPushButton*>(QStringLiteral("generatePasswordButton"));
    ASSERT_NE(generate, nullptr);
    EXPECT_FALSE(generate->isVisibleTo(view.get()));
    // The user name and the visible field stay editable; the hidden field's value is the line.
    EXPECT_FALSE(section->findChild<OutlinedTextField*>(QStringLiteral("Username"))->lineEntry()->isReadOnly());
    QStringList values;
    for (std::size_t i = 0; i < view->customFieldCount(); ++i) {
        values << view->customFieldRow(i)->findChild<OutlinedTextField*>(QStringLiteral("Value"))->text();
    }
    EXPECT_EQ(values, (QStringList{"Hidden by Family", "3"}));
    // Scans every line edit in the view, so that no widget anywhere holds the real password "pw"
    // or the hidden PIN "4321".
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_NE(line->text(), QStringLiteral("pw"));
            EXPECT_NE(line->text(), QStringLiteral("4321"));
        }
    }

    // A save sends the draft with the values as they were: the session keeps the old ones.
    type(view->nameField(), QStringLiteral(" 2"));
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    ASSERT_EQ(session_.saves.size(), 1u);
    EXPECT_EQ(session_.saves[0].draft.name, "Example Bank 2");
    const auto* login = std::get_if<VaultItem::Login>(&session_.saves[0].draft.content);
    ASSERT_NE(login, nullptr);
    // The draft carries "pw", the value the item came with, not the "Hidden by Family" text the
    // field shows.
    EXPECT_EQ(std::string_view(login->password.value_or(SecureString())), "pw");
}

// For an identity, the SSN, passport number and licence number are hidden and read-only like a
// login's password, while an ordinary field such as the first name keeps its value and stays
// editable.
TEST_F(EditorTest, AnIdentitysNumbersTheOrganisationHidesReadHiddenByItAndItsNameStaysEditable) {
    VaultItem::Identity identity;
    identity.firstName = "Ada";
    identity.ssn = SecureString("123-45-6789");
    identity.passportNumber = SecureString("P-5512");
    identity.licenseNumber = SecureString("L-77");
    VaultItem shared{.id = "item-2", .name = "Ada", .content = identity};
    shared.organizationId = "o-family";
    shared.organizationName = "Family";
    shared.canViewSecrets = false;
    auto view = open(shared);
    ASSERT_NE(view->kindSection(), nullptr);
    for (const char* label : {"SSN", "Passport number", "License number"}) {
        SCOPED_TRACE(label);
        OutlinedTextField* field = view->kindSection()->findChild<OutlinedTextField*>(QString::fromLatin1(label));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Hidden by Family"));
        EXPECT_TRUE(field->lineEntry()->isReadOnly());
    }
    OutlinedTextField* first = view->kindSection()->findChild<OutlinedTextField*>(QStringLiteral("First name"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Ada"));
    EXPECT_FALSE(first->lineEntry()->isReadOnly());
}

// Family takes new items in two collections; Acme in one.
std::vector<EditorSession::SaveTarget> twoOrganisations() {
    return {{"o-acme", "Acme", {{"c-eng", "Engineering"}}},
            {"o-family", "Family", {{"c-kids", "Kids"}, {"c-shared", "Shared logins"}}}};
}

// The texts of every entry in the box, in order, so a whole list can be compared at once.
QStringList choices(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

// Matches the checkbox text within the collection area. It yields null when the organisation
// chosen now has no collection of that name.
QCheckBox* collectionBox(ItemEditorView& view, const QString& name) {
    for (auto* box : view.collectionChoices()->findChildren<QCheckBox*>()) {
        if (box->text() == name) return box;
    }
    return nullptr;
}

TEST_F(EditorTest, ANewItemGoesToPersonalOrToTheTickedCollectionsOfAnOrganisation) {
    // Someone who shares nothing is not asked.
    EXPECT_EQ(open(ItemKind::login)->destinationChoice(), nullptr);

    session_.targets = twoOrganisations();
    auto view = open(ItemKind::login);
    ASSERT_NE(view->destinationChoice(), nullptr);
    EXPECT_EQ(choices(view->destinationChoice()), (QStringList{"Personal", "Acme", "Family"}));
    EXPECT_EQ(view->destinationChoice()->currentText(), QStringLiteral("Personal"));
    EXPECT_FALSE(view->collectionChoices()->isVisibleTo(view.get()));
    EXPECT_EQ(view->organizationOwnsNewItemsText(), nullptr);
    type(view->nameField(), QStringLiteral("Router"));
    EXPECT_TRUE(view->saveButton()->isEnabled());

    // Index 2 is Family, which offers Kids and Shared logins but not Acme's Engineering. With
    // nothing ticked, the hint shows and Save is disabled.
    view->destinationChoice()->setCurrentIndex(2);
    ASSERT_TRUE(view->collectionChoices()->isVisibleTo(view.get()));
    ASSERT_NE(collectionBox(*view, QStringLiteral("Kids")), nullptr);
    ASSERT_NE(collectionBox(*view, QStringLiteral("Shared logins")), nullptr);
    EXPECT_EQ(collectionBox(*view, QStringLiteral("Engineering")), nullptr);
    EXPECT_TRUE(view->noCollectionText()->isVisibleTo(view.get()));
    EXPECT_EQ(view->noCollectionText()->text(), QStringLiteral("Choose at least one collection."));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    // Nothing leaves even when asked directly.
    view->controller().perform(ItemEditorController::PendingAction::save);
    QCoreApplication::processEvents();
    EXPECT_TRUE(session_.saves.empty());

    collectionBox(*view, QStringLiteral("Shared logins"))->setChecked(true);
    EXPECT_FALSE(view->noCollectionText()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    ASSERT_EQ(session_.saves.size(), 1u);
    // The organisation save records the organisation and only the ticked collection, "c-shared",
    // and leaves Kids out.
    EXPECT_EQ(session_.saves[0].organizationId, std::optional<std::string>("o-family"));
    EXPECT_EQ(session_.saves[0].collectionIds, std::vector<std::string>{"c-shared"});
    EXPECT_EQ(session_.saves[0].draft.name, "Router");
}

// When the organisation owns new items, "Personal" is dropped and the first organisation, Acme, is
// preselected. Save stays disabled even with a name until one of Acme's collections is ticked.
TEST_F(EditorTest, WhereAnOrganisationOwnsNewItemsPersonalIsNotOfferedAndTheEditorSaysWhy) {
    session_.targets = twoOrganisations();
    session_.organizationOwnsNewItems = true;
    auto view = open(ItemKind::secureNote);
    ASSERT_NE(view->destinationChoice(), nullptr);
    EXPECT_EQ(choices(view->destinationChoice()), (QStringList{"Acme", "Family"}));
    ASSERT_NE(view->organizationOwnsNewItemsText(), nullptr);
    EXPECT_EQ(view->organizationOwnsNewItemsText()->text(),
              QStringLiteral("Your organisation requires new items to be saved to it."));
    EXPECT_EQ(view->controller().organizationId(), std::optional<std::string>("o-acme"));
    type(view->nameField(), QStringLiteral("Plan"));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    collectionBox(*view, QStringLiteral("Engineering"))->setChecked(true);
    EXPECT_TRUE(view->saveButton()->isEnabled());

    // An existing item is not moved anywhere.
    EXPECT_EQ(open(existingLogin())->destinationChoice(), nullptr);
}

// ---- Saving with write access -----------------------------------------------------------------

TEST_F(EditorTest, SaveUpdatesAnExistingItemOrCreatesANewOneAndCloses) {
    auto view = open(existingLogin());
    type(view->nameField(), QStringLiteral(" 2"));
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    // Checked right after the click, before the queued completion runs: the controller is saving,
    // and the progress bar stands in place of Save.
    EXPECT_TRUE(view->controller().isSaving());
    EXPECT_FALSE(view->saveButton()->isVisible());
    EXPECT_TRUE(view->progress()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    // A successful save closes the sheet with Accepted; isSaving is false again once the
    // completion has run.
    EXPECT_EQ(view->result(), QDialog::Accepted);
    ASSERT_EQ(session_.saves.size(), 1u);
    EXPECT_EQ(session_.saves[0].updating, std::optional<std::string>("item-1"));
    EXPECT_EQ(session_.saves[0].draft.name, "Example Bank 2");
    EXPECT_FALSE(view->controller().isSaving());

    auto fresh = open(ItemKind::secureNote);
    type(fresh->nameField(), QStringLiteral("Wi-Fi"));
    QTest::keyClick(fresh->nameField()->entry(), Qt::Key_Return);  // Save is the default button
    ASSERT_TRUE(waitUntil([&] { return !fresh->isVisible(); }));
    ASSERT_EQ(session_.saves.size(), 2u);
    // The second save is for a new item, so it carries no id to update.
    EXPECT_FALSE(session_.saves[1].updating.has_value());
}

// "Ask for master password" sits under "Favorite", shows what the item holds, and a save sends
// "reprompt" only when the box was changed (a new item's starts unticked).
TEST_F(EditorTest, AskForMasterPasswordShowsTheItemsChoiceAndSavesOnlyAChange) {
    // `stored` is the item's reprompt, `clicks` how often the box is clicked, `checked` its
    // expected state, and `saved` the draft's reprompt. That is nullopt whenever the box ends
    // where it started, otherwise 1 for ticked or 0 for unticked.
    struct Case {
        const char* name;
        bool stored;
        int clicks;
        bool checked;
        std::optional<std::int64_t> saved;
    };
    const Case cases[] = {
        {"left alone", true, 0, true, std::nullopt},
        {"unticked", true, 1, false, 0},
        {"ticked", false, 1, true, 1},
        {"ticked and unticked", false, 2, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_.saves.clear();
        VaultItem item = existingLogin();
        item.reprompt = c.stored;
        auto view = open(item);
        QCheckBox* box = view->askForMasterPasswordToggle();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Ask for master password"));
        EXPECT_EQ(box->isChecked(), c.stored);
        // Positions are compared by the top edge only: the box must start lower than the Favorite
        // toggle.
        EXPECT_GT(box->geometry().top(), view->favoriteToggle()->geometry().top());
        for (int click = 0; click < c.clicks; ++click) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
        EXPECT_EQ(box->isChecked(), c.checked);
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
        ASSERT_EQ(session_.saves.size(), 1u);
        EXPECT_EQ(session_.saves[0].draft.reprompt, c.saved);
    }

    // A new item's box starts unticked regardless of the earlier cases.
    session_.saves.clear();
    auto fresh = open(ItemKind::login);
    EXPECT_FALSE(fresh->askForMasterPasswordToggle()->isChecked());
}

TEST_F(EditorTest, AFailingSaveKeepsEveryFieldAndShowsTheSessionsMessageOnce) {
    struct Case {
        std::optional<std::string> message;
        const char* shown;
    };
    // The first case shows the session's message as given. The second has no message and falls
    // back to "The save did not complete."
    const Case cases[] = {{kGone, kGone}, {std::nullopt, "The save did not complete."}};
    for (const Case& c : cases) {
        session_.saveSucceeds = false;
        session_.failureMessage = c.message;
        auto view = open(ItemKind::login);
        type(view->nameField(), QStringLiteral("Bank"));
        type(view->kindSection()->field(QStringLiteral("Username")), QStringLiteral("ada"));
        // The password keeps its leading and trailing spaces in the form; the failed save must not
        // alter any field.
        type(view->kindSection()->field(QStringLiteral("Password")), QStringLiteral(" secret "));
        type(view->notesField(), QStringLiteral("line one"));
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->failureAlert() != nullptr; }));
        QMessageBox* alert = view->failureAlert();
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Could not save"));
        EXPECT_EQ(alert->informativeText(), QString::fromLatin1(c.shown));
        // The editor takes the message from the session, so the session holds none once the alert
        // is up.
        EXPECT_FALSE(session_.errorMessage().has_value());
        EXPECT_FALSE(view->controller().isSaving());
        EXPECT_TRUE(view->saveButton()->isVisible());
        EXPECT_TRUE(view->isVisible());
        const auto& form = view->controller().form();
        EXPECT_EQ(form.name, "Bank");
        EXPECT_EQ(form.username, "ada");
        EXPECT_EQ(std::string_view(form.password), " secret ");
        EXPECT_EQ(form.notes, "line one");
        EXPECT_EQ(view->nameField()->text(), QStringLiteral("Bank"));
        // Pressing the alert's OK closes it and clears the controller's failure, so the next round
        // starts with no alert.
        QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->failureAlert() == nullptr; }));
        EXPECT_FALSE(view->controller().failure().has_value());
    }
}

// ---- The master-password prompt -----------------------------------------------------------

TEST_F(EditorTest, WithoutWriteAccessSaveAsksForThePasswordAndCancelDropsTheAction) {
    session_.writable = false;
    auto view = open(existingLogin());
    type(view->nameField(), QStringLiteral("!"));
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_NE(view->passwordPrompt(), nullptr);
    EXPECT_EQ(view->passwordPrompt()->windowTitle(), QStringLiteral("Master Password"));
    EXPECT_EQ(view->controller().pendingAction(), std::optional(Action::save));
    EXPECT_FALSE(view->controller().isSaving());
    EXPECT_TRUE(session_.saves.empty());
    EXPECT_TRUE(session_.authorizations.empty());

    answerPrompt(*view, QStringLiteral("typed"), "promptCancel");
    ASSERT_TRUE(waitUntil([&] { return view->passwordPrompt() == nullptr; }));
    EXPECT_FALSE(view->controller().pendingAction().has_value());
    EXPECT_TRUE(view->controller().password().empty());
    EXPECT_FALSE(view->controller().askingForPassword());
    EXPECT_EQ(view->controller().form().name, "Example Bank!");
    EXPECT_TRUE(session_.saves.empty());
    EXPECT_TRUE(session_.authorizations.empty());
}

// The prompt says why it asks: only after an unlock with the system password was no master
// password typed; after a password unlock the server asks for it again, with a code.
TEST_F(EditorTest, ThePasswordPromptSaysWhyItAsks) {
    session_.writable = false;
    const std::pair<bool, QString> cases[] = {
        {true, QStringLiteral("Saving needs to reach the server, and this vault was unlocked without your password. "
                              "You will only be asked once.")},
        {false,
         QStringLiteral("The server asks you to confirm your master password and a verification code before saving.")},
    };
    for (const auto& [storedKey, sentence] : cases) {
        SCOPED_TRACE(storedKey);
        session_.storedKeyUnlock = storedKey;
        auto view = open(existingLogin());
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        ASSERT_NE(view->passwordPrompt(), nullptr);
        const auto* explanation = view->passwordPrompt()->findChild<QLabel*>(QStringLiteral("explanation"));
        ASSERT_NE(explanation, nullptr);
        EXPECT_EQ(explanation->text(), sentence);
        answerPrompt(*view, QStringLiteral("typed"), "promptCancel");
        ASSERT_TRUE(waitUntil([&] { return view->passwordPrompt() == nullptr; }));
    }
}

// After the right password the password prompt gives way to the code prompt, with no failure
// recorded and the save still not sent.
TEST_F(EditorTest, WhenTheServerAsksToVerifyTheDeviceThePromptAsksForTheCodeAndKeepsTheChanges) {
    auto view = saveAskingForTheDeviceCode("123456");
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() != nullptr; }));
    EXPECT_EQ(view->passwordPrompt(), nullptr);
    EXPECT_FALSE(view->controller().failure().has_value());
    QDialog* prompt = view->codePrompt();
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Verify this device"));
    auto* field = prompt->findChild<OutlinedTextField*>(QStringLiteral("Verification code"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->entry()->accessibleName(), QStringLiteral("Verification code"));
    EXPECT_EQ(field->entry()->accessibleDescription(), QStringLiteral("Enter the code sent to your e-mail."));
    EXPECT_TRUE(session_.saves.empty());

    // A wrong code: the reason in the prompt, the field emptied, still asking.
    type(field, QStringLiteral("999999"));
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("codeContinue")), Qt::LeftButton);
    auto* message = prompt->findChild<QLabel*>(QStringLiteral("codeMessage"));
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->text(), QStringLiteral("That code was not accepted. Check the latest e-mail and try again."));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(view->codePrompt(), prompt);
    EXPECT_TRUE(session_.saves.empty());

    // The right one: writes are authorised and the change the person made is saved.
    type(field, QStringLiteral("123456"));
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("codeContinue")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !session_.saves.empty(); }));
    // Both codes arrive in the order typed, and the save that follows carries the name edited
    // before the first prompt.
    EXPECT_EQ(session_.codes, (std::vector<std::string>{"999999", "123456"}));
    EXPECT_EQ(session_.saves.front().draft.name, "Example Bank!");
    EXPECT_TRUE(waitUntil([&] { return view->codePrompt() == nullptr; }));
}

// The prompt's keyboard as the login's page has it: Tab meets the buttons in the order they
// read, and after "Send again" the focus is back in the field while the button says how long
// it rests.
TEST_F(EditorTest, TheCodePromptsTabFollowsItsButtonsAndSendAgainGivesTheFieldBack) {
    auto view = saveAskingForTheDeviceCode("123456");
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() != nullptr; }));
    QDialog* prompt = view->codePrompt();
    auto* field = prompt->findChild<OutlinedTextField*>(QStringLiteral("Verification code"));
    auto* cancel = prompt->findChild<QPushButton*>(QStringLiteral("codeCancel"));
    auto* sendAgain = prompt->findChild<QPushButton*>(QStringLiteral("sendAgain"));
    auto* proceed = prompt->findChild<QPushButton*>(QStringLiteral("codeContinue"));
    type(field, QStringLiteral("12"));
    const std::vector<QWidget*> buttons = {cancel, sendAgain, proceed};
    EXPECT_EQ(corvanta::testing::tabStopsFrom(field->entry()), buttons);
    for (std::size_t i = 1; i < buttons.size(); ++i) EXPECT_LT(buttons[i - 1]->x(), buttons[i]->x());

    sendAgain->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, which requests a code. The button then rests with a
    // countdown, and either 30 s or 29 s is accepted because a second may pass before the text is
    // read.
    QTest::keyClick(sendAgain, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return session_.codeRequests == 1 && !sendAgain->isEnabled(); }));
    EXPECT_TRUE(field->entry()->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return prompt->findChild<QLabel*>(QStringLiteral("codeNotice"))->isVisible(); }));
    EXPECT_TRUE(sendAgain->text() == QStringLiteral("Send again (30 s)") ||
                sendAgain->text() == QStringLiteral("Send again (29 s)"))
        << sendAgain->text().toStdString();
    EXPECT_FALSE(sendAgain->isEnabled());
}

// A refusal's red is the red of the scheme in force, also when the scheme changes while the
// prompt is open.
TEST_F(EditorTest, TheCodePromptsRedFollowsASwitchOfSchemeWhileOpen) {
    corvanta::testing::FusionStyleScope fusion;
    QApplication::setPalette(corvanta::Appearance::lightPalette());
    auto view = saveAskingForTheDeviceCode("123456");
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() != nullptr; }));
    QDialog* prompt = view->codePrompt();
    type(prompt->findChild<OutlinedTextField*>(QStringLiteral("Verification code")), QStringLiteral("999999"));
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("codeContinue")), Qt::LeftButton);
    auto* message = prompt->findChild<QLabel*>(QStringLiteral("codeMessage"));
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "switched to dark" : "switched back to light");
        QApplication::setPalette(dark ? corvanta::Appearance::darkPalette() : corvanta::Appearance::lightPalette());
        QCoreApplication::processEvents();
        EXPECT_EQ(message->palette().color(QPalette::WindowText), ErrorText::color(QApplication::palette()));
        EXPECT_GE(corvanta::testing::linkTextContrast(message), 4.5);
    }
}

// The cancel button reaches the code step's cancel, which ends the session's wait. The pending
// save is dropped, the edit kept, and nothing sent.
TEST_F(EditorTest, CancellingTheCodePromptDropsTheAuthorisationAndKeepsTheForm) {
    auto view = saveAskingForTheDeviceCode("123456");
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() != nullptr; }));
    QTest::mouseClick(view->codePrompt()->findChild<QPushButton*>(QStringLiteral("codeCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() == nullptr; }));
    EXPECT_FALSE(session_.waitsForCode);
    EXPECT_FALSE(view->controller().pendingAction().has_value());
    EXPECT_EQ(view->controller().form().name, "Example Bank!");
    EXPECT_TRUE(session_.saves.empty());
}

// The session ends the authorisation itself, with a sentence (the code was answered by a
// second step nobody can answer here): the prompt closes and the sentence shows.
TEST_F(EditorTest, AnAuthorisationTheSessionEndsWithASentenceClosesThePromptAndShowsIt) {
    auto view = saveAskingForTheDeviceCode("123456");
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() != nullptr; }));
    session_.message = "Nothing can be offered here.";
    session_.waitsForCode = false;
    emit session_.codeStep.changed();
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() == nullptr; }));
    EXPECT_EQ(view->controller().failure(), QStringLiteral("Nothing can be offered here."));
    EXPECT_FALSE(view->controller().pendingAction().has_value());
    EXPECT_EQ(view->controller().form().name, "Example Bank!");
    EXPECT_TRUE(session_.saves.empty());
}

// A wrong password records one authorization and no save. The alert shows the session's message,
// and the pending action and the typed password are both cleared.
TEST_F(EditorTest, AWrongPasswordShowsTheSessionsMessageAndTheRightOneSaves) {
    session_.writable = false;
    auto view = open(existingLogin());
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    answerPrompt(*view, QStringLiteral("wrong"), "promptContinue");
    ASSERT_TRUE(waitUntil([&] { return view->failureAlert() != nullptr; }));
    EXPECT_EQ(session_.authorizations, std::vector<std::string>{"wrong"});
    EXPECT_EQ(view->failureAlert()->windowTitle(), QStringLiteral("Could not save"));
    EXPECT_EQ(view->failureAlert()->informativeText(), QString::fromLatin1(kIncorrect));
    EXPECT_FALSE(session_.errorMessage().has_value());
    EXPECT_FALSE(view->controller().pendingAction().has_value());
    EXPECT_TRUE(view->controller().password().empty());
    EXPECT_TRUE(session_.saves.empty());
    // The alert is closed before Save is clicked again, so the second prompt is the only dialog
    // open.
    view->failureAlert()->close();

    // The prompt opens empty the next time; the right password authorises and saves.
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_NE(view->passwordPrompt(), nullptr);
    auto* field = view->passwordPrompt()->findChild<OutlinedTextField*>(QStringLiteral("Master password"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->isSecret());
    answerPrompt(*view, QString::fromLatin1(kRightPassword), "promptContinue");
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    EXPECT_EQ(view->result(), QDialog::Accepted);
    ASSERT_EQ(session_.saves.size(), 1u);
    EXPECT_EQ(session_.saves[0].updating, std::optional<std::string>("item-1"));
    EXPECT_TRUE(view->controller().password().empty());
}

// Without write access, a trash first asks for confirmation, then for the password. Only after the
// right password does the trash reach the session, for "item-1", and no save is made along the
// way.
TEST_F(EditorTest, TrashAsksForConfirmationThenGoesThroughThePrompt) {
    session_.writable = false;
    auto view = open(existingLogin());
    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    ASSERT_NE(view->trashConfirmation(), nullptr);
    EXPECT_EQ(view->trashConfirmation()->windowTitle(), QStringLiteral("Move this item to the trash?"));
    EXPECT_TRUE(view->controller().confirmingDelete());
    QTest::mouseClick(view->trashConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmTrash")),
                      Qt::LeftButton);
    ASSERT_NE(view->passwordPrompt(), nullptr);
    EXPECT_EQ(view->controller().pendingAction(), std::optional(Action::remove));
    EXPECT_TRUE(session_.trashes.empty());
    answerPrompt(*view, QString::fromLatin1(kRightPassword), "promptContinue");
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
    EXPECT_EQ(session_.trashes, std::vector<std::string>{"item-1"});
    EXPECT_TRUE(session_.saves.empty());
    EXPECT_FALSE(view->controller().confirmingDelete());
}

// "keepItem" ends the confirmation; spinFor(50 ms) leaves time for any trash queued through the
// event loop to arrive before the session is checked.
TEST_F(EditorTest, ACancelledConfirmationTrashesNothing) {
    auto view = open(existingLogin());
    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    ASSERT_NE(view->trashConfirmation(), nullptr);
    QTest::mouseClick(view->trashConfirmation()->findChild<QPushButton*>(QStringLiteral("keepItem")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->controller().confirmingDelete(); }));
    corvanta::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(session_.trashes.empty());
    EXPECT_TRUE(view->isVisible());
}

// ---- While a write is in flight --------------------------------------------------------------

TEST_F(EditorTest, TheWindowsCloseWaitsForTheSaveButCancelClosesAndALateResultIsHarmless) {
    session_.holdCompletions = true;
    auto view = open(existingLogin());
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(view->controller().isSaving());
    EXPECT_FALSE(view->close());
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->cancelButton()->isEnabled());
    EXPECT_TRUE(view->trashButton()->isEnabled());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Rejected);
    // The session answers after the sheet closed: the write stands, the closed sheet opens no
    // alert, and nobody took the message, so it stays with the session for another screen.
    session_.saveSucceeds = false;
    session_.failureMessage = kGone;
    session_.releaseHeld();
    EXPECT_EQ(view->failureAlert(), nullptr);
    EXPECT_EQ(session_.errorMessage(), std::optional<std::string>(kGone));

    // The same when the editor is gone altogether before the answer.
    auto second = open(existingLogin());
    QTest::mouseClick(second->saveButton(), Qt::LeftButton);
    QTest::mouseClick(second->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(second->isVisible());
    // The view is destroyed with its save still held; the first save's completion was already
    // released, so exactly one remains.
    second.reset();
    ASSERT_EQ(session_.held.size(), 1u);
    session_.releaseHeld();
    // A save is recorded when it is called, so both saves count even though the second completion
    // ran after its view was gone.
    EXPECT_EQ(session_.saves.size(), 2u);
    EXPECT_EQ(session_.errorMessage(), std::optional<std::string>(kGone));
}

// ---- Custom fields --------------------------------------------------------------------------

TEST_F(EditorTest, CustomFieldRowsFollowTheirKind) {
    // The boolean row shows a checkbox named after the field, ticked for the stored "TRUE". The
    // hidden row is secret with a reveal button, and the text row is plain.
    VaultItem item = existingLogin();
    item.customFields = {{.name = "Shouting", .value = SecureString("TRUE"), .kind = FieldKind::boolean},
                         {.name = "PIN", .value = SecureString("4821"), .kind = FieldKind::hidden},
                         {.name = "Customer", .value = SecureString("77"), .kind = FieldKind::text}};
    auto view = open(item);
    ASSERT_EQ(view->customFieldCount(), 3u);
    auto* stored = view->customFieldRow(0)->findChild<QCheckBox*>(QStringLiteral("booleanValue"));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isChecked());
    EXPECT_EQ(stored->text(), QStringLiteral("Shouting"));
    auto* pin = view->customFieldRow(1)->findChild<OutlinedTextField*>(QStringLiteral("Value"));
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->isSecret());
    EXPECT_NE(pin->revealButton(), nullptr);
    auto* text = view->customFieldRow(2)->findChild<OutlinedTextField*>(QStringLiteral("Value"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isSecret());

    view->addCustomField(FieldKind::boolean);
    ASSERT_EQ(view->customFieldCount(), 4u);
    QWidget* added = view->customFieldRow(3);
    auto* toggle = added->findChild<QCheckBox*>(QStringLiteral("booleanValue"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Value"));
    EXPECT_FALSE(toggle->isChecked());
    // A reference to the controller's own vector, read again after each step; it follows every
    // change the rows make.
    const auto& fields = view->controller().form().customFields;
    // A new boolean stores "false" until it is clicked, then "true", and its checkbox takes the
    // field's name once one is typed.
    EXPECT_EQ(std::string_view(fields[3].value), "false");
    type(added->findChild<OutlinedTextField*>(QStringLiteral("Field name")), QStringLiteral("Paperless"));
    EXPECT_EQ(toggle->text(), QStringLiteral("Paperless"));
    EXPECT_EQ(fields[3].name, "Paperless");
    // Clicks half a checkbox height in from the left and the top, a point inside the indicator.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->height() / 2, toggle->height() / 2));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(std::string_view(fields[3].value), "true");

    // Deleting rows 0 and 2 leaves the PIN and the new field, in order, with their rows.
    view->removeCustomFields({0, 2});
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, "PIN");
    EXPECT_EQ(fields[1].name, "Paperless");
    ASSERT_EQ(view->customFieldCount(), 2u);
    EXPECT_EQ(view->customFieldRow(1), added);
    // The row's own delete button removes that row.
    QTest::mouseClick(view->customFieldRow(0)->findChild<QToolButton*>(QStringLiteral("removeField")), Qt::LeftButton);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, "Paperless");
    // Typing into the surviving row still updates its field, now at index 0, so rows stay tied to
    // their fields after removals.
    type(added->findChild<OutlinedTextField*>(QStringLiteral("Field name")), QStringLiteral("!"));
    EXPECT_EQ(fields[0].name, "Paperless!");
}

TEST_F(EditorTest, ABooleanFieldsNameWithAmpersandsIsShownLiterallyAndRegistersNoShortcut) {
    // Each value, whether stored or typed as a boolean's name, must show its ampersands literally
    // and register no keyboard mnemonic.
    for (const char* value : corvanta::testing::kAmpersandValues) {
        const QString name = QString::fromUtf8(value);
        VaultItem item = existingLogin();
        item.customFields = {{.name = value, .value = SecureString("true"), .kind = FieldKind::boolean}};
        auto view = open(item);
        auto* toggle = view->customFieldRow(0)->findChild<QCheckBox*>(QStringLiteral("booleanValue"));
        ASSERT_NE(toggle, nullptr) << value;
        EXPECT_EQ(corvanta::testing::shownLabelText(toggle->text()), name) << value;
        EXPECT_TRUE(QKeySequence::mnemonic(toggle->text()).isEmpty()) << value;

        // A name typed in the editor is shown the same way.
        view->addCustomField(FieldKind::boolean);
        QWidget* added = view->customFieldRow(1);
        type(added->findChild<OutlinedTextField*>(QStringLiteral("Field name")), name);
        auto* typed = added->findChild<QCheckBox*>(QStringLiteral("booleanValue"));
        EXPECT_EQ(corvanta::testing::shownLabelText(typed->text()), name) << value;
        EXPECT_TRUE(QKeySequence::mnemonic(typed->text()).isEmpty()) << value;
    }
}

TEST_F(EditorTest, TheAddFieldMenuOffersTheThreeKindsAndEachAddsAnEmptyFieldOfItsKind) {
    struct Entry {
        const char* text;
        FieldKind kind;
        const char* value;  // the new field's stored value
    };
    // The stored value a new field of each kind starts with: empty for text and hidden, "false"
    // for boolean.
    const Entry entries[] = {
        {"Text", FieldKind::text, ""}, {"Hidden", FieldKind::hidden, ""}, {"Boolean", FieldKind::boolean, "false"}};
    auto view = open(ItemKind::login);
    ASSERT_NE(view->addFieldButton(), nullptr);
    EXPECT_EQ(view->addFieldButton()->text(), QStringLiteral("Add Field"));
    QMenu* menu = view->addFieldButton()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* entry : menu->actions()) texts << entry->text();
    EXPECT_EQ(texts, (QStringList{"Text", "Hidden", "Boolean"}));

    const auto& fields = view->controller().form().customFields;
    for (const Entry& entry : entries) {
        QAction* chosen = nullptr;
        // Picks the menu action whose text matches exactly, then checks that its trigger adds one
        // field and one row.
        for (QAction* candidate : menu->actions()) {
            if (candidate->text() == QString::fromLatin1(entry.text)) chosen = candidate;
        }
        ASSERT_NE(chosen, nullptr) << entry.text;
        const std::size_t before = fields.size();
        chosen->trigger();
        ASSERT_EQ(fields.size(), before + 1) << entry.text;
        ASSERT_EQ(view->customFieldCount(), before + 1) << entry.text;
        EXPECT_EQ(fields.back().kind(), entry.kind) << entry.text;
        EXPECT_EQ(fields.back().name, "") << entry.text;
        EXPECT_EQ(std::string_view(fields.back().value), entry.value) << entry.text;
        QWidget* row = view->customFieldRow(before);
        ASSERT_NE(row, nullptr) << entry.text;
        auto* name = row->findChild<OutlinedTextField*>(QStringLiteral("Field name"));
        ASSERT_NE(name, nullptr) << entry.text;
        EXPECT_TRUE(name->text().isEmpty()) << entry.text;
        auto* value = row->findChild<OutlinedTextField*>(QStringLiteral("Value"));
        auto* toggle = row->findChild<QCheckBox*>(QStringLiteral("booleanValue"));
        // A boolean row has a checkbox labelled "Value" and no value field. Text and hidden rows
        // have an empty value field, secret only for hidden.
        if (entry.kind == FieldKind::boolean) {
            EXPECT_EQ(value, nullptr);
            ASSERT_NE(toggle, nullptr);
            EXPECT_FALSE(toggle->isChecked());
            EXPECT_EQ(toggle->text(), QStringLiteral("Value"));
        } else {
            EXPECT_EQ(toggle, nullptr) << entry.text;
            ASSERT_NE(value, nullptr) << entry.text;
            EXPECT_EQ(value->isSecret(), entry.kind == FieldKind::hidden) << entry.text;
            EXPECT_TRUE(value->text().isEmpty()) << entry.text;
        }
    }
}

// ---- Bad input ------------------------------------------------------------------------------

TEST_F(EditorTest, AMegabytePasteIsKeptWhole) {
    auto view = open(ItemKind::login);
    // 1 << 20 is 1,048,576 characters, pasted with Ctrl+V into the name and the notes. 'x' is one
    // byte in UTF-8, so the form's sizes must be exactly 1,048,576 bytes.
    const QString big(1 << 20, QLatin1Char('x'));
    QGuiApplication::clipboard()->setText(big);
    for (OutlinedTextField* field : {view->nameField(), view->notesField()}) {
        field->entry()->setFocus();
        QTest::keyClick(field->entry(), Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(view->controller().form().name.size(), std::size_t{1} << 20);
    EXPECT_EQ(view->controller().form().notes.size(), std::size_t{1} << 20);
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

TEST_F(EditorTest, TextThatIsNotUtf8ShowsAndStaysUntouchedUntilEdited) {
    VaultItem item = existingLogin();
    // Bytes that are not valid UTF-8 in the name, notes, username and custom field. The form must
    // keep them exactly as they came.
    item.name = "Bank \xff\xfe";
    item.notes = "\xc3\x28 notes";
    std::get<VaultItem::Login>(item.content).username = "\xed\xa0\x80";
    item.customFields = {{.name = "\xf8\x88", .value = SecureString("\x80\x80"), .kind = FieldKind::text}};
    auto view = open(item);
    // The display replaces the bad bytes with U+FFFD while the form's name keeps "\xff\xfe", so
    // showing the text changes nothing stored.
    EXPECT_TRUE(view->nameField()->text().startsWith(QStringLiteral("Bank ")));
    EXPECT_TRUE(view->nameField()->text().contains(QChar::ReplacementCharacter));
    const auto& form = view->controller().form();
    EXPECT_EQ(form.name, "Bank \xff\xfe");
    EXPECT_EQ(form.notes, "\xc3\x28 notes");
    EXPECT_EQ(form.customFields.at(0).name, "\xf8\x88");
    // Editing the notes writes them back from the field's text, as valid UTF-8; the name, never
    // edited, keeps its original bytes.
    type(view->notesField(), QStringLiteral("!"));
    EXPECT_TRUE(QString::fromUtf8(form.notes.data(), static_cast<qsizetype>(form.notes.size())).isValidUtf16());
    EXPECT_EQ(form.name, "Bank \xff\xfe");
}

TEST_F(EditorTest, ThousandsOfCustomFieldsOpenAndEdit) {
    VaultItem item = existingLogin();
    constexpr std::size_t count = 3000;
    // 3000 fields, every third one boolean. Removing the first and the last and adding a hidden
    // field leaves 2999, starting with "field 1".
    for (std::size_t i = 0; i < count; ++i) {
        item.customFields.push_back({.name = "field " + std::to_string(i),
                                     .value = SecureString(std::to_string(i)),
                                     .kind = i % 3 == 0 ? FieldKind::boolean : FieldKind::text});
    }
    auto view = open(item);
    ASSERT_EQ(view->customFieldCount(), count);
    view->removeCustomFields({0, count - 1});
    view->addCustomField(FieldKind::hidden);
    const auto& fields = view->controller().form().customFields;
    ASSERT_EQ(fields.size(), count - 1);
    EXPECT_EQ(fields.front().name, "field 1");
    EXPECT_EQ(view->customFieldCount(), count - 1);
}

TEST_F(EditorTest, CustomFieldRowsAreBuiltAsTheyScrollIntoViewAndAFieldFarDownStillSaves) {
    VaultItem item = existingLogin();
    constexpr std::size_t count = 1000;
    // 1000 fields, where indices 3, 7, 11 and so on are hidden. That lets the saved draft show
    // that field 3 kept its kind without its row ever being built.
    for (std::size_t i = 0; i < count; ++i) {
        item.customFields.push_back({.name = "field " + std::to_string(i),
                                     .value = SecureString(std::to_string(i)),
                                     .kind = i % 4 == 3 ? FieldKind::hidden : FieldKind::text});
    }
    auto view = open(item);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->customFieldCount(), count);
    // Only what is on screen (and a little around it) exists.
    EXPECT_LT(view->builtCustomFieldRows(), 40u);
    EXPECT_EQ(view->builtCustomFieldRow(900), nullptr);

    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("formScroll"));
    ASSERT_NE(scroll, nullptr);
    // The whole height is reserved from the start: the bar reaches the last field.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() * 9 / 10);
    QApplication::processEvents();
    std::size_t shown = count;
    for (std::size_t i = 0; i < count; ++i) {
        QWidget* row = view->builtCustomFieldRow(i);
        // Takes the first built row past index 10 that has any visible region. That must be far
        // down, past 800, so it comes from the scroll and not from the rows built at open.
        if (row != nullptr && i > 10 && !row->visibleRegion().isEmpty()) {
            shown = i;
            break;
        }
    }
    ASSERT_LT(shown, count) << "no row far down is on screen after scrolling";
    EXPECT_GT(shown, 800u);
    QWidget* row = view->builtCustomFieldRow(shown);
    EXPECT_EQ(row->findChild<OutlinedTextField*>(QStringLiteral("Field name"))->text(),
              QString::fromStdString("field " + std::to_string(shown)));
    auto* value = row->findChild<OutlinedTextField*>(QStringLiteral("Value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->entry()->accessibleName(), QStringLiteral("Value"));
    type(value, QStringLiteral("!"));
    // Scrolling and editing may build more rows, but fewer than 120 of the 1000 may exist.
    EXPECT_LT(view->builtCustomFieldRows(), 120u);

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    // The save is recorded when it is called, so the count is checked with no wait.
    ASSERT_EQ(session_.saves.size(), 1u);
    const auto& saved = session_.saves.front().draft.customFields;
    ASSERT_EQ(saved.size(), count);
    // The edited field goes out with "!" appended to its value, and sourceIndex ties it to its
    // position in the item.
    EXPECT_EQ(std::string_view(saved[shown].field.value.value_or(SecureString())), std::to_string(shown) + "!");
    EXPECT_EQ(saved[shown].sourceIndex(), std::optional<std::int64_t>(static_cast<std::int64_t>(shown)));
    // Fields whose rows were never built go out as they came.
    EXPECT_EQ(saved[500].field.name, std::optional<std::string>("field 500"));
    EXPECT_EQ(std::string_view(saved[500].field.value.value_or(SecureString())), "500");
    EXPECT_EQ(saved[3].field.kind, FieldKind::hidden);
}

TEST_F(EditorTest, TabReachesEveryCustomFieldInOrderWhetherItsRowWasBuiltOrNot) {
    VaultItem item = existingLogin();
    for (std::size_t i = 0; i < 200; ++i) {
        item.customFields.push_back(
            {.name = "field " + std::to_string(i), .value = SecureString("v"), .kind = FieldKind::text});
    }
    auto view = open(item);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Scans the built rows only, returning the index of the one that holds the focus, or nullopt
    // when the focus is outside every built row.
    const auto rowOfFocus = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < view->customFieldCount(); ++i) {
            QWidget* row = view->builtCustomFieldRow(i);
            if (row != nullptr && row->isAncestorOf(QApplication::focusWidget())) return i;
        }
        return std::nullopt;
    };
    // From the first row's name on through the rows one after the other: name, value and
    // delete button of each.
    QWidget* first = view->customFieldRow(0);
    ASSERT_NE(first, nullptr);
    first->findChild<OutlinedTextField*>(QStringLiteral("Field name"))->entry()->setFocus();
    std::vector<std::size_t> visited;
    // Sixty Tab presses from row 0's name. Every press must leave the focus inside some row, and
    // the rows reached must run 0, 1, 2 and so on without a gap.
    for (int press = 0; press < 60; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const auto at = rowOfFocus();
        ASSERT_TRUE(at.has_value()) << "the focus left the custom fields after " << press << " presses";
        // A row is recorded only when the focus moves to a different one, so the name, value and
        // delete stops within one row count once.
        if (visited.empty() || visited.back() != *at) visited.push_back(*at);
    }
    ASSERT_GE(visited.size(), 10u);
    for (std::size_t i = 0; i < visited.size(); ++i) EXPECT_EQ(visited[i], i);

    // Shift-Tab from the "Add Field" button lands in the last row.
    view->addFieldButton()->setFocus();
    // Backtab from "Add Field" must land in row 199, the last, whose row need not have existed
    // when the view opened.
    QTest::keyClick(view->addFieldButton(), Qt::Key_Backtab);
    EXPECT_EQ(rowOfFocus(), std::optional<std::size_t>(199));
}

// ---- Against the real session and the loopback vault server -----------------------------------

// The session was unlocked with the stored key and holds no refresh token, so it cannot write
// until the master password authorises it.
class LoopbackEditorTest : public EditorTest {
protected:
    // A real AppSession against a loopback server, with in-memory stores for the user key and the
    // refresh token, reached through the adapter the editor uses.
    corvanta::testing::TemporaryFolder folder_;
    corvanta::testing::TestVaultServer server_;
    std::shared_ptr<vaultstore::InMemoryKeyStore> userKeys_ = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::shared_ptr<vaultstore::InMemoryKeyStore> tokens_ = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::unique_ptr<vaultstore::AppSession> appSession_;
    std::unique_ptr<AppSessionEditorAdapter> adapter_;
    std::string loginId_;

    static const corvanta::testing::VaultFixture& fixture() { return corvanta::testing::VaultFixture::load(); }

    // Loads the fixture's account and ciphers into the server, noting the id of the first cipher
    // of type 1, and logs in. It then locks, stores the user key and removes the refresh token
    // before unlocking with the stored key, which leaves the session unlocked but unable to write.
    void SetUp() override {
        server_.addAccount(fixture().serverAccount());
        boost::json::value tree = fixture().syncTree();
        for (auto& cipher : tree.at("ciphers").as_array()) {
            auto& object = cipher.as_object();
            if (loginId_.empty() && object.at("type").as_int64() == 1)
                loginId_ = std::string(object.at("id").as_string());
            server_.addCipher(object);
        }
        ASSERT_FALSE(loginId_.empty());
        appSession_ = std::make_unique<vaultstore::AppSession>(
            vaultstore::VaultCache(folder_.path()), userKeys_,
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<corvanta::testing::RecordingIdentityPublisher>(), std::nullopt,
            vaultstore::RefreshTokenStore(tokens_), davivived::UrlSession::shared());
        bool done = false;
        appSession_->login(server_.url(), fixture().text("typedEmail"), fixture().text("password"),
                           [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(appSession_->state(), vaultstore::AppSession::State::unlocked);
        appSession_->lock(vaultstore::AppSession::LockReason::userRequested);
        userKeys_->store(fixture().userKey().totalData());
        tokens_->remove();
        std::optional<std::exception_ptr> unlocked;
        appSession_->unlockWithStoredKey(nullptr, [&](std::exception_ptr error) { unlocked = error; });
        ASSERT_TRUE(waitUntil([&] { return unlocked.has_value(); }));
        ASSERT_EQ(appSession_->state(), vaultstore::AppSession::State::unlocked);
        ASSERT_FALSE(appSession_->canWrite());
        adapter_ = std::make_unique<AppSessionEditorAdapter>(*appSession_);
        // Clears the server's request log so each test counts only the requests its own actions
        // cause.
        server_.clearRequests();
    }

    // A linear scan of the session's current items; nullopt when no item has that id.
    std::optional<VaultItem> item(std::string_view id) const {
        for (const VaultItem& candidate : appSession_->items()) {
            if (candidate.id == id) return candidate;
        }
        return std::nullopt;
    }

    // Like open, but the view is backed by the adapter over the real session instead of
    // ScriptedSession.
    std::unique_ptr<ItemEditorView> openReal(const VaultItem& item) {
        auto view = std::make_unique<ItemEditorView>(*adapter_, item, settings_, nullptr, &activity_);
        view->show();
        return view;
    }
};

TEST_F(LoopbackEditorTest, TheRightMasterPasswordSavesOnTheServerAndAWrongOneSavesNothing) {
    const std::optional<VaultItem> login = item(loginId_);
    ASSERT_TRUE(login.has_value());
    auto view = openReal(*login);
    view->nameField()->lineEntry()->clear();
    type(view->nameField(), QStringLiteral("Renamed in the editor"));
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_NE(view->passwordPrompt(), nullptr);
    // The editor sends nothing to the server before the prompt is answered.
    EXPECT_EQ(server_.requestCount(), 0u);

    answerPrompt(*view, QStringLiteral("not the password"), "promptContinue");
    ASSERT_TRUE(waitUntil([&] { return view->failureAlert() != nullptr; }));
    EXPECT_EQ(view->failureAlert()->informativeText(), QString::fromLatin1(kIncorrect));
    EXPECT_FALSE(appSession_->errorMessage().has_value());
    EXPECT_FALSE(appSession_->canWrite());
    // A wrong password leaves the session unable to write and sends no request; the view takes the
    // session's message, so the session holds none.
    EXPECT_EQ(server_.requestCount(), 0u);
    view->failureAlert()->close();

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_NE(view->passwordPrompt(), nullptr);
    EXPECT_TRUE(
        view->passwordPrompt()->findChild<OutlinedTextField*>(QStringLiteral("Master password"))->text().isEmpty());
    answerPrompt(*view, QString::fromStdString(fixture().text("password")), "promptContinue");
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); })) << appSession_->errorMessage().value_or("");
    EXPECT_EQ(view->result(), QDialog::Accepted);
    EXPECT_TRUE(appSession_->canWrite());
    EXPECT_EQ(item(loginId_)->name, "Renamed in the editor");
    // Exactly one PUT to /api/ciphers/ followed by the login's id: the rename went out once.
    std::size_t updates = 0;
    for (const auto& request : server_.requests()) {
        if (request.method == "PUT" && request.path == "/api/ciphers/" + loginId_) ++updates;
    }
    EXPECT_EQ(updates, 1u);
}

TEST_F(LoopbackEditorTest, ASecondStepIsAskedForInThePromptWithTheLoginPagesChoicesAndTheSaveGoesThrough) {
    constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";
    // Two-step login is turned on with both an authenticator and e-mail, so the save's
    // authorization runs into a second step after the password.
    server_.enableTwoStep(fixture().text("email"), {.authenticatorSecret = kSecret, .email = true});
    const std::optional<VaultItem> login = item(loginId_);
    ASSERT_TRUE(login.has_value());
    auto view = openReal(*login);
    view->nameField()->lineEntry()->clear();
    type(view->nameField(), QStringLiteral("Saved after two steps"));
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    answerPrompt(*view, QString::fromStdString(fixture().text("password")), "promptContinue");
    ASSERT_TRUE(waitUntil([&] { return view->codePrompt() != nullptr; })) << appSession_->errorMessage().value_or("");
    EXPECT_FALSE(view->controller().failure().has_value());

    // The authenticator first, with the other method one click away; no code is mailed yet.
    QDialog* prompt = view->codePrompt();
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Two-step login"));
    auto* field = prompt->findChild<OutlinedTextField*>(QStringLiteral("Verification code"));
    ASSERT_NE(field, nullptr);
    const auto instruction = [&] { return prompt->findChild<QLabel*>(QStringLiteral("explanation"))->text(); };
    EXPECT_EQ(instruction(), QStringLiteral("Enter the 6-digit code from your authenticator app."));
    EXPECT_EQ(field->entry()->accessibleDescription(), instruction());
    // The "remember me" box is offered unticked, and "Send again" stays hidden while the
    // authenticator is the chosen method.
    auto* remember = prompt->findChild<QCheckBox*>(QStringLiteral("rememberMe"));
    ASSERT_NE(remember, nullptr);
    EXPECT_TRUE(remember->isVisible());
    EXPECT_FALSE(remember->isChecked());
    auto* sendAgain = prompt->findChild<QPushButton*>(QStringLiteral("sendAgain"));
    EXPECT_FALSE(sendAgain->isVisible());
    auto* otherMethod = prompt->findChild<QPushButton*>(QStringLiteral("otherMethod"));
    ASSERT_TRUE(otherMethod->isVisible());
    // Its menu arrow inside the button, in the button's text colour, as on the login's page.
    const corvanta::testing::MenuArrow arrow = corvanta::testing::menuArrowOf(otherMethod);
    ASSERT_GE(arrow.clearance, 0) << "no arrow drawn";
    // A contrast below 1.2 means the arrow is drawn in nearly the button's text colour.
    EXPECT_LT(corvanta::testing::contrast(arrow.strongest, otherMethod->palette().color(QPalette::ButtonText)), 1.2)
        << "the arrow is " << arrow.strongest.name().toStdString();
    const auto actions = otherMethod->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Authenticator app"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("E-mail"));
    // No mail has been sent while the authenticator is still the chosen method.
    EXPECT_TRUE(server_.mailbox().empty());

    // A wrong code: the server's sentence in the prompt, the field emptied, still asking.
    type(field, QStringLiteral("000000"));
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("codeContinue")), Qt::LeftButton);
    auto* message = prompt->findChild<QLabel*>(QStringLiteral("codeMessage"));
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->text(), QStringLiteral("Two-step token is invalid. Try again."));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(view->codePrompt(), prompt);
    EXPECT_FALSE(appSession_->canWrite());

    // E-mail: a code is asked for once, "Send again" shows, and the mailed code saves the change.
    actions[1]->trigger();
    EXPECT_TRUE(instruction().startsWith(QStringLiteral("Enter the code sent to ")));
    EXPECT_TRUE(sendAgain->isVisible());
    ASSERT_TRUE(waitUntil([&] { return server_.mailbox().size() == 1u; }));
    type(field, QString::fromStdString(*server_.lastCode(fixture().text("email"))));
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("codeContinue")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); })) << appSession_->errorMessage().value_or("");
    EXPECT_EQ(view->result(), QDialog::Accepted);
    EXPECT_TRUE(appSession_->canWrite());
    EXPECT_EQ(item(loginId_)->name, "Saved after two steps");
    // Still one mail after the save, so no further code was requested along the way.
    EXPECT_EQ(server_.mailbox().size(), 1u);
}

}  // namespace
