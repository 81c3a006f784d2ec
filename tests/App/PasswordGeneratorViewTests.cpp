/*
 * Tests the password generator in three layers. PasswordGeneratorModel is tested alone against a
 * SettingsStore backed by a temporary INI file. PasswordGeneratorView is tested as a panel whose
 * child widgets are found by object name. GeneratorPopover wraps a view and emits used and then
 * closed. Settings are seeded and read back through raw QSettings on the same file, so tests can
 * check that stored values are clamped and rewritten. Models that share one store must regenerate
 * together, but only those that have appeared. The scheme tests switch the application palette
 * between Appearance's light and dark palettes and measure contrast on drawn pixels.
 */
#include "SchemeTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/fields/Stepper.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/generator/PasswordGeneratorModel.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>

using corvanta::GeneratorPopover;
using corvanta::PasswordGeneratorModel;
using corvanta::PasswordGeneratorView;
using corvanta::Stepper;
using corvanta::testing::activeSymbolContrast;
using corvanta::testing::symbolContrast;
using vaultstore::GeneratorSettings;
using vaultstore::SettingsStore;
using Mode = GeneratorSettings::Mode;

namespace {

// Gives each test its own temporary directory, plus helpers to reach the settings file inside it
// and to find panel widgets.
class GeneratorTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    // Writes through a separate QSettings on the same file. That object is destroyed when the call
    // returns, which writes the value out, so a SettingsStore built afterwards reads it.
    void storeRaw(const QString& key, const QVariant& value) {
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(key, value);
    }
    // Reads the file directly, so a check sees what the store has actually written rather than
    // what it holds in memory.
    QVariant readRaw(const QString& key) const {
        QSettings raw(path(), QSettings::IniFormat);
        return raw.value(key);
    }
    // Finds a child by object name and records a failure naming it when it is absent. In that case
    // the returned pointer is null, and callers that use it go on to crash the test.
    template <typename T>
    static T* child(const QWidget& parent, const char* name) {
        T* found = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A fresh empty directory per test, so a test that calls no storeRaw starts with no settings
    // at all.
    QTemporaryDir dir_;
};

// Counts one character. Tests count hyphens to count passphrase separators, so four words give
// three.
int countOf(const QString& text, QChar c) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

// ---- The model, without widgets -------------------------------------------------------------

TEST_F(GeneratorTest, ModelGeneratesOnFirstAppearanceOnly) {
    SettingsStore store(path());
    PasswordGeneratorModel model(store);
    QSignalSpy generated(&model, &PasswordGeneratorModel::generatedChanged);
    // Nothing is generated before appear, and a second appear does not regenerate, so the spy sees
    // exactly one change. With no settings stored, the password has 20 characters and the word
    // count reads 4.
    EXPECT_TRUE(model.generated().isEmpty());
    EXPECT_FALSE(model.canUse());
    model.appear();
    model.appear();
    EXPECT_EQ(generated.count(), 1);
    EXPECT_EQ(model.generated().size(), 20);
    EXPECT_TRUE(model.canUse());
    EXPECT_EQ(model.lengthText(), QStringLiteral("Length: 20"));
    EXPECT_EQ(model.wordCountText(), QStringLiteral("Words: 4"));
}

TEST_F(GeneratorTest, ModelUsesTheGivenRandomSource) {
    SettingsStore store(path());
    // Each call of fixed() returns a new generator starting from state 7. Each draw multiplies the
    // state and adds one, wrapping at 64 bits. Two models fed equal sequences must produce equal
    // values.
    auto fixed = [] {
        return [state = std::uint64_t{7}]() mutable { return state = state * 6364136223846793005u + 1; };
    };
    // Both models use one store, so their settings are equal as well.
    PasswordGeneratorModel a(store), b(store);
    a.setRandomSource(fixed());
    b.setRandomSource(fixed());
    a.appear();
    b.appear();
    EXPECT_EQ(a.generated(), b.generated());
}

TEST_F(GeneratorTest, AChangeInOneModelRegeneratesEveryShownModelExactlyOnce) {
    SettingsStore store(path());
    // notShown never calls appear, so a settings change must not make it generate.
    PasswordGeneratorModel here(store), there(store), notShown(store);
    here.appear();
    there.appear();
    QSignalSpy hereGenerated(&here, &PasswordGeneratorModel::generatedChanged);
    QSignalSpy thereGenerated(&there, &PasswordGeneratorModel::generatedChanged);
    QSignalSpy notShownGenerated(&notShown, &PasswordGeneratorModel::generatedChanged);

    // Setting the length through one model regenerates both shown models once each, through the
    // store they share.
    here.setLength(30);
    EXPECT_EQ(hereGenerated.count(), 1);
    EXPECT_EQ(thereGenerated.count(), 1);
    EXPECT_EQ(there.generated().size(), 30);
    EXPECT_EQ(notShownGenerated.count(), 0);

    // A change made from the other model reaches the first in the same way, and passphrase mode
    // yields four words.
    there.setMode(Mode::passphrase);
    EXPECT_EQ(hereGenerated.count(), 2);
    EXPECT_EQ(thereGenerated.count(), 2);
    EXPECT_EQ(countOf(here.generated(), QLatin1Char('-')), 3);  // four words

    // Writing what is already there changes nothing, so nothing regenerates.
    here.setMode(Mode::passphrase);
    // Neither write changes a stored value, so both counts stay at 2.
    here.setIncludeDigits(true);
    EXPECT_EQ(hereGenerated.count(), 2);
    EXPECT_EQ(thereGenerated.count(), 2);
}

TEST_F(GeneratorTest, RegenerateKeepsTheSettings) {
    // The length is seeded before the store is constructed, so the store reads it at construction.
    storeRaw(SettingsStore::kGeneratorLengthKey, 12);
    SettingsStore store(path());
    PasswordGeneratorModel model(store);
    model.appear();
    const QString first = model.generated();
    // Regenerating draws a new value of the same length without writing any setting, so the
    // store's valueChanged stays silent.
    QSignalSpy changed(&store, &SettingsStore::valueChanged);
    model.regenerate();
    EXPECT_NE(model.generated(), first);
    EXPECT_EQ(model.generated().size(), 12);
    EXPECT_EQ(changed.count(), 0);
}

// ---- The panel ---------------------------------------------------------------------------

TEST_F(GeneratorTest, WithNoSettingsThePanelShowsATwentyCharacterPassword) {
    SettingsStore store(path());
    PasswordGeneratorView view(QStringLiteral("Copy Password"), store);
    auto* action = child<QPushButton>(view, "actionButton");
    EXPECT_FALSE(action->isEnabled());  // nothing generated before it is shown
    // Showing the view makes its model appear, which generates the value and enables the action
    // button.
    view.show();
    EXPECT_EQ(view.generated().size(), 20);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), QStringLiteral("Copy Password"));
    // With no settings stored, password mode is chosen and both toggles are on.
    EXPECT_TRUE(child<QPushButton>(view, "mode.password")->isChecked());
    EXPECT_FALSE(child<QPushButton>(view, "mode.passphrase")->isChecked());
    EXPECT_EQ(child<QPushButton>(view, "mode.passphrase")->text(), QStringLiteral("Passphrase"));
    EXPECT_EQ(child<Stepper>(view, "lengthStepper")->text(), QStringLiteral("Length: 20"));
    EXPECT_TRUE(child<QCheckBox>(view, "numbersToggle")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(view, "symbolsToggle")->isChecked());
    EXPECT_TRUE(child<QWidget>(view, "passwordOptions")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "passphraseOptions")->isVisible());
    EXPECT_EQ(child<QToolButton>(view, "regenerateButton")->accessibleName(), QStringLiteral("Regenerate"));
}

TEST_F(GeneratorTest, StoredValuesOutOfRangeAreShownClampedAndWrittenBack) {
    struct Case {
        int length, words, shownLength, shownWords;
    };
    // Above the range, length 100 and 12 words clamp to 64 and 8. Below it, 3 and 1 rise to 8 and
    // 3. The steppers and the file must both hold the clamped values.
    for (const Case c : {Case{100, 12, 64, 8}, Case{3, 1, 8, 3}}) {
        storeRaw(SettingsStore::kGeneratorLengthKey, c.length);
        storeRaw(SettingsStore::kGeneratorWordsKey, c.words);
        SettingsStore store(path());
        PasswordGeneratorView view(QStringLiteral("Use"), store);
        view.show();
        EXPECT_EQ(view.generated().size(), c.shownLength);
        EXPECT_EQ(child<Stepper>(view, "lengthStepper")->text(), QStringLiteral("Length: %1").arg(c.shownLength));
        EXPECT_EQ(child<Stepper>(view, "wordsStepper")->text(), QStringLiteral("Words: %1").arg(c.shownWords));
        EXPECT_EQ(readRaw(SettingsStore::kGeneratorLengthKey).toInt(), c.shownLength);
        EXPECT_EQ(readRaw(SettingsStore::kGeneratorWordsKey).toInt(), c.shownWords);
    }
}

TEST_F(GeneratorTest, AnyModeTextButPassphraseGivesAPasswordAndIsRewritten) {
    // A capitalised "Passphrase" is not taken as passphrase mode. The view falls back to a
    // password and writes the key back as "password".
    storeRaw(SettingsStore::kGeneratorModeKey, QStringLiteral("Passphrase"));
    SettingsStore store(path());
    PasswordGeneratorView view(QStringLiteral("Use"), store);
    view.show();
    EXPECT_TRUE(child<QPushButton>(view, "mode.password")->isChecked());
    EXPECT_EQ(view.generated().size(), 20);
    EXPECT_EQ(readRaw(SettingsStore::kGeneratorModeKey).toString(), QStringLiteral("password"));
}

TEST_F(GeneratorTest, SwitchingTheModeShowsANewValueAndItsOptions) {
    SettingsStore store(path());
    PasswordGeneratorView view(QStringLiteral("Use"), store);
    view.show();
    const QString password = view.generated();
    // Clicking the passphrase segment stores the mode and shows a four-word value, with its own
    // options in place of the password ones.
    QTest::mouseClick(child<QPushButton>(view, "mode.passphrase"), Qt::LeftButton);
    EXPECT_EQ(store.generatorSettings().mode, Mode::passphrase);
    EXPECT_EQ(countOf(view.generated(), QLatin1Char('-')), 3);
    EXPECT_TRUE(child<QWidget>(view, "passphraseOptions")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "passwordOptions")->isVisible());
    EXPECT_EQ(child<Stepper>(view, "wordsStepper")->text(), QStringLiteral("Words: 4"));
    EXPECT_EQ(child<QCheckBox>(view, "capitalizeToggle")->text(), QStringLiteral("Capitalize"));
    EXPECT_EQ(child<QCheckBox>(view, "wordDigitToggle")->text(), QStringLiteral("Include number"));

    QTest::mouseClick(child<QPushButton>(view, "mode.password"), Qt::LeftButton);
    EXPECT_EQ(view.generated().size(), 20);
    // Switching back to password mode draws a fresh value instead of restoring the earlier one.
    EXPECT_NE(view.generated(), password);
}

TEST_F(GeneratorTest, StepperAndTogglesRegenerateAndTheStepperStopsAtItsBounds) {
    // Seeded one below the upper bound of 64, so a single increment reaches it.
    storeRaw(SettingsStore::kGeneratorLengthKey, 63);
    SettingsStore store(path());
    PasswordGeneratorView view(QStringLiteral("Use"), store);
    view.show();
    auto* length = child<Stepper>(view, "lengthStepper");
    QSignalSpy generated(&view.model(), &PasswordGeneratorModel::generatedChanged);
    QTest::mouseClick(length->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(generated.count(), 1);
    EXPECT_EQ(view.generated().size(), 64);
    EXPECT_EQ(length->text(), QStringLiteral("Length: 64"));
    EXPECT_FALSE(length->incrementButton()->isEnabled());
    // At the bound the increment button is disabled, so this click neither changes the length nor
    // regenerates.
    QTest::mouseClick(length->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(generated.count(), 1);

    // Turning symbols off stores the setting and regenerates a value containing none of the listed
    // symbols.
    child<QCheckBox>(view, "symbolsToggle")->click();
    EXPECT_EQ(generated.count(), 2);
    EXPECT_FALSE(store.generatorSettings().includeSymbols);
    EXPECT_FALSE(view.generated().contains(QRegularExpression(QStringLiteral("[!@#$%^&*]"))));
}

TEST_F(GeneratorTest, TwoPanelsShareTheirSettingsAndTheOtherRegeneratesOnce) {
    SettingsStore store(path());
    PasswordGeneratorView editorPanel(QStringLiteral("Use Password"), store);
    PasswordGeneratorView trayPanel(QStringLiteral("Copy Password"), store);
    editorPanel.show();
    trayPanel.show();
    // Only the tray panel is spied on. A toggle in the editor's panel must regenerate it once and
    // update its checkbox.
    QSignalSpy trayGenerated(&trayPanel.model(), &PasswordGeneratorModel::generatedChanged);
    child<QCheckBox>(editorPanel, "numbersToggle")->click();
    EXPECT_EQ(trayGenerated.count(), 1);
    EXPECT_FALSE(child<QCheckBox>(trayPanel, "numbersToggle")->isChecked());
    // A mode chosen in the tray shows up in the editor's panel, along with the matching options.
    QTest::mouseClick(child<QPushButton>(trayPanel, "mode.passphrase"), Qt::LeftButton);
    EXPECT_TRUE(child<QPushButton>(editorPanel, "mode.passphrase")->isChecked());
    EXPECT_TRUE(child<QWidget>(editorPanel, "passphraseOptions")->isVisible());
}

TEST_F(GeneratorTest, ThePopoverHandsTheValueOverAndThenCloses) {
    SettingsStore store(path());
    QWidget window;
    auto* anchor = new QPushButton(QStringLiteral("Generate Password"), &window);
    window.resize(480, 200);
    window.show();
    // Parented to the window, which deletes it when the test ends.
    auto* popover = new GeneratorPopover(store, &window);
    EXPECT_EQ(popover->width(), GeneratorPopover::kWidth);
    QStringList events;
    // Records each signal in order, so the list can be checked for used followed by closed after
    // the click.
    QObject::connect(popover, &GeneratorPopover::used, [&](const QString& value) {
        events << QStringLiteral("used:") + value;
        EXPECT_TRUE(popover->isVisible());  // the owner has the value before the popover closes
    });
    QObject::connect(popover, &GeneratorPopover::closed, [&] { events << QStringLiteral("closed"); });
    popover->popUp(anchor);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->width(), GeneratorPopover::kWidth);
    // The popover must open at or below the anchor's bottom edge, in global coordinates.
    EXPECT_GE(popover->y(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());
    const QString value = popover->generator().generated();
    ASSERT_EQ(value.size(), 20);
    auto* use = child<QPushButton>(*popover, "actionButton");
    EXPECT_EQ(use->text(), QStringLiteral("Use Password"));
    QTest::mouseClick(use, Qt::LeftButton);
    EXPECT_EQ(events, (QStringList{QStringLiteral("used:") + value, QStringLiteral("closed")}));
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(GeneratorTest, DismissingThePopoverHandsNothingOver) {
    SettingsStore store(path());
    QWidget window;
    window.show();
    GeneratorPopover popover(store, &window);
    // Escape closes the popover: closed fires once and used never fires.
    QSignalSpy used(&popover, &GeneratorPopover::used);
    QSignalSpy closed(&popover, &GeneratorPopover::closed);
    popover.popUp(&window);
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(used.count(), 0);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(GeneratorTest, AClosedGeneratorKeepsNoValueAndShowsANewOneWhenOpenedAgain) {
    SettingsStore store(path());
    QWidget window;
    window.show();
    struct Case {
        const char* name;
        std::function<void(GeneratorPopover&)> close;
    };
    // The three ways the generator can close are using the value, pressing Escape, and hiding the
    // view page directly.
    const Case cases[] = {
        {"Use Password",
         [](GeneratorPopover& popover) {
             QTest::mouseClick(child<QPushButton>(popover, "actionButton"), Qt::LeftButton);
         }},
        {"dismissed", [](GeneratorPopover& popover) { QTest::keyClick(&popover, Qt::Key_Escape); }},
        // The quick-access panel hides its generator page when the vault locks.
        {"its page hidden", [](GeneratorPopover& popover) { popover.generator().hide(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratorPopover popover(store, &window);
        PasswordGeneratorView& generator = popover.generator();
        popover.popUp(&window);
        const QString shown = generator.generated();
        ASSERT_EQ(shown.size(), 20);
        c.close(popover);
        // Whichever way it closed, the view drops its value, clears its label and disables the
        // action.
        EXPECT_FALSE(generator.isVisible());
        EXPECT_TRUE(generator.generated().isEmpty());
        EXPECT_TRUE(generator.valueLabel()->text().isEmpty());
        EXPECT_FALSE(child<QPushButton>(generator, "actionButton")->isEnabled());
        // Opened again, it shows a value of its own, not the one it had.
        popover.popUp(&window);
        generator.show();
        EXPECT_EQ(generator.generated().size(), 20);
        EXPECT_NE(generator.generated(), shown);
        EXPECT_EQ(generator.valueLabel()->text(), generator.generated());
    }
}

// ---- Texts ----------------------------------------------------------------------------------

TEST_F(GeneratorTest, EveryTextOfThePanelInBothModes) {
    SettingsStore store(path());
    PasswordGeneratorView view(QStringLiteral("Use Password"), store);
    view.show();
    struct Expected {
        const char* name;
        const char* text;    // shown text; nullptr when the control shows none
        const char* spoken;  // accessible name; nullptr when it is the shown text
    };
    // Controls that show no text list nullptr for it. Steppers expose the same text as both their
    // shown text and their accessible name.
    const Expected password[] = {
        {"generatedValue", nullptr, "Generated password"},
        {"regenerateButton", nullptr, "Regenerate"},
        {"typePicker", nullptr, "Type"},
        {"mode.password", "Password", nullptr},
        {"mode.passphrase", "Passphrase", nullptr},
        {"lengthStepper", "Length: 20", "Length: 20"},
        {"numbersToggle", "Numbers", nullptr},
        {"symbolsToggle", "Symbols", nullptr},
        {"actionButton", "Use Password", nullptr},
    };
    const Expected passphrase[] = {
        {"wordsStepper", "Words: 4", "Words: 4"},
        {"capitalizeToggle", "Capitalize", nullptr},
        {"wordDigitToggle", "Include number", nullptr},
    };
    // Reads the shown text through QAbstractButton or Stepper, whichever the widget is. An ASSERT
    // inside the lambda ends only the lambda, not the test.
    const auto check = [&view](const Expected& expected) {
        QWidget* widget = view.findChild<QWidget*>(QString::fromLatin1(expected.name));
        ASSERT_NE(widget, nullptr) << expected.name;
        if (expected.text != nullptr) {
            QString shown;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
            if (auto* stepper = qobject_cast<Stepper*>(widget)) shown = stepper->text();
            EXPECT_EQ(shown, QString::fromUtf8(expected.text)) << expected.name;
        }
        if (expected.spoken != nullptr) {
            EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(expected.spoken)) << expected.name;
        }
    };
    for (const Expected& expected : password) check(expected);
    // The passphrase controls are checked after switching the mode.
    child<QPushButton>(view, "mode.passphrase")->click();
    for (const Expected& expected : passphrase) check(expected);
    // The words stepper's own buttons are found by their object names beneath it.
    EXPECT_EQ(
        child<Stepper>(view, "wordsStepper")->findChild<QToolButton*>(QStringLiteral("decrement"))->accessibleName(),
        QStringLiteral("Decrease"));
    EXPECT_EQ(
        child<Stepper>(view, "wordsStepper")->findChild<QToolButton*>(QStringLiteral("increment"))->accessibleName(),
        QStringLiteral("Increase"));
}

// ---- Light and dark -------------------------------------------------------------------------

using corvanta::testing::contrast;

// The fill of a picker segment as drawn, beside its left edge where no text is.
QColor segmentFill(QPushButton* segment) {
    // A grab renders the widget with its current palette, so each call reflects the latest scheme.
    const QImage image = segment->grab().toImage();
    return image.pixelColor(6, image.height() / 2);
}

// The contrast of the action button's title on its fill, as drawn.
double actionContrast(const QWidget& view) {
    auto* action = view.findChild<QPushButton*>(QStringLiteral("actionButton"));
    const QImage image = action->grab().toImage();
    // A rectangle the size of the title's single-line text is centred on the grab. Ink contrast
    // inside it is measured against the fill that segmentFill samples near the left edge.
    const QSize title = action->fontMetrics().size(Qt::TextSingleLine, action->text());
    const QRect centre(QPoint(0, 0), title);
    return corvanta::testing::inkContrast(image, centre.translated(image.rect().center() - centre.center()),
                                          segmentFill(action));
}

// An enabled button's title reads on its fill as body text does.
constexpr double kEnabledAction = 4.5;

// Each scheme test keeps a FusionStyleScope alive for its whole run, in addition to the temporary
// settings directory.
class SchemeTest : public GeneratorTest {
protected:
    corvanta::testing::FusionStyleScope fusion_;
};

TEST_F(SchemeTest, TheChosenModeStandsOutInBothSchemesAndAfterASwitch) {
    SettingsStore store(path());
    // The palette is made dark before the view is built and then switched twice, so the view must
    // follow palette changes made after its construction.
    QApplication::setPalette(corvanta::Appearance::darkPalette());
    PasswordGeneratorView view(QStringLiteral("Copy Password"), store);
    view.resize(320, view.sizeHint().height());
    view.show();
    auto* chosen = child<QPushButton>(view, "mode.password");
    auto* other = child<QPushButton>(view, "mode.passphrase");
    ASSERT_TRUE(chosen->isChecked());
    // Non-text contrast of a control's state: at least 3:1.
    EXPECT_GE(contrast(segmentFill(chosen), segmentFill(other)), 3.0) << "dark, built dark";

    QApplication::setPalette(corvanta::Appearance::lightPalette());
    // Lets the palette change reach the widgets before they are grabbed again.
    QCoreApplication::processEvents();
    EXPECT_GE(contrast(segmentFill(chosen), segmentFill(other)), 3.0)
        << "light, after the switch " << segmentFill(chosen).name().toStdString() << " "
        << segmentFill(other).name().toStdString();
    // The action button follows too: its title reads on its fill as drawn now.
    EXPECT_GE(actionContrast(view), kEnabledAction) << "light, after the switch";

    QApplication::setPalette(corvanta::Appearance::darkPalette());
    QCoreApplication::processEvents();
    EXPECT_GE(contrast(segmentFill(chosen), segmentFill(other)), 3.0) << "dark, after the switch back";
    EXPECT_GE(actionContrast(view), kEnabledAction) << "dark, after the switch back";

    // The other segment chosen: the marks swap.
    other->click();
    // Choosing the passphrase segment must still leave the two fills at least 3:1 apart.
    QCoreApplication::processEvents();
    EXPECT_GE(contrast(segmentFill(other), segmentFill(chosen)), 3.0) << "passphrase chosen";
}

TEST_F(SchemeTest, TheSymbolButtonsReadInBothSchemesAndGreyOnlyWhenDisabled) {
    // Seeded at the limit of 64, so "+" starts disabled.
    storeRaw(SettingsStore::kGeneratorLengthKey, 64);
    SettingsStore store(path());
    QApplication::setPalette(corvanta::Appearance::lightPalette());
    PasswordGeneratorView view(QStringLiteral("Copy Password"), store);
    view.resize(320, view.sizeHint().height());
    view.show();
    auto* length = child<Stepper>(view, "lengthStepper");
    auto* regenerate = child<QToolButton>(view, "regenerateButton");
    // Built light, then switched to dark and back: the symbols follow every switch.
    for (const auto& [scheme, palette] : {std::pair{"light", corvanta::Appearance::lightPalette()},
                                          std::pair{"dark", corvanta::Appearance::darkPalette()},
                                          std::pair{"light again", corvanta::Appearance::lightPalette()}}) {
        SCOPED_TRACE(scheme);
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        ASSERT_FALSE(length->incrementButton()->isEnabled());  // at 64, its limit
        ASSERT_TRUE(length->decrementButton()->isEnabled());
        EXPECT_GE(symbolContrast(regenerate), activeSymbolContrast) << "regenerate";
        EXPECT_GE(symbolContrast(length->decrementButton()), activeSymbolContrast) << "-";
        // A disabled symbol must read below the threshold an active one has to meet.
        EXPECT_LT(symbolContrast(length->incrementButton()), activeSymbolContrast) << "+ at the limit";
        // One step down frees "+": it reads as the live button it now is.
        QTest::mouseClick(length->decrementButton(), Qt::LeftButton);
        EXPECT_GE(symbolContrast(length->incrementButton()), activeSymbolContrast) << "+ below the limit";
        // Stepping back up returns to the limit, so the next scheme starts with "+" disabled
        // again.
        QTest::mouseClick(length->incrementButton(), Qt::LeftButton);
    }
}

TEST_F(SchemeTest, TheActionButtonReadsAsEnabledInBothSchemesWhereverItIsUsed) {
    SettingsStore store(path());
    // A fresh view is built for each title under each palette. Its action must be enabled after
    // show, and its title must reach 4.5:1 on its fill.
    for (const auto& [scheme, palette] : {std::pair{"light", corvanta::Appearance::lightPalette()},
                                          std::pair{"dark", corvanta::Appearance::darkPalette()}}) {
        QApplication::setPalette(palette);
        // The editor's popover and the quick-access panel's page.
        for (const char* title : {"Use Password", "Copy Password"}) {
            SCOPED_TRACE(std::string(scheme) + ", " + title);
            PasswordGeneratorView view(QString::fromLatin1(title), store);
            view.resize(320, view.sizeHint().height());
            view.show();
            auto* action = child<QPushButton>(view, "actionButton");
            ASSERT_TRUE(action->isEnabled());
            EXPECT_GE(actionContrast(view), kEnabledAction);
        }
    }
}

}  // namespace
