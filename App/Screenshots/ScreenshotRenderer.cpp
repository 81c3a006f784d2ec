// Renders the screens into PNG files for a person to look at: each screen is shown in a
// window of its own on the current display (scripts/screenshots.sh runs this under Xvfb),
// given time to lay out and paint, and grabbed. Settings live in a temporary file and the
// generator draws from a fixed source, so every run shows the same values.

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/generator/PasswordGeneratorModel.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

using corvanta::OutlinedTextField;
using Options = corvanta::OutlinedTextFieldOptions;
using vaultstore::GeneratorSettings;
using vaultstore::SettingsStore;

// A fixed sequence of draws, so that the pictures do not change from run to run.
davivived::PasswordGenerator::RandomNumberGenerator fixedRandom() {
    return [state = std::uint64_t{0x2545F4914F6CDD1Du}]() mutable {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
}

class Renderer {
public:
    explicit Renderer(QDir out) : out_(std::move(out)) {}

    // Shows the widget, lets it settle and writes it as <name>.png.
    bool capture(QWidget& widget, const QString& name) {
        if (!widget.isVisible()) widget.show();
        if (!QTest::qWaitForWindowExposed(&widget)) {
            std::fprintf(stderr, "screenshots: %s was never exposed\n", qPrintable(name));
            return false;
        }
        QTest::qWait(150);
        const QString file = out_.filePath(name + QStringLiteral(".png"));
        if (!widget.grab().save(file)) {
            std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    }

private:
    QDir out_;
};

// A panel as the tray shows it: the generator with room around it.
QWidget* generatorPanel(SettingsStore& store) {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("panel"));
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(16, 16, 16, 16);
    auto* view = new corvanta::PasswordGeneratorView(QObject::tr("Copy Password"), store, window);
    view->model().setRandomSource(fixedRandom());
    column->addWidget(view);
    window->setFixedWidth(corvanta::GeneratorPopover::kWidth);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: corvanta-screenshots <output-folder>\n");
        return 2;
    }
    QDir out(arguments.at(1));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fprintf(stderr, "screenshots: no temporary folder for the settings\n");
        return 1;
    }
    SettingsStore store(settingsFolder.filePath(QStringLiteral("settings.ini")));
    corvanta::ApplicationActivity activity;
    Renderer renderer(out);
    bool ok = true;

    // The generator panel in both modes.
    {
        std::unique_ptr<QWidget> panel(generatorPanel(store));
        ok &= renderer.capture(*panel, QStringLiteral("generator-password"));
        store.setGeneratorMode(GeneratorSettings::Mode::passphrase);
        store.setGeneratorCapitalize(true);
        store.setGeneratorIncludeWordDigit(true);
        ok &= renderer.capture(*panel, QStringLiteral("generator-passphrase"));
        store.setGeneratorMode(GeneratorSettings::Mode::password);
    }

    // The popover under its button.
    {
        QWidget window;
        window.resize(360, 80);
        auto* column = new QVBoxLayout(&window);
        auto* button = new QPushButton(QObject::tr("Generate Password"), &window);
        column->addWidget(button);
        column->addStretch();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) ok = false;
        corvanta::GeneratorPopover popover(store, &window);
        popover.generator().model().setRandomSource(fixedRandom());
        popover.popUp(button);
        ok &= renderer.capture(popover, QStringLiteral("generator-popover"));
        popover.close();
    }

    // The outlined field in its states: plain, masked, revealed, focused, multi-line.
    {
        QWidget window;
        window.setFixedWidth(480);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(12);
        auto* name = new OutlinedTextField(QStringLiteral("Name"), {}, &window, &activity);
        name->setText(QStringLiteral("Example bank"));
        auto* masked = new OutlinedTextField(QStringLiteral("Password"), Options().secret(), &window, &activity);
        masked->setText(QStringLiteral("correct horse battery"));
        auto* revealed = new OutlinedTextField(QStringLiteral("Security code"), Options().secret(), &window, &activity);
        revealed->setText(QStringLiteral("739"));
        auto* focused = new OutlinedTextField(QStringLiteral("Username"), {}, &window, &activity);
        focused->setText(QStringLiteral("ada@example.com"));
        auto* empty = new OutlinedTextField(QStringLiteral("Server"),
                                            Options().withPlaceholder(QStringLiteral("https://vault.example")), &window,
                                            &activity);
        auto* notes = new OutlinedTextField(QStringLiteral("Notes"), Options().withNaturalText().withLineLimit(3, 12),
                                            &window, &activity);
        notes->setText(QStringLiteral("Branch: Main Street\nCall before noon\nAsk for the safe deposit"));
        for (QWidget* field :
             {static_cast<QWidget*>(name), static_cast<QWidget*>(masked), static_cast<QWidget*>(revealed),
              static_cast<QWidget*>(focused), static_cast<QWidget*>(empty), static_cast<QWidget*>(notes)}) {
            column->addWidget(field);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) ok = false;
        revealed->toggleReveal();
        focused->entry()->setFocus();
        ok &= renderer.capture(window, QStringLiteral("outlined-fields"));
    }

    return ok ? 0 : 1;
}
