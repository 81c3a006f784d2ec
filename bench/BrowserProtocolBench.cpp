// The browser protocol handler on the unlocked 10,000-item synthetic vault
// (bench/support/SyntheticAccount), each request next to one PBKDF2-SHA256 derivation of
// 600,000 rounds through OpenSSL in the same process (R):
//
//   ListWithHost   "list" of the logins related to one page's host   (target 0.005 × R)
//   ListWithQuery  "list" of the logins whose name or user matches   (target 0.005 × R)
//   Fill           "fill" of the last login of the vault             (target 0.005 × R)
//   Status         "status"                                          (target 0.0005 × R)
//
// The handler reads the vault as the browser host does: from a cache file, unlocked once with
// the master password; the requests are the decoded objects the host hands it.

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"
#include "TemporaryFolder.hpp"

#include "vaultstore/browser/ExtensionSessionHandler.hpp"
#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/net/UrlSession.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <benchmark/benchmark.h>
#include <boost/json/object.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;
namespace bj = boost::json;

namespace {

constexpr std::size_t kItems = 10'000;
const davivived::Instant kNow{std::chrono::milliseconds(1'800'000'000'000)};

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<vaultstore::ExtensionSessionHandler> handler;
    std::string host;       // the host of a login's first website
    std::string query;      // a few letters of a login's name
    std::string lastLogin;  // the id of the last login
};

Fixture& fixture() {
    static const std::unique_ptr<Fixture> shared = [] {
        std::fprintf(stderr, "generating, caching and unlocking a synthetic vault of %zu items...\n", kItems);
        const auto account = SyntheticAccount::generate(kItems);
        auto made = std::make_unique<Fixture>();
        made->folder = corvanta::bench::makeTemporaryFolder();
        const vaultstore::VaultCache cache(made->folder);
        cache.save(vaultstore::CachedVault{vaultstore::VaultMetadata{.serverURL = "https://vault.example",
                                                                     .email = account.email,
                                                                     .kdf = account.kdf,
                                                                     .protectedUserKey = account.protectedUserKey},
                                           davivived::toBytes(std::string_view(account.syncBody))});
        vaultstore::ExtensionVaultUnlocker unlocker(
            cache, std::make_shared<vaultstore::InMemoryKeyStore>(), vaultstore::UsageLog(made->folder), std::nullopt,
            davivived::UrlSession::shared(), std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>());
        made->handler = std::make_unique<vaultstore::ExtensionSessionHandler>(
            std::move(unlocker), std::chrono::seconds(300), nullptr, nullptr);
        const auto reply = made->handler->handle(
            bj::object{{"v", 1}, {"type", "unlockPassword"}, {"password", account.password}}, kNow);
        if (!reply.contains("ok")) throw std::runtime_error("the synthetic vault did not unlock");

        const auto items =
            davivived::VaultSession::decryptVault(davivived::asBytes(account.syncBody), account.userKey).items;
        for (const auto& item : items) {
            const auto* login = item.login();
            if (login == nullptr) continue;
            made->lastLogin = item.id;
            if (made->host.empty() && !login->uris.empty()) {
                if (auto host = vaultstore::HostExtractor::host(login->uris.front())) made->host = *host;
            }
            if (made->query.empty() && item.name.size() >= 8) made->query = item.name.substr(2, 4);
        }
        return made;
    }();
    return *shared;
}

void run(benchmark::State& state, const bj::object& request) {
    auto& handler = *fixture().handler;
    std::size_t size = 0;
    for (auto _ : state) {
        const auto reply = handler.handle(request, kNow);
        size = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    // A reply of one member more than "v" would be an error: the benchmark measured nothing.
    if (const auto reply = handler.handle(request, kNow); reply.contains("error")) {
        state.SkipWithError("the request was answered with an error");
    }
    state.counters["members"] = static_cast<double>(size);
}

// The reference: one 600,000-round PBKDF2-SHA256 through OpenSSL.
void KeyDerivationOpenSsl(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

void ListWithHost(benchmark::State& state) {
    run(state, bj::object{{"v", 1}, {"type", "list"}, {"kind", "login"}, {"host", fixture().host}});
}

void ListWithQuery(benchmark::State& state) {
    run(state, bj::object{{"v", 1}, {"type", "list"}, {"kind", "login"}, {"query", fixture().query}});
}

void Fill(benchmark::State& state) {
    run(state, bj::object{{"v", 1}, {"type", "fill"}, {"itemId", fixture().lastLogin}});
}

void Status(benchmark::State& state) {
    run(state, bj::object{{"v", 1}, {"type", "status"}});
}

}  // namespace

BENCHMARK(KeyDerivationOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(ListWithHost)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(ListWithQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(Fill)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(Status)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();  // generated and unlocked before any timing
    corvanta::bench::runWithRatios(
        "KeyDerivationOpenSsl",
        {{"ListWithHost", 0.005}, {"ListWithQuery", 0.005}, {"Fill", 0.005}, {"Status", 0.0005}}, {});
    std::error_code ignored;
    std::filesystem::remove_all(fixture().folder, ignored);
    return 0;
}
