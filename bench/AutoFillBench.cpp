// The AutoFill plug-in's two fills over the synthetic 10,000-item vault, each next to one
// PBKDF2-SHA256 derivation of 600,000 rounds through OpenSSL measured in the same process:
// the silent fill of a password (the device owner's check, the stored-key unlock, the lookup
// by record identifier, the credential and the usage record) and opening the item picker with
// the master password (unlock screen to listed candidates), drawn offscreen.
//
// Run: build/bench/AutoFillBench (any Google Benchmark flag may follow).

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"
#include "TemporaryFolder.hpp"

#include "provider/CredentialProviderViewController.hpp"
#include "screens/AutoFillRootView.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/RefreshTokenStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/net/UrlSession.hpp"
#include "davivived/vault/VaultSession.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;

namespace {

// Ten thousand items make the lookups and the picker's candidate search work over a vault of
// realistic size.
constexpr std::size_t kItems = 10'000;

// Stands in for the system's request context: completions counts every kind of completion alike,
// so the check after the silent fill accepts any of the four.
class Context final : public autofill::ProviderContext {
public:
    int completions = 0;
    int cancellations = 0;
    void completeRequest(autofill::PasswordCredential) override { ++completions; }
    void completeOneTimeCodeRequest(autofill::OneTimeCodeCredential) override { ++completions; }
    void completeAssertionRequest(autofill::PasskeyAssertionCredential) override { ++completions; }
    void completeRegistrationRequest(autofill::PasskeyRegistrationCredential, std::function<void(bool)>) override {
        ++completions;
    }
    void cancelRequest(autofill::ProviderErrorCode) override { ++cancellations; }
};

// Built once and shared by both fills; each field is filled by fixture() before any timing starts.
struct Fixture {
    std::filesystem::path folder;
    std::optional<SyntheticAccount> account;
    std::shared_ptr<vaultstore::InMemoryKeyStore> userKeys = std::make_shared<vaultstore::InMemoryKeyStore>();
    std::string recordIdentifier;
    std::string host;

    // Each call builds a fresh unlocker over the same cache folder and the same user-key store,
    // while its refresh-token store gets a new, empty in-memory key store every time.
    vaultstore::ExtensionVaultUnlocker unlocker() const {
        return vaultstore::ExtensionVaultUnlocker(
            vaultstore::VaultCache(folder), userKeys, vaultstore::UsageLog(folder),
            vaultstore::RefreshTokenStore(std::make_shared<vaultstore::InMemoryKeyStore>()),
            davivived::UrlSession::shared(), std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>());
    }
};

// The function-local static is initialised once, on the first call (main makes that call before
// timing), and lives until the process ends.
Fixture& fixture() {
    static const std::unique_ptr<Fixture> shared = [] {
        std::fprintf(stderr, "generating a synthetic vault of %zu items...\n", kItems);
        auto made = std::make_unique<Fixture>();
        made->folder = corvanta::bench::makeTemporaryFolder();
        made->account.emplace(SyntheticAccount::generate(kItems));
        const auto& account = *made->account;
        vaultstore::VaultCache(made->folder)
            .save(vaultstore::CachedVault{vaultstore::VaultMetadata{"https://vault.example", account.email, account.kdf,
                                                                    account.protectedUserKey},
                                          davivived::toBytes(std::string_view(account.syncBody))});
        // Putting the user key into userKeys is what lets the silent fill take the stored-key
        // unlock instead of a derivation.
        made->userKeys->store(account.userKey.totalData());
        const auto items =
            davivived::VaultSession::decryptVault(davivived::asBytes(account.syncBody), account.userKey).items;
        // A login in the middle of the vault, published for its first website.
        for (std::size_t i = items.size() / 2; i < items.size(); ++i) {
            const auto* login = items[i].login();
            if (login == nullptr || login->uris.empty()) continue;
            if (auto host = vaultstore::HostExtractor::host(login->uris.front())) {
                made->host = *host;
                // The record identifier is the item id and the host joined by "|", for example
                // "abc|example.com".
                made->recordIdentifier = items[i].id + "|" + *host;
                break;
            }
        }
        return made;
    }();
    return *shared;
}

void KeyDerivationOpenSsl(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

void SilentPasswordFill(benchmark::State& state) {
    auto& f = fixture();
    Context context;
    autofill::CredentialProviderViewController controller(
        context, {.makeUnlocker = [&f] { return f.unlocker(); },
                  .authenticator = std::make_shared<platform::ScriptedAuthenticator>(),
                  .now = {}});
    const autofill::CredentialRequest request{
        .type = autofill::CredentialRequest::Type::password,
        .credentialIdentity =
            autofill::PasswordCredentialIdentity{
                {f.host, autofill::ServiceIdentifier::Type::domain}, "", f.recordIdentifier},
    };
    // Only the call itself is timed; the controller and request are built once outside the loop.
    for (auto _ : state) controller.provideCredentialWithoutUserInteraction(request);
    // Every iteration must have completed exactly once, so any cancellation or missing completion
    // marks the run as failed.
    if (context.completions != static_cast<int>(state.iterations())) state.SkipWithError("a fill did not complete");
}

void OpenPickerWithMasterPassword(benchmark::State& state) {
    auto& f = fixture();
    // Each iteration builds a new picker, so every unlock starts from the locked state.
    for (auto _ : state) {
        bool listed = false;
        autofill::AutoFillRootView picker({.unlocker = f.unlocker(),
                                           .serviceHosts = {f.host},
                                           .requiresOneTimeCode = false,
                                           .requiresPasskeyFor = std::nullopt,
                                           .onPick = {},
                                           .onCancel = {},
                                           .authenticator = nullptr});
        picker.resize(440, 560);
        picker.show();
        picker.unlockView()->passwordField()->setText(QString::fromUtf8(f.account->password.c_str()));
        picker.unlockView()->unlock();
        QElapsedTimer timer;
        timer.start();
        // The unlock finishes through Qt events, so the loop pumps the event queue in slices of at
        // most 5 ms until the picker reports itself unlocked or 60 seconds pass.
        while (!picker.isUnlocked() && timer.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        listed = picker.isUnlocked() && !picker.results().empty();
        // repaint draws synchronously, so the cost of drawing the listed candidates falls inside
        // the timed iteration.
        picker.repaint();
        if (!listed) {
            state.SkipWithError("the picker listed nothing");
            // Stops the loop at the first failure so an unlock that never finishes is not retried
            // for every iteration.
            break;
        }
    }
}

}  // namespace

// Each reference iteration is one long derivation, so a minimum of two seconds gathers enough of
// them; real time is reported for all three.
BENCHMARK(KeyDerivationOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(SilentPasswordFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenPickerWithMasterPassword)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Offscreen is used only when the caller has not already chosen a platform, and it must be set
    // before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Flags left over after Google Benchmark has taken its own are rejected with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();  // generated before any timing
    // Reports each fill against KeyDerivationOpenSsl, with 0.6 passed for the silent fill and 1.2
    // for the picker.
    corvanta::bench::runWithRatios("KeyDerivationOpenSsl",
                                   {
                                       {"SilentPasswordFill", 0.6},
                                       {"OpenPickerWithMasterPassword", 1.2},
                                   },
                                   {});
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing at exit.
    std::filesystem::remove_all(fixture().folder, ignored);
    return 0;
}
