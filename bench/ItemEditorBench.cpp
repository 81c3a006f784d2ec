// Opening the item editor on a login with 1,000 custom fields (polished, laid out and drawn
// offscreen; closing it is not timed), and closing it, next to one PBKDF2-SHA256 derivation of
// 600,000 rounds through OpenSSL measured in the same process.
//
// Run: build/bench/ItemEditorBench (any Google Benchmark flag may follow).

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"

#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <array>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;

namespace {

constexpr int kCustomFields = 1000;

// Opening writes nothing; this session is never asked.
class IdleSession final : public corvanta::EditorSession {
public:
    bool canWrite() const override { return true; }
    void save(davivived::ItemDraft, std::optional<std::string>, SaveDone) override {}
    void trash(std::string, ResultDone) override {}
    void saveToOrganization(davivived::ItemDraft, std::string, std::vector<std::string>, SaveDone) override {}
    void authorizeWrites(std::string_view, ResultDone) override {}
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    void clearErrorMessage() override {}
};

davivived::VaultItem itemWithCustomFields(int count) {
    using Kind = davivived::VaultItem::CustomField::Kind;
    davivived::VaultItem item{
        .id = "item",
        .name = "Many fields",
        .content = davivived::VaultItem::Login{.username = "ada", .password = davivived::SecureString("pw")}};
    for (int i = 0; i < count; ++i) {
        const Kind kind = i % 3 == 0 ? Kind::text : (i % 3 == 1 ? Kind::hidden : Kind::boolean);
        item.customFields.push_back({.name = "Field " + std::to_string(i),
                                     .value = davivived::SecureString(kind == Kind::boolean ? "true" : "value"),
                                     .kind = kind});
    }
    return item;
}

void KeyDerivationOpenSsl(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

void openEditor(benchmark::State& state, int customFields) {
    const davivived::VaultItem item = itemWithCustomFields(customFields);
    QTemporaryDir folder;
    vaultstore::SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    IdleSession session;
    for (auto _ : state) {
        auto editor = std::make_unique<corvanta::ItemEditorView>(session, item, settings);
        editor->resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
        editor->show();
        // What the event loop does before the sheet is on screen: polish, lay out, paint.
        QCoreApplication::processEvents();
        editor->repaint();
        const bool complete = editor->customFieldCount() == static_cast<std::size_t>(customFields);
        // Closing the sheet is not part of opening it.
        state.PauseTiming();
        editor.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the editor did not hold every custom field");
            break;
        }
    }
}

void OpenEditorWithThousandCustomFields(benchmark::State& state) {
    openEditor(state, kCustomFields);
}

// The same login without custom fields: what opening costs whatever the fields.
void OpenEditorWithoutCustomFields(benchmark::State& state) {
    openEditor(state, 0);
}

// Closing the editor: after opening it (the rows on screen exist), and after every row was
// built (the user scrolled through all of them). Only the destruction and the events it
// leaves are timed.
void CloseEditorWithThousandCustomFields(benchmark::State& state) {
    const bool everyRow = state.range(0) != 0;
    const davivived::VaultItem item = itemWithCustomFields(kCustomFields);
    QTemporaryDir folder;
    vaultstore::SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    IdleSession session;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<corvanta::ItemEditorView>(session, item, settings);
        editor->resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
        editor->show();
        QCoreApplication::processEvents();
        if (everyRow) {
            for (std::size_t i = 0; i < editor->customFieldCount(); ++i) editor->customFieldRow(i);
            QCoreApplication::processEvents();
        }
        editor->repaint();
        state.ResumeTiming();
        editor.reset();
        QCoreApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(KeyDerivationOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(OpenEditorWithThousandCustomFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenEditorWithoutCustomFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CloseEditorWithThousandCustomFields)
    ->ArgName("everyRowBuilt")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    corvanta::bench::runWithRatios("KeyDerivationOpenSsl", {{"OpenEditorWithThousandCustomFields", 0.05}}, {});
    return 0;
}
