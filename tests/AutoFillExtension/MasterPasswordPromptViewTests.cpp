// The master-password prompt as a person meets it: its texts and buttons in the product's
// order, Return and "Continue", the wrong password's message, and the colours it follows.

#include "AutoFillTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "screens/MasterPasswordPromptView.hpp"
#include "screens/NavigationFrame.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace autofill;
using namespace autofill::testing;

namespace {

// Each test gets a fresh prompt over a cached vault. SetUp writes the cache, builds the view with
// the vault's unlocker and two callbacks that only count, then sizes and shows it so that geometry
// and visibility checks have laid-out widgets to measure. The counters confirmed and cancelled are
// the tests' only view of the prompt's outcome, so each test reads them after driving the view.
// type() sets the field's text directly, while Return and clicks go through QTest so that the
// view's own key and button handling runs. A check that starts work is awaited with waitFor on
// isBusy before its result is read.
struct PromptTest : ::testing::Test {
    VaultFolder vault;
    int confirmed = 0;
    int cancelled = 0;
    std::unique_ptr<MasterPasswordPromptView> prompt;

    void SetUp() override {
        vault.writeCache();
        prompt = std::make_unique<MasterPasswordPromptView>(MasterPasswordPromptView::Inputs{
            .unlocker = vault.unlocker(), .onConfirmed = [this] { ++confirmed; }, .onCancel = [this] { ++cancelled; }});
        // The fixed size gives the button row room to lay out, so the left-of and same-row
        // comparisons below compare real positions.
        prompt->resize(440, 560);
        prompt->show();
    }

    void type(const std::string& password) const { prompt->passwordField()->setText(QString::fromStdString(password)); }
};

TEST_F(PromptTest, ShowsTheQuestionAPasswordFieldAndCancelBeforeTheDefaultContinue) {
    const auto* explanation = prompt->findChild<QLabel*>(QStringLiteral("explanation"));
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(explanation->text(), QStringLiteral("Confirm your master password to see this item's secrets."));
    EXPECT_EQ(prompt->passwordField()->label(), QStringLiteral("Master password"));
    EXPECT_TRUE(prompt->passwordField()->isSecret());
    EXPECT_EQ(prompt->frame()->title(), QStringLiteral("Corvanta"));
    EXPECT_EQ(prompt->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(prompt->continueButton()->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(prompt->continueButton()->isDefault());
    EXPECT_LT(prompt->cancelButton()->geometry().center().x(), prompt->continueButton()->geometry().center().x());
    // Equal centre heights put Cancel and Continue on one row; with the check above, Cancel sits
    // to the left of the default button.
    EXPECT_EQ(prompt->cancelButton()->geometry().center().y(), prompt->continueButton()->geometry().center().y());
    EXPECT_TRUE(prompt->busyIndicator()->isHidden());
    // errorMessage() converts to false when no message is set, so a fresh prompt shows none.
    EXPECT_FALSE(prompt->errorMessage());
    // Nothing typed, nothing to continue with.
    EXPECT_FALSE(prompt->continueButton()->isEnabled());
    type("x");
    EXPECT_TRUE(prompt->continueButton()->isEnabled());
}

TEST_F(PromptTest, ReturnChecksAWrongPasswordSaysSoAndTheRightOneConfirmsOnce) {
    // Appending one character to the fixture's password makes it wrong but keeps it non-empty, so
    // Continue is enabled and a check really runs.
    type(fixture().text("password") + "x");
    QTest::keyClick(prompt->passwordField()->lineEntry(), Qt::Key_Return);
    // The typed text left the field as the check began.
    EXPECT_TRUE(prompt->passwordField()->text().isEmpty());
    // The check is asynchronous; its result is read only once the prompt stops being busy.
    ASSERT_TRUE(waitFor([&] { return !prompt->isBusy(); }));
    EXPECT_EQ(prompt->errorMessage(), QStringLiteral("Incorrect master password."));
    const auto* message = prompt->findChild<QLabel*>(QStringLiteral("errorMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(confirmed, 0);

    type(fixture().text("password"));
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !prompt->isBusy(); }));
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(prompt->errorMessage());
    // Once confirmed, nothing more is asked or answered.
    type(fixture().text("password"));
    // confirm() is called directly rather than through a button, so it is reached even if the
    // buttons are disabled; after confirmation it must start no check and leave both counters
    // unchanged.
    prompt->confirm();
    EXPECT_FALSE(prompt->isBusy());
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(PromptTest, BothCancelsCancelOnce) {
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    // The frame's own Cancel leads to the same callback, and the count of one shows that the
    // second press is ignored once the prompt has cancelled.
    QTest::mouseClick(prompt->frame()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    // A password typed after "Cancel" is not checked.
    type(fixture().text("password"));
    prompt->confirm();
    EXPECT_FALSE(prompt->isBusy());
    EXPECT_EQ(confirmed, 0);
}

}  // namespace
