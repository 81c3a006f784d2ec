// The navigation bar every plug-in screen shares, clicked as a user clicks it: a press sent to
// the window at the centre of each of the bar's buttons reaches that button, on every screen
// that shows the bar (the unlock screen, the item list, passkey registration and the
// unsupported-request screen).

#include "AutoFillTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "screens/AutoFillRootView.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/PasskeyRegistrationView.hpp"
#include "screens/UnsupportedRequestView.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

using namespace autofill;
using namespace autofill::testing;

namespace {

// Each screen in the table is built by its own factory over a freshly cached vault, shown at a
// fixed size, and waited on until its window is exposed, so that presses land at real window
// coordinates. The table's frame accessor casts the widget back to its concrete type to reach its
// NavigationFrame, and the bar's push buttons are found under the child named navigationBar. Every
// button is pressed through the top-level window rather than on the button itself, so any widget
// stacked over the bar would take the press and that button's click count would stay at zero.
// Screens that take an authenticator get one scripted with an empty policy set. A cancels counter
// shared with each screen's cancel callback shows how many of the bar's buttons cancel.
std::shared_ptr<platform::ScriptedAuthenticator> noBiometrics() {
    return std::make_shared<platform::ScriptedAuthenticator>(std::set<platform::AuthPolicy>{});
}

/// Clicks through the window at the centre of `button`, as the mouse would.
void clickThroughWindow(QWidget& screen, QPushButton* button) {
    // The press is sent to the top-level window, so the button's centre is mapped into that
    // window's coordinates.
    QWidget* top = screen.window();
    QWindow* window = top->windowHandle();
    // A top-level widget has a window handle only once it has been shown, which the exposure wait
    // in the test ensures.
    ASSERT_NE(window, nullptr);
    const QPoint centre = button->mapTo(top, button->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

struct Screen {
    const char* name;
    // make takes the cancels counter by reference so the screen's cancel callback can count into
    // the test's local variable.
    std::function<std::unique_ptr<QWidget>(VaultFolder&, int& cancels)> make;
    std::function<NavigationFrame*(QWidget&)> frame;
};

// The cancel callback captures cancels by reference, so the counter must outlive the view; in the
// test both live within the same loop pass.
std::unique_ptr<AutoFillRootView> picker(VaultFolder& vault, int& cancels) {
    return std::make_unique<AutoFillRootView>(AutoFillRootView::Inputs{
        .unlocker = vault.unlocker(),
        .serviceHosts = {"example.com"},
        .requiresOneTimeCode = false,
        .requiresPasskeyFor = std::nullopt,
        .onPick = [](const davivived::VaultItem&) {},
        .onCancel = [&cancels] { ++cancels; },
        .authenticator = noBiometrics(),
    });
}

TEST(NavigationFrame, AClickThroughTheWindowReachesEveryButtonOfTheBar) {
    const Screen screens[] = {
        {"item picker, locked",
         [](VaultFolder& vault, int& cancels) -> std::unique_ptr<QWidget> { return picker(vault, cancels); },
         [](QWidget& w) { return static_cast<AutoFillRootView&>(w).frame(); }},
        {"item picker, unlocked",
         [](VaultFolder& vault, int& cancels) -> std::unique_ptr<QWidget> {
             auto view = picker(vault, cancels);
             // This variant types the fixture's password and unlocks, then waits until the view
             // reports unlocked, so the bar is checked on the item list rather than on the unlock
             // screen.
             view->unlockView()->passwordField()->setText(QString::fromStdString(fixture().text("password")));
             view->unlockView()->unlock();
             EXPECT_TRUE(waitFor([&] { return view->isUnlocked(); }));
             return view;
         },
         [](QWidget& w) { return static_cast<AutoFillRootView&>(w).frame(); }},
        {"passkey registration",
         [](VaultFolder& vault, int& cancels) -> std::unique_ptr<QWidget> {
             return std::make_unique<PasskeyRegistrationView>(PasskeyRegistrationView::Inputs{
                 .unlocker = vault.unlocker(),
                 .relyingParty = "example.com",
                 .userHandle = {1, 2, 3, 4},
                 .userName = "alice@example.com",
                 .clientDataHash = davivived::Bytes(32, 0x11),
                 .excludedCredentials = {},
                 .onComplete = [](PasskeyRegistrationCredential) {},
                 .onExcluded = [] {},
                 .onCancel = [&cancels] { ++cancels; },
                 .authenticator = noBiometrics(),
             });
         },
         [](QWidget& w) { return static_cast<PasskeyRegistrationView&>(w).frame(); }},
        {"unsupported request",
         [](VaultFolder&, int& cancels) -> std::unique_ptr<QWidget> {
             return std::make_unique<UnsupportedRequestView>("Can't Create This Passkey", "Use another provider.",
                                                             [&cancels] { ++cancels; });
         },
         [](QWidget& w) { return static_cast<UnsupportedRequestView&>(w).frame(); }},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        // A new vault and counter for each screen keep one screen's cancel from counting toward
        // the next.
        VaultFolder vault;
        vault.writeCache();
        int cancels = 0;
        std::unique_ptr<QWidget> view = screen.make(vault, cancels);
        view->resize(440, 560);
        view->show();
        // Until the window is exposed it may not receive the press, and the click counters would
        // stay at zero.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        NavigationFrame* frame = screen.frame(*view);
        ASSERT_NE(frame, nullptr);
        const QList<QPushButton*> buttons =
            frame->findChild<QWidget*>(QStringLiteral("navigationBar"))->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.isEmpty());
        for (QPushButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            ASSERT_TRUE(button->isVisible());
            int clicks = 0;
            // The lambda refers to clicks, a local that ends with this pass, so the connection is
            // dropped right after the press; that also keeps the next button's press from counting
            // here.
            const auto connection = QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
            clickThroughWindow(*view, button);
            QObject::disconnect(connection);
            EXPECT_EQ(clicks, 1);
        }
        // Every button of the bar is pressed once, so exactly one of them may reach the cancel
        // callback; a bar with no cancelling button, or with two, fails here.
        EXPECT_EQ(cancels, 1) << "the bar's one button is Cancel";
    }
}

}  // namespace
