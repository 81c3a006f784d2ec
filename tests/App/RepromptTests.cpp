// Items that ask for the master password, in the application over the real session: the
// detail column withholds every concealed value until the password is confirmed (then it
// shows, for as long as the item stays selected and the vault open), "Edit" and a file's
// "Save…" wait for it too, and the codes list and quick access ask at every copy. The prompt
// itself: its texts, button order, busy state and refusal.

#include "PromptAnswers.hpp"
#include "QuickAccessFixture.hpp"
#include "WidgetTestMain.hpp"

#include "corvanta/browser/VaultBrowserModel.hpp"
#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DetailLayout.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/TotpFieldRow.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/prompts/MasterPasswordPrompt.hpp"
#include "corvanta/quickaccess/QuickAccessView.hpp"

#include "davivived/auth/Totp.hpp"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace corvanta;
using namespace corvanta::testing;
using namespace std::chrono_literals;

namespace {

const char* const kSeed = "otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example";

// Walks the fixture's expected "items" array and returns the named login member of the item whose
// id matches; the first match wins, and an id with no match throws, so a mistyped id fails the
// test instead of yielding an empty string to compare with.
std::string fixtureText(const char* id, const char* member) {
    for (const auto& item : VaultFixture::load().expected.at("items").as_array()) {
        if (item.at("id").as_string() == id) return std::string(item.at("login").at(member).as_string());
    }
    throw std::runtime_error("no such fixture item");
}

// The master password the fixture account was made with; the prompts in the browser and
// quick-access tests accept this value and refuse any other.
QString masterPassword() {
    return QString::fromStdString(VaultFixture::load().text("password"));
}

/// Every text a widget under `root` shows or reads out.
bool anyWidgetHolds(const QWidget* root, const std::string& secret) {
    // The match is a substring search, so a secret shown inside a longer text, such as "Password:
    // hunter2", still counts.
    const QString wanted = QString::fromStdString(secret);
    // findChildren walks every descendant but never root itself; it returns at the first hit and
    // checks only label text, line-edit text and accessible names, so a secret drawn by any other
    // widget type is not seen.
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->text().contains(wanted))
            return true;
        if (const auto* line = qobject_cast<const QLineEdit*>(widget); line && line->text().contains(wanted))
            return true;
        if (widget->accessibleName().contains(wanted)) return true;
    }
    return false;
}

// ---- The layout withholds the values ---------------------------------------------------------

TEST(RepromptLayout, EveryConcealedRowIsWithheldWithoutItsValue) {
    // One login with three concealed values (password, TOTP seed, hidden custom field) and one
    // plain value (the user name), marked to ask for the master password.
    davivived::VaultItem item;
    item.id = "x";
    item.name = "Mail";
    davivived::VaultItem::Login login;
    login.username = "alice";
    login.password = davivived::SecureString(std::string_view("hunter2"));
    login.totpSeed = davivived::SecureString(std::string_view(kSeed));
    item.content = login;
    item.customFields.push_back({.name = "PIN",
                                 .value = davivived::SecureString(std::string_view("4321")),
                                 .kind = davivived::VaultItem::CustomField::Kind::hidden});
    item.reprompt = true;

    // false plays an item whose password is already confirmed, with every value present; true
    // plays an unconfirmed one.
    for (const bool withhold : {false, true}) {
        SCOPED_TRACE(withhold ? "withheld" : "confirmed");
        int concealed = 0;
        for (const auto& section : DetailLayout::sections(item, withhold)) {
            for (const auto& row : section.rows) {
                // Only secret and TOTP rows may be withheld; every other row kind, the user name
                // here, must keep its value either way.
                const bool isConcealed = row.kind == DetailRow::Kind::secret || row.kind == DetailRow::Kind::totp;
                if (!isConcealed) {
                    EXPECT_FALSE(row.withheld) << row.label.toStdString();
                    continue;
                }
                ++concealed;
                EXPECT_EQ(row.withheld, withhold) << row.label.toStdString();
                // A withheld row carries no value at all, not a masked one: with withhold true the
                // value is empty, with false it is filled.
                EXPECT_EQ(std::string_view(row.value).empty(), withhold) << row.label.toStdString();
            }
        }
        EXPECT_EQ(concealed, 3);  // the password, the code and the hidden field
    }

    // An organisation that hides the secrets keeps its rule: those rows never ask, they never show.
    item.canViewSecrets = false;
    item.organizationName = "Acme";
    // Only the Password row is checked: even with withhold true it turns into a plain row holding
    // the organisation's sentence, so no prompt could ever reveal it.
    for (const auto& section : DetailLayout::sections(item, true)) {
        for (const auto& row : section.rows) {
            if (row.label == QStringLiteral("Password")) {
                EXPECT_FALSE(row.withheld);
                EXPECT_EQ(row.kind, DetailRow::Kind::plain);
                EXPECT_EQ(std::string_view(row.value), "Hidden by Acme");
            }
        }
    }
}

TEST(RepromptLayout, ACardsLastDigitsWaitForTheMasterPasswordInTheList) {
    davivived::VaultItem card;
    card.id = "card";
    card.name = "Visa";
    // A 16-digit number: the list subtitle shows four bullets and its last four digits.
    card.content = davivived::VaultItem::Card{.number = davivived::SecureString(std::string_view("4111111111111234"))};
    EXPECT_EQ(VaultBrowserModel::subtitle(card), QString::fromUtf8("•••• 1234"));
    card.reprompt = true;
    // With reprompt set, even those four digits would give something away, so the subtitle falls
    // back to the generic word.
    EXPECT_EQ(VaultBrowserModel::subtitle(card), QStringLiteral("Card"));
}

// ---- The prompt ---------------------------------------------------------------------------

struct PromptTest : ::testing::Test {
    // The password the prompt handed to the check, kept so the test can compare it with what was
    // typed.
    std::optional<davivived::SecureString> checked;
    // The prompt's reply callback, kept so the test decides when the check ends and with which
    // answer; each new continue replaces it.
    std::function<void(MasterPasswordPrompt::Answer)> answer;
    std::unique_ptr<MasterPasswordPrompt> prompt;

    void SetUp() override {
        // The check callback never answers by itself, so the prompt stays busy until the test
        // calls answer.
        prompt = std::make_unique<MasterPasswordPrompt>(
            [this](davivived::SecureString password, std::function<void(MasterPasswordPrompt::Answer)> reply) {
                checked = std::move(password);
                answer = std::move(reply);
            },
            MasterPasswordPrompt::itemSentence());
        prompt->open();
        // Waiting for exposure gives the buttons real geometry, which the button-order test
        // compares.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt.get()));
    }
};

TEST_F(PromptTest, AsksInTheProductsWordsWithCancelBeforeTheDefaultContinue) {
    EXPECT_EQ(prompt->sentence()->text(), QStringLiteral("Confirm your master password to see this item's secrets."));
    EXPECT_TRUE(prompt->field()->isSecret());
    EXPECT_TRUE(prompt->message()->isHidden());
    EXPECT_TRUE(prompt->busyIndicator()->isHidden());
    // Cancel sits left of Continue, judged by x positions in the shown dialog.
    EXPECT_LT(prompt->cancelButton()->geometry().x(), prompt->continueButton()->geometry().x());
    EXPECT_TRUE(prompt->continueButton()->isDefault());
    // Nothing typed, nothing to continue with.
    EXPECT_FALSE(prompt->continueButton()->isEnabled());
    // The sentence takes the text colour of the window it is drawn on.
    EXPECT_EQ(prompt->sentence()->palette().color(QPalette::WindowText), prompt->palette().color(QPalette::WindowText));
}

TEST_F(PromptTest, ContinueHandsOverTheTypedPasswordAndIsBusyUntilTheAnswer) {
    QTest::keyClicks(prompt->field()->entry(), QStringLiteral("guess"));
    EXPECT_TRUE(prompt->continueButton()->isEnabled());
    // Return in the field goes through Continue, since Continue is the default button.
    QTest::keyClick(prompt->field()->entry(), Qt::Key_Return);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(std::string_view(*checked), "guess");
    // The field no longer holds it, and no second answer is taken while the check runs.
    EXPECT_TRUE(prompt->field()->text().isEmpty());
    EXPECT_TRUE(prompt->isBusy());
    EXPECT_FALSE(prompt->busyIndicator()->isHidden());
    EXPECT_FALSE(prompt->continueButton()->isEnabled());
    EXPECT_FALSE(prompt->field()->isEnabled());

    QSignalSpy confirmed(prompt.get(), &MasterPasswordPrompt::confirmed);
    // An incorrect answer keeps the prompt open and shows a refusal; confirmed is never emitted.
    answer(MasterPasswordPrompt::Answer::incorrect);
    EXPECT_FALSE(prompt->isBusy());
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_FALSE(prompt->message()->isHidden());
    EXPECT_EQ(prompt->message()->text(), QStringLiteral("Incorrect master password."));
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(prompt->field()->isEnabled());

    // A check that could not be made says so, not that the password is wrong.
    QTest::keyClicks(prompt->field()->entry(), QStringLiteral("guess"));
    // This second Return stores a fresh reply in answer, so the call below answers this attempt,
    // not the first.
    QTest::keyClick(prompt->field()->entry(), Qt::Key_Return);
    answer(MasterPasswordPrompt::Answer::failed);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->message()->text(), QStringLiteral("Could not check the master password."));
    EXPECT_TRUE(confirmed.isEmpty());

    // Typing again takes the refusal away; the right answer closes the prompt, accepted.
    QTest::keyClicks(prompt->field()->entry(), QStringLiteral("right"));
    EXPECT_TRUE(prompt->message()->isHidden());
    // Clicking Continue takes the same path as Return; the confirmed answer then emits confirmed
    // once and accepts the dialog.
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    answer(MasterPasswordPrompt::Answer::confirmed);
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(prompt->result(), QDialog::Accepted);
}

TEST_F(PromptTest, ADroppedCheckClosesThePromptWithoutConfirming) {
    QSignalSpy confirmed(prompt.get(), &MasterPasswordPrompt::confirmed);
    QTest::keyClicks(prompt->field()->entry(), QStringLiteral("right"));
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    // A dropped check is neither success nor refusal: the dialog closes as Rejected and confirmed
    // stays unsent.
    answer(MasterPasswordPrompt::Answer::dropped);
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(prompt->result(), QDialog::Rejected);
}

// ---- The browser over the real session ------------------------------------------------------

class RepromptBrowserTest : public QuickAccessFixture {
protected:
    // Id of the guarded login added in SetUp.
    std::string item_;
    // Owned by the test so TearDown can destroy the view before the rest of the test object goes.
    std::unique_ptr<VaultBrowserView> view_;

    void SetUp() override {
        serveAccount();
        // The guarded item is added to the served account before logging in; the tests expect its
        // login values to equal the fixture's café login.
        item_ = addLogin("Guarded", std::nullopt, /*reprompt=*/true);
        logIn();
    }
    void TearDown() override { view_.reset(); }

    VaultBrowserView& open() {
        view_ = std::make_unique<VaultBrowserView>(*session_, settings_, display_.services);
        view_->resize(1000, 640);
        view_->show();
        view_->activateWindow();
        // Clicks and focus in these tests need the window active, not only shown.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        return *view_;
    }

    // Looks the row up by its "Password" label each time and returns nullptr when absent; callers
    // fetch it again after a confirmation because the form is built anew.
    SecretFieldRow* passwordRow() const {
        for (auto* row : view_->detailView()->findChildren<SecretFieldRow*>()) {
            if (row->label() == QStringLiteral("Password")) return row;
        }
        return nullptr;
    }

    // The password expected in the guarded item, taken from the fixture's café login.
    std::string password() const { return fixtureText(kCafeLogin, "password"); }
};

TEST_F(RepromptBrowserTest, TheDetailShowsNothingUntilTheMasterPasswordIsConfirmed) {
    VaultBrowserView& view = open();
    view.selectItem(item_);
    ASSERT_EQ(view.detailView()->itemId(), item_);
    EXPECT_TRUE(view.detailView()->withholdsSecrets());
    SecretFieldRow* row = passwordRow();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isWithheld());
    // The code is a masked row too: no live code, and no widget holds the password.
    EXPECT_TRUE(view.detailView()->findChildren<TotpFieldRow*>().isEmpty());
    EXPECT_FALSE(anyWidgetHolds(view.detailView(), password()));

    // Reveal asks; a wrong password shows nothing, and nothing is copied.
    QTest::mouseClick(row->revealButton(), Qt::LeftButton);
    EXPECT_FALSE(row->isRevealed());
    ASSERT_TRUE(answerPrompt(&view, QStringLiteral("not the password")));
    MasterPasswordPrompt* prompt = openPrompt(&view);
    ASSERT_NE(prompt, nullptr);
    // The wrong password is checked through the event loop; once the prompt is no longer busy its
    // refusal is in place.
    ASSERT_TRUE(waitUntil([&] { return !prompt->isBusy(); }));
    EXPECT_EQ(prompt->sentence()->text(), MasterPasswordPrompt::itemSentence());
    EXPECT_FALSE(prompt->message()->isHidden());
    EXPECT_FALSE(anyWidgetHolds(view.detailView(), password()));
    EXPECT_FALSE(display_.clipboard.text().has_value());
    // A refused check leaves the session's confirmation for this item unset.
    EXPECT_FALSE(session_->isConfirmed(item_));

    // The right one: the form comes again with the values, the password revealed.
    prompt->field()->setText(masterPassword());
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    // The right answer also arrives through the event loop, hence the wait before the rebuilt form
    // is read.
    ASSERT_TRUE(waitUntil([&] { return !view.detailView()->withholdsSecrets(); }));
    row = passwordRow();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isWithheld());
    EXPECT_TRUE(row->isRevealed());
    EXPECT_EQ(row->valueLabel()->text().toStdString(), password());
    EXPECT_EQ(view.detailView()->findChildren<TotpFieldRow*>().size(), 1);

    // Copying now asks nothing.
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(display_.clipboard.text(), password());
    EXPECT_EQ(shownPrompt(&view), nullptr);

    // Another item, then back: it asks again.
    view.selectItem(std::string(kCafeLogin));
    view.selectItem(item_);
    EXPECT_TRUE(view.detailView()->withholdsSecrets());
    EXPECT_FALSE(anyWidgetHolds(view.detailView(), password()));
}

TEST_F(RepromptBrowserTest, NothingSelectedThenTheSameItemAgainAsksAgain) {
    VaultBrowserView& view = open();
    view.selectItem(item_);
    QTest::mouseClick(passwordRow()->revealButton(), Qt::LeftButton);
    ASSERT_TRUE(answerPrompt(&view, masterPassword()));
    ASSERT_TRUE(waitUntil([&] { return !view.detailView()->withholdsSecrets(); }));

    // Deselected, the confirmation is gone, and the form left behind the placeholder keeps
    // nothing of it; the same item chosen again shows nothing either.
    view.selectItem(std::nullopt);
    EXPECT_FALSE(session_->isConfirmed(item_));
    EXPECT_FALSE(anyWidgetHolds(view.detailView(), password()));
    view.selectItem(item_);
    EXPECT_TRUE(view.detailView()->withholdsSecrets());
    ASSERT_NE(passwordRow(), nullptr);
    EXPECT_TRUE(passwordRow()->isWithheld());
    EXPECT_FALSE(anyWidgetHolds(view.detailView(), password()));
}

TEST_F(RepromptBrowserTest, CopyAndEditWaitForTheAnswerAndACancelDoesNothing) {
    VaultBrowserView& view = open();
    view.selectItem(item_);
    SecretFieldRow* row = passwordRow();
    ASSERT_NE(row, nullptr);

    // "Edit": cancelled, no editor; confirmed, the editor opens.
    QTest::mouseClick(view.detailView()->editButton(), Qt::LeftButton);
    MasterPasswordPrompt* prompt = openPrompt(&view);
    ASSERT_NE(prompt, nullptr);
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    // Gives the event loop time for anything the cancel might still start; no editor must appear.
    spinFor(100ms);
    EXPECT_EQ(view.editorSheet(), nullptr);
    // Nor does the editor open by another way before the confirmation.
    view.openEditor(VaultBrowserModel::Editing::existing(item_));
    EXPECT_EQ(view.editorSheet(), nullptr);

    // Copy asks, and copies once confirmed.
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_FALSE(display_.clipboard.text().has_value());
    // The copy waits for the answer: nothing reaches the clipboard until the confirmation, then
    // the password does.
    ASSERT_TRUE(answerPrompt(&view, masterPassword()));
    ASSERT_TRUE(waitUntil([&] { return display_.clipboard.text().has_value(); }));
    EXPECT_EQ(display_.clipboard.text(), password());
    EXPECT_EQ(shownPrompt(&view), nullptr);

    // Confirmed: "Edit" opens at once.
    QTest::mouseClick(view.detailView()->editButton(), Qt::LeftButton);
    // After the copy's confirmation, Edit opens without another prompt.
    ASSERT_TRUE(waitUntil([&] { return view.editorSheet() != nullptr; }));
}

TEST_F(RepromptBrowserTest, ALockEndsTheConfirmationAndClosesAPromptWithoutAnAnswer) {
    VaultBrowserView& view = open();
    view.selectItem(item_);
    QTest::mouseClick(passwordRow()->revealButton(), Qt::LeftButton);
    const QPointer<MasterPasswordPrompt> prompt = openPrompt(&view);
    ASSERT_FALSE(prompt.isNull());
    prompt->field()->setText(masterPassword());
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    // The lock comes while the check of the right password is still running.
    session_->lock(vaultstore::AppSession::LockReason::userRequested);
    // The lock deletes the prompt, which the QPointer turns into null.
    ASSERT_TRUE(waitUntil([&] { return prompt.isNull(); }));
    // Room for a late answer to arrive; it must confirm nothing and copy nothing.
    spinFor(300ms);
    EXPECT_FALSE(session_->isConfirmed(item_));
    EXPECT_FALSE(display_.clipboard.text().has_value());
}

TEST_F(RepromptBrowserTest, TheCodesListHidesTheCodeAndAsksAtEveryCopy) {
    VaultBrowserView& view = open();
    view.sidebar()->setCurrentRow(2);  // Codes
    CodesListView* codes = view.codesList();
    ASSERT_NE(codes, nullptr);
    const int row = codes->model().rowOf(item_);
    ASSERT_GE(row, 0);
    const QModelIndex index = codes->model().index(row);
    // The guarded row has no code in CodeRole, and its grouped form is only bullets in two groups
    // of three.
    EXPECT_TRUE(index.data(CodesListModel::CodeRole).toString().isEmpty());
    EXPECT_EQ(index.data(CodesListModel::GroupedCodeRole).toString(), QString::fromUtf8("••• •••"));
    // The expected code, computed from kSeed at the display clock's time; the test expects the
    // fixture login's live code to equal it, so both use this seed.
    const std::string code = davivived::Totp::code(*davivived::Totp::config(kSeed), display_.clock.now());
    EXPECT_FALSE(index.data(Qt::AccessibleTextRole).toString().contains(QString::fromStdString(code)));
    // The fixture's own login shows its code as before.
    EXPECT_EQ(codes->model().index(codes->model().rowOf(kCafeLogin)).data(CodesListModel::CodeRole).toString(),
              QString::fromStdString(code));

    // Two rounds show that a confirmed copy does not carry over to the next one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Cleared first, so a value on the clipboard can only come from this round's copy.
        display_.clipboard.clear();
        codes->model().copy(codes->model().rowOf(item_));
        EXPECT_FALSE(display_.clipboard.text().has_value());
        ASSERT_TRUE(answerPrompt(&view, masterPassword()));
        ASSERT_TRUE(waitUntil([&] { return display_.clipboard.text().has_value(); }));
        EXPECT_EQ(display_.clipboard.text(), code);
        // A copy in the list confirms nothing for the item.
        EXPECT_FALSE(session_->isConfirmed(item_));
    }
}

// ---- Quick access -------------------------------------------------------------------------

class RepromptQuickAccessTest : public QuickAccessFixture {};

TEST_F(RepromptQuickAccessTest, EveryCopyOfASecretAsksAndAWrongAnswerCopiesNothing) {
    serveAccount();
    const std::string item = addLogin("Guarded", std::nullopt, /*reprompt=*/true);
    logIn();
    // The view is built on its own, without a panel or tray around it.
    auto view = std::make_unique<QuickAccessView>(services());
    view->show();
    QWidget* row = nullptr;
    for (QWidget* candidate : view->resultRows()) {
        if (candidate->property("itemId").toString().toStdString() == item) row = candidate;
    }
    ASSERT_NE(row, nullptr);

    // The user name is no secret: no question.
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("copyUsername")), Qt::LeftButton);
    // The guarded item's user name equals the fixture login's, and copying it raises no prompt.
    EXPECT_EQ(display_.clipboard.text(), fixtureText(kCafeLogin, "username"));
    EXPECT_EQ(view->confirmationPrompt(), nullptr);

    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("copyPassword")), Qt::LeftButton);
    ASSERT_NE(view->confirmationPrompt(), nullptr);
    ASSERT_TRUE(answerPrompt(view.get(), QStringLiteral("not the password")));
    auto* prompt = qobject_cast<MasterPasswordPrompt*>(view->confirmationPrompt());
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !prompt->isBusy(); }));
    // The wrong answer copied nothing: the clipboard still holds the user name from the earlier
    // copy.
    EXPECT_EQ(display_.clipboard.text(), fixtureText(kCafeLogin, "username"));
    prompt->field()->setText(masterPassword());
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return display_.clipboard.text() == fixtureText(kCafeLogin, "password"); }));

    // The next copy asks again.
    display_.clipboard.clear();
    // The row is looked up again rather than reusing the earlier pointer, in case the list was
    // rebuilt after the copy.
    for (QWidget* candidate : view->resultRows()) {
        if (candidate->property("itemId").toString().toStdString() == item) row = candidate;
    }
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("copyPassword")), Qt::LeftButton);
    // Each copy of a secret asks anew: the earlier confirmation is not kept for the next copy.
    EXPECT_NE(view->confirmationPrompt(), nullptr);
    EXPECT_FALSE(display_.clipboard.text().has_value());
}

}  // namespace
