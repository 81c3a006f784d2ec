// The application session end to end on a large synthetic vault, each figure next to R,
// one 600,000-round PBKDF2-SHA256 through OpenSSL measured in the same run: the offline unlock
// from "vault.json" (read, derive, decrypt, apply, publish), the first login against the
// loopback test vault server, one item update (grant, write, sync, cache rewrite, apply)
// and one refresh (beside the loopback server's own share of it, measured alone), and the
// memory the unlocked session holds and a lock gives back. The session's workers run on the
// global thread pool; the benchmark thread runs the event loop that applies their results, as the UI thread would.
//
// Run through scripts/bench.sh; any Google Benchmark flag may follow, for example
// --benchmark_filter=SessionUnlock.

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"
#include "TemporaryFolder.hpp"
#include "TestVaultServer.hpp"

#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/crypto/MasterKey.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/VaultApiClient.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <QCoreApplication>
#include <QEventLoop>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;
using corvanta::testing::TestVaultServer;
using namespace vaultstore;

namespace {

constexpr std::size_t kMedium = 10'000;
constexpr std::size_t kLarge = 50'000;

// A folder of its own for each benchmark, removed with it.
struct Folder {
    std::filesystem::path path;
    Folder() : path(corvanta::bench::makeTemporaryFolder()) {}
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

std::unique_ptr<AppSession> makeSession(const std::filesystem::path& folder) {
    return std::make_unique<AppSession>(VaultCache(folder), std::make_shared<InMemoryKeyStore>(),
                                        std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                        std::make_shared<NoOpCredentialIdentityPublisher>(), UsageLog(folder),
                                        RefreshTokenStore(std::make_shared<InMemoryKeyStore>()),
                                        davivived::UrlSession::shared());
}

// Runs the event loop until `done` is set, as the UI thread does while a worker runs:
// asleep until the worker's result arrives, so that it takes no processor from the worker.
void waitFor(const bool& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool checkItems(benchmark::State& state, const AppSession& session, const SyntheticAccount& a) {
    if (session.state() != AppSession::State::unlocked || session.items().size() != a.counts.liveItems()) {
        state.SkipWithError(
            ("the session did not open the whole vault: " + session.errorMessage().value_or(std::string("no message")))
                .c_str());
        return false;
    }
    return true;
}

// A loopback server that holds the synthetic account and its ciphers.
std::unique_ptr<TestVaultServer> serverFor(const SyntheticAccount& a) {
    auto server = std::make_unique<TestVaultServer>();
    const auto masterKey = davivived::MasterKey::deriveWithEmail(a.password, a.email, a.kdf);
    TestVaultServer::Account serverAccount;
    serverAccount.email = a.email;
    serverAccount.kdfIterations = a.kdf.iterations;
    serverAccount.masterPasswordHash = std::string(std::string_view(masterKey.serverAuthHash(a.password)));
    serverAccount.key = a.protectedUserKey;
    server->addAccount(serverAccount);
    const boost::json::value body = boost::json::parse(a.syncBody);
    for (const auto& cipher : body.at("ciphers").as_array()) server->addCipher(cipher.as_object());
    return server;
}

void login(AppSession& session, const TestVaultServer& server, const SyntheticAccount& a) {
    bool done = false;
    session.login(server.url(), a.email, a.password, [&] { done = true; });
    waitFor(done);
}

// R: OpenSSL's 600,000-round derivation of the same master key, the yardstick of every
// ratio, whatever the library itself derives with.
void Reference(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

// The offline unlock of a restored session: read "vault.json", one derivation, decrypt,
// apply, publish the identities.
void SessionUnlock(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const Folder folder;
    VaultCache(folder.path)
        .save(CachedVault{VaultMetadata{.serverURL = "https://vault.example",
                                        .email = a.email,
                                        .kdf = a.kdf,
                                        .protectedUserKey = a.protectedUserKey},
                          davivived::toBytes(std::string_view(a.syncBody))});
    for (auto _ : state) {
        state.PauseTiming();
        auto session = makeSession(folder.path);
        session->restoreFromCache();
        state.ResumeTiming();
        bool done = false;
        session->unlock(a.password, [&] { done = true; });
        waitFor(done);
        state.PauseTiming();
        const bool ok = checkItems(state, *session, a);
        session.reset();
        state.ResumeTiming();
        if (!ok) break;
    }
}

// The first login: prelogin, derivation, grant, sync download, cache write, decrypt, apply.
void SessionLogin(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto server = serverFor(a);
    const Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = makeSession(folder.path);
        state.ResumeTiming();
        login(*session, *server, a);
        state.PauseTiming();
        const bool ok = checkItems(state, *session, a);
        session.reset();
        state.ResumeTiming();
        if (!ok) break;
    }
}

// One update of a login: grant, write, sync, cache rewrite, apply.
void SessionUpdate(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto server = serverFor(a);
    const Folder folder;
    auto session = makeSession(folder.path);
    login(*session, *server, a);
    if (!checkItems(state, *session, a)) return;
    const std::string& id = a.loginIds.front();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        davivived::ItemDraft draft;
        for (const auto& item : session->items()) {
            if (item.id == id) draft = davivived::ItemDraft::fromItem(item);
        }
        draft.name = "Renamed " + std::to_string(++round);
        state.ResumeTiming();
        bool done = false;
        bool saved = false;
        session->save(std::move(draft), id, [&](std::optional<davivived::VaultItem> item) {
            saved = item.has_value();
            done = true;
        });
        waitFor(done);
        if (!saved) {
            state.SkipWithError(("the update failed: " + session->errorMessage().value_or("")).c_str());
            break;
        }
    }
}

// One refresh: grant, sync, cache rewrite, apply.
void SessionRefresh(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto server = serverFor(a);
    const Folder folder;
    auto session = makeSession(folder.path);
    login(*session, *server, a);
    if (!checkItems(state, *session, a)) return;
    for (auto _ : state) {
        bool done = false;
        bool ok = false;
        session->refresh([&](bool result) {
            ok = result;
            done = true;
        });
        waitFor(done);
        if (!ok) {
            state.SkipWithError(("the refresh failed: " + session->errorMessage().value_or("")).c_str());
            break;
        }
    }
}

// The loopback test server's own share of a refresh: one sync download with a token the
// server issued, the server building and writing the 10k body and the client receiving it,
// nothing decoded or decrypted. Not a figure of the client; subtract it from a refresh or an
// update to see what the client itself costs.
void ServerSyncAlone(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto server = serverFor(a);
    const auto masterKey = davivived::MasterKey::deriveWithEmail(a.password, a.email, a.kdf);
    const davivived::VaultApiClient client(server->url(), davivived::UrlSession::shared());
    const auto token =
        client.requestToken(a.email, std::string_view(masterKey.serverAuthHash(a.password)), "bench-device", "web");
    for (auto _ : state) {
        const auto body = client.syncRawData(token.accessToken);
        if (body.size() < a.syncBody.size() / 2) {
            state.SkipWithError("the sync body is too short");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
}

// Heap bytes in use (small blocks and mapped ones), as the allocator counts them.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// What the unlocked session holds, and what a lock gives back: the heap in use before the
// unlock, while unlocked and after lock(), as multiples of the sync body (counters
// "heldPerBody" and "leftAfterLockPerBody"; the time is that of the lock alone).
void SessionMemory(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const Folder folder;
    VaultCache(folder.path)
        .save(CachedVault{VaultMetadata{.serverURL = "https://vault.example",
                                        .email = a.email,
                                        .kdf = a.kdf,
                                        .protectedUserKey = a.protectedUserKey},
                          davivived::toBytes(std::string_view(a.syncBody))});
    const double body = static_cast<double>(a.syncBody.size());
    double held = 0;
    double left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = makeSession(folder.path);
        session->restoreFromCache();
        const double before = heapInUse();
        bool done = false;
        session->unlock(a.password, [&] { done = true; });
        waitFor(done);
        if (!checkItems(state, *session, a)) break;
        held = heapInUse() - before;
        state.ResumeTiming();
        session->lock(AppSession::LockReason::userRequested);
        state.PauseTiming();
        left = heapInUse() - before;
        session.reset();
        state.ResumeTiming();
    }
    state.counters["heldPerBody"] = held / body;
    state.counters["leftAfterLockPerBody"] = left / body;
}

}  // namespace

BENCHMARK(Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SessionUnlock)->ArgName("items")->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionLogin)->ArgName("items")->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionUpdate)->ArgName("items")->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionRefresh)->ArgName("items")->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ServerSyncAlone)->ArgName("items")->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SessionMemory)->ArgName("items")->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    corvanta::bench::runWithRatios("Reference",
                                   {
                                       {"SessionUnlock/items:10000", 1.2},
                                       {"SessionLogin/items:10000", 1.6},
                                       {"SessionUpdate/items:10000", 1.0},
                                       {"SessionRefresh/items:10000", 0.8},
                                   },
                                   {
                                       {"SessionUnlock/items:10000", "SessionUnlock/items:50000", 5.5},
                                   });
    return 0;
}
