// The vault browser over a 10,000-item vault, next to one PBKDF2-SHA256 of 600,000 rounds
// through OpenSSL measured in the same run: one letter typed into the search field (the list
// filtered, sorted and repainted), and the offline unlock up to the browser showing its first
// rows (the session's unlock, the main window's content replaced by a new browser, its list
// laid out and painted), with the unlock alone and the browser alone beside it. The widgets
// run on Qt's offscreen platform.
//
//   build/bench/VaultBrowserBench [--benchmark_filter=SearchKeystroke ...]

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"
#include "TemporaryFolder.hpp"

#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/shell/BackupPresenter.hpp"
#include "corvanta/shell/RootView.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"
#include "platform/clipboard/Clipboard.hpp"
#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/net/UrlSession.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

using corvanta::bench::SyntheticAccount;
using vaultstore::AppSession;

namespace {

constexpr std::size_t kItems = 10'000;
// The main window's default size.
constexpr int kWidth = 960;
constexpr int kHeight = 640;

class NoClipboard final : public platform::Clipboard {
public:
    bool setText(std::string_view, bool) override { return true; }
    void clear() override {}
    std::uint64_t changeCount() const override { return 0; }
};

// A vault folder holding the synthetic account's cache, a locked session over it, the
// browser's surroundings; removed at the end.
struct Surroundings {
    const SyntheticAccount& account = SyntheticAccount::shared(kItems);
    std::filesystem::path folder = corvanta::bench::makeTemporaryFolder();
    vaultstore::SettingsStore settings{QString::fromStdString((folder / "settings.ini").string())};
    NoClipboard clipboard;
    corvanta::ClipboardHelper helper{clipboard, [](std::chrono::milliseconds, std::function<void()>) {}};
    corvanta::Ticker ticker{[] { return davivived::Instant(std::chrono::seconds(1'700'000'000)); },
                            corvanta::Ticker::Mode::manual};
    corvanta::DisplayServices services{helper, ticker, [](const std::string&) {}};
    std::unique_ptr<AppSession> session;

    Surroundings() {
        vaultstore::VaultCache(folder).save(
            vaultstore::CachedVault{vaultstore::VaultMetadata{.serverURL = "https://vault.example",
                                                              .email = account.email,
                                                              .kdf = account.kdf,
                                                              .protectedUserKey = account.protectedUserKey},
                                    davivived::toBytes(std::string_view(account.syncBody))});
        session = std::make_unique<AppSession>(
            vaultstore::VaultCache(folder), std::make_shared<vaultstore::InMemoryKeyStore>(),
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>(), vaultstore::UsageLog(folder), std::nullopt,
            davivived::UrlSession::shared());
        session->restoreFromCache();
    }
    ~Surroundings() {
        session.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Surroundings(const Surroundings&) = delete;
    Surroundings& operator=(const Surroundings&) = delete;

    bool unlock() {
        bool done = false;
        session->unlock(account.password, [&] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return session->state() == AppSession::State::unlocked && session->items().size() == account.counts.liveItems();
    }
};

void Pbkdf2Reference(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

// One letter typed into the empty search field: the list filtered and sorted from all
// items, the selection put back, the visible rows painted. The field is cleared again
// outside the timing.
void SearchKeystroke(benchmark::State& state) {
    Surroundings around;
    if (!around.unlock()) {
        state.SkipWithError("the vault did not unlock");
        return;
    }
    corvanta::VaultBrowserView view(*around.session, around.settings, around.services);
    view.resize(kWidth, kHeight);
    view.show();
    QCoreApplication::processEvents();
    // A selected item, as a user has while searching.
    view.selectItem(around.session->items()[kItems / 2].id);
    const QString letters = QStringLiteral("setaoi");
    qsizetype next = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        view.searchField()->insert(letters.at(next));
        view.itemList()->viewport()->repaint();
        state.PauseTiming();
        rows += view.itemModel().rowCount();
        next = (next + 1) % letters.size();
        view.searchField()->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

// The offline unlock with the master password, as the lock screen starts it, until the
// main window's content is a new browser whose first rows are painted.
void UnlockToFirstRows(benchmark::State& state) {
    Surroundings around;
    corvanta::BackupPresenter presenter;
    corvanta::RootView root(*around.session, presenter, std::make_shared<platform::ScriptedAuthenticator>(),
                            [&around](AppSession& session, QWidget* parent) -> QWidget* {
                                return new corvanta::VaultBrowserView(session, around.settings, around.services,
                                                                      parent);
                            });
    root.resize(kWidth, kHeight);
    root.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        bool done = false;
        around.session->unlock(around.account.password, [&] { done = true; });
        while (!done || root.screen() != corvanta::RootView::Screen::browser) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        auto* browser = qobject_cast<corvanta::VaultBrowserView*>(root.currentScreen());
        if (browser == nullptr || around.session->items().size() != around.account.counts.liveItems() ||
            browser->itemModel().rowCount() != static_cast<int>(around.session->items().size())) {
            state.SkipWithError("the browser did not show the whole vault");
            break;
        }
        root.repaint();
        state.PauseTiming();
        around.session->lock(AppSession::LockReason::userRequested);
        while (root.screen() != corvanta::RootView::Screen::lock) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

// The same unlock without any screen: the session's share of the figure above.
void UnlockAlone(benchmark::State& state) {
    Surroundings around;
    for (auto _ : state) {
        if (!around.unlock()) {
            state.SkipWithError("the vault did not unlock");
            break;
        }
        state.PauseTiming();
        around.session->lock(AppSession::LockReason::userRequested);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// A new browser over the unlocked vault, its list made (the search index built afresh, as
// after an unlock) and its first rows painted: the browser's share.
void BrowserFirstRows(benchmark::State& state) {
    Surroundings around;
    if (!around.unlock()) {
        state.SkipWithError("the vault did not unlock");
        return;
    }
    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        auto* browser = new corvanta::VaultBrowserView(*around.session, around.settings, around.services, &window);
        browser->resize(kWidth, kHeight);
        browser->show();
        browser->repaint();
        state.PauseTiming();
        delete browser;
        // The next browser builds the search index again, as the first one after an unlock does.
        around.session->lock(AppSession::LockReason::userRequested);
        if (!around.unlock()) {
            state.SkipWithError("the vault did not unlock");
            break;
        }
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(Pbkdf2Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnlockToFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(UnlockAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BrowserFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "VaultBrowserBench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A keystroke within three hundredths of a key derivation; the unlock to the first rows
    // within 1.3 derivations.
    corvanta::bench::runWithRatios("Pbkdf2Reference", {{"SearchKeystroke", 0.03}, {"UnlockToFirstRows", 1.3}}, {});
    return 0;
}
