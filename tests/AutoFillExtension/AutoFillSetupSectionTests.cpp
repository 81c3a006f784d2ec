// The Settings window's AutoFill section over a scripted system helper (each state, the turn-on
// flow) and over the real one: the provider registry and the driver's consent mode, seen after
// the application becomes active again.

#include "WidgetTestMain.hpp"
#include "setup/AutoFillSetup.hpp"
#include "setup/AutoFillSetupSection.hpp"
#include "setup/ProviderRegistry.hpp"
#include "setup/ProviderSettingsHelper.hpp"

#include "AutoFillTestSupport.hpp"
#include "ChildProcess.hpp"

#include "corvanta/platform/ApplicationActivity.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

using namespace autofill;
using autofill::testing::waitFor;

namespace {

// The helper answers from its public fields, synchronously, inside each call. `state` calls back
// only when `enabled` holds a value, so an empty `enabled` models a system that never answers.
// `requestToTurnOn` grants only when `grantOnRequest` is set, and then also sets `enabled`, so a
// later `state` read sees the change. `openSettings` always reports a failure text.
class ScriptedHelper final : public ProviderSettingsHelper {
public:
    std::optional<bool> enabled;  // none: the system never answers
    bool grantOnRequest = false;
    int requests = 0;
    int settingsOpened = 0;

    void state(std::function<void(bool)> done) override {
        if (enabled) done(*enabled);
    }
    // Every request is counted whether it is granted or not, so the tests can tell a declined
    // click from a click that never asked.
    void requestToTurnOn(std::function<void(bool)> done) override {
        ++requests;
        if (grantOnRequest) enabled = true;
        done(grantOnRequest);
    }
    void openSettings(std::function<void(std::optional<QString>)> done) override {
        ++settingsOpened;
        done(QString("could not open"));  // a failure the section drops
    }
};

// The helper is shared with `setup` so a test can change its answers after construction. Members
// initialise in declaration order, so `helper` and `activity` exist before `setup`.
struct SectionTest : ::testing::Test {
    std::shared_ptr<ScriptedHelper> helper = std::make_shared<ScriptedHelper>();
    corvanta::ApplicationActivity activity;
    AutoFillSetup setup{helper};

    std::unique_ptr<AutoFillSetupSection> makeSection() {
        // The section keeps pointers to the fixture's `setup` and `activity`. The returned section
        // is a local in the test body, so it is destroyed before the fixture members it points to.
        auto section = std::make_unique<AutoFillSetupSection>(&setup, &activity);
        section->show();
        return section;
    }
};

TEST_F(SectionTest, EachStateShowsItsRowsTextsAndMarkers) {
    struct Case {
        const char* name;
        std::optional<bool> enabled;
        const char* status;  // nullptr: the spinner
        bool turnOnAndFooter;
        const char* subtitle;
        const char* firstMarker;  // nullptr: the check mark
    };
    // "unknown" shows the spinner and no status. Only "off" shows the turn-on button and the
    // footer. Only "on" replaces the "1." marker with a check-mark pixmap.
    const Case cases[] = {
        {"unknown", std::nullopt, nullptr, false, "Review passwords, codes, and which app fills them.", "1."},
        {"off", false, "Off", true, "Switch on Corvanta to fill passwords and codes.", "1."},
        {"on", true, "On", false, "Review passwords, codes, and which app fills them.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        helper->enabled = c.enabled;
        // Each case gets a fresh model and section, so it starts from the helper's answer set just
        // above and not from an earlier case.
        AutoFillSetup model(helper);
        AutoFillSetupSection section(&model, &activity);
        section.show();
        EXPECT_EQ(model.isEnabled(), c.enabled);
        EXPECT_EQ(section.spinner()->isVisible(), c.status == nullptr);
        if (c.status != nullptr) {
            EXPECT_EQ(section.statusLabel()->text(), c.status);
        }
        EXPECT_EQ(section.turnOnButton()->isVisible(), c.turnOnAndFooter);
        EXPECT_EQ(section.footer()->isVisible(), c.turnOnAndFooter);
        // The footer text is the same in every state; only its visibility changes.
        EXPECT_EQ(section.footer()->text(),
                  "Until this is on, Corvanta cannot offer passwords or codes in other apps.");
        EXPECT_EQ(section.settingsSubtitle()->text(), c.subtitle);
        // A marker is either text with a null pixmap, or empty text with a pixmap, which is the
        // check mark.
        EXPECT_EQ(section.stepMarker(1)->text(), c.firstMarker != nullptr ? c.firstMarker : "");
        EXPECT_EQ(section.stepMarker(1)->pixmap().isNull(), c.firstMarker != nullptr);
        EXPECT_EQ(section.stepMarker(2)->text(), "2.");
        EXPECT_EQ(section.stepMarker(3)->text(), "3.");
    }
}

TEST_F(SectionTest, TheStepsStartClosedAndSayWhatAPersonDoesHere) {
    auto section = makeSection();
    EXPECT_FALSE(section->steps()->isVisible());
    QTest::mouseClick(section->stepsToggle(), Qt::LeftButton);
    EXPECT_TRUE(section->steps()->isVisible());
    EXPECT_EQ(section->note()->text(),
              "Your system password protects every fill, so nothing leaves the vault without you.");
    // The step texts have no accessors, so they are found by object name.
    EXPECT_EQ(section->findChild<QLabel*>("stepText1")->text(),
              QString::fromUtf8("Switch on Corvanta under “AutoFill from”."));
    // What a person does on Linux, where an app or the browser asks through corvanta-autofill.
    EXPECT_EQ(section->findChild<QLabel*>("stepText3")->text(),
              QString::fromUtf8("In your browser or any app that asks Corvanta (through corvanta-autofill), pick the "
                                "login, password or verification code in the window Corvanta opens — it goes back "
                                "to that app."));
}

TEST_F(SectionTest, TurnOnTakesTheSystemsAnswerAndOpensTheSettingsWhenDeclined) {
    helper->enabled = false;
    auto section = makeSection();
    // With `grantOnRequest` false, the request is declined: the section then opens the settings
    // once and the state stays off.
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    EXPECT_EQ(helper->requests, 1);
    EXPECT_EQ(helper->settingsOpened, 1);
    EXPECT_EQ(setup.isEnabled(), false);

    helper->grantOnRequest = true;
    // A granted request sets the state without opening the settings again, and the "On" state
    // hides the turn-on button.
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    EXPECT_EQ(helper->settingsOpened, 1);
    EXPECT_EQ(setup.isEnabled(), true);
    EXPECT_EQ(section->statusLabel()->text(), "On");
    EXPECT_FALSE(section->turnOnButton()->isVisible());

    // The settings button works in every state; its failure shows nothing.
    QTest::mouseClick(section->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(helper->settingsOpened, 2);
}

TEST_F(SectionTest, TheStateChangesOnlyWhenTheAnswerDoes) {
    helper->enabled = false;
    // The fixture built `setup` while `enabled` was empty, so the state starts unknown. The first
    // refresh moves it to off and emits once, the second gives the same answer and emits nothing,
    // and the switch to on emits the second signal.
    QSignalSpy changes(&setup, &AutoFillSetup::isEnabledChanged);
    setup.refresh();
    setup.refresh();
    EXPECT_EQ(changes.count(), 1);
    helper->enabled = true;
    setup.refresh();
    EXPECT_EQ(changes.count(), 2);
}

TEST(ProviderRegistry, TheSwitchIsAPrivateFileAndTurningItOffRemovesThePublishedIdentities) {
    corvanta::testing::TemporaryFolder folder;
    // The registry lives in a "corvanta" folder inside a fresh temporary folder. With no flag file
    // there, it reads as off.
    const ProviderRegistry registry(folder / "corvanta");
    EXPECT_FALSE(registry.isEnabled());
    registry.setEnabled(true);
    EXPECT_TRUE(registry.isEnabled());
    const auto flag = folder / "corvanta" / "autofill-enabled";
    // Masking with `perms::all` compares only the permission bits: the flag must be readable and
    // writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(flag).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A published identities file is written here, so that turning off has something to remove.
    std::ofstream(folder / "corvanta" / "identities.json") << R"({"version":1,"identities":[]})";
    registry.setEnabled(false);
    EXPECT_FALSE(registry.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(folder / "corvanta" / "identities.json"));
    registry.setEnabled(false);  // already off: nothing to remove, no error
}

// This test runs the real driver on a private X display, with the data folder moved to a temporary
// one.
TEST(AutoFillSetupLive, SwitchingOnThroughTheDriversConsentShowsOnOnceTheApplicationIsActiveAgain) {
    corvanta::testing::TemporaryFolder data;
    const corvanta::testing::PrivateDisplay display;
    const ProviderRegistry registry(data / "corvanta");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper's environment and the consent child below both point XDG_DATA_HOME at the same
    // temporary folder that the registry uses.
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
    auto helper = std::make_shared<LiveProviderSettingsHelper>(registry, QString(AUTOFILL_DRIVER_PATH), environment);
    corvanta::ApplicationActivity activity;
    AutoFillSetup setup(helper);
    AutoFillSetupSection section(&setup, &activity);
    section.show();
    // The first answer from the live helper arrives asynchronously, so the test waits until the
    // state is known.
    ASSERT_TRUE(waitFor([&] { return setup.isEnabled().has_value(); }));
    EXPECT_EQ(section.statusLabel()->text(), "Off");
    EXPECT_TRUE(section.turnOnButton()->isVisible());

    // The user allows Corvanta in the system's prompt (the driver's consent mode).
    corvanta::testing::ChildProcess consent(
        {AUTOFILL_DRIVER_PATH, "--consent", "--test-answer", "allow"},
        {"XDG_DATA_HOME=" + data.path().string(), "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"});
    consent.closeInput();
    // The child has at most thirty seconds; on a failure, its remaining error output is printed
    // with the assertion.
    ASSERT_EQ(consent.wait(std::chrono::seconds(30)), 0) << consent.remainingError();
    EXPECT_EQ(section.statusLabel()->text(), "Off");  // nothing is watched in between

    // Emitting `becameActive` by hand stands for the application returning to the front. The
    // section reads the state again on it, and that read arrives asynchronously.
    emit activity.becameActive();
    ASSERT_TRUE(waitFor([&] { return setup.isEnabled() == true; }));
    EXPECT_EQ(section.statusLabel()->text(), "On");
    // Once on, the first step marker shows the check mark and the footer hides.
    EXPECT_TRUE(section.stepMarker(1)->text().isEmpty());
    EXPECT_FALSE(section.stepMarker(1)->pixmap().isNull());
    EXPECT_FALSE(section.footer()->isVisible());
}

}  // namespace
