// The fill rules over a large vault, each next to one PBKDF2-SHA256 derivation of 600,000
// rounds through OpenSSL's PKCS5_PBKDF2_HMAC measured in the same process: building every
// AutoFill identity (what the session publishes after each unlock, refresh and save), and
// the host-filtered lookup that the AutoFill picker and the browser host run for a page.
// The vault is the synthetic 10,000-item account (bench/support/SyntheticAccount),
// decrypted once before the timing.
//
// Run: build/bench/FillRulesBench (any Google Benchmark flag may follow).

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"

#include "davivived/vault/VaultSession.hpp"
#include "vaultstore/fill/CredentialFill.hpp"
#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;

namespace {

constexpr std::size_t kItems = 10'000;

struct Fixture {
    std::vector<davivived::VaultItem> items;
    /// The host of a website that several logins share a domain with.
    std::string host;
};

const Fixture& fixture() {
    static const std::unique_ptr<Fixture> shared = [] {
        std::fprintf(stderr, "generating and decrypting a synthetic vault of %zu items...\n", kItems);
        const auto account = SyntheticAccount::generate(kItems);
        auto made = std::make_unique<Fixture>();
        made->items =
            davivived::VaultSession::decryptVault(davivived::asBytes(account.syncBody), account.userKey).items;
        for (const auto& item : made->items) {
            const auto* login = item.login();
            if (login == nullptr || login->uris.empty()) continue;
            if (auto host = vaultstore::HostExtractor::host(login->uris.front())) {
                made->host = *host;
                break;
            }
        }
        return made;
    }();
    return *shared;
}

// The reference: one 600,000-round PBKDF2-SHA256 through OpenSSL.
void KeyDerivationOpenSsl(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

// Every password, one-time-code and passkey identity of the vault.
void BuildIdentities(benchmark::State& state) {
    const auto& items = fixture().items;
    std::size_t identities = 0;
    for (auto _ : state) {
        const auto credentials = vaultstore::CredentialIdentityBuilder::descriptors(items);
        const auto passkeys = vaultstore::PasskeyIdentityBuilder::descriptors(items);
        identities = credentials.size() + passkeys.size();
        benchmark::DoNotOptimize(credentials.data());
        benchmark::DoNotOptimize(passkeys.data());
    }
    state.counters["identities"] = static_cast<double>(identities);
}

// The picker's list for one page: every login related to the page's host.
void HostFilteredLookup(benchmark::State& state) {
    const auto& f = fixture();
    const std::vector<std::string> hosts = {f.host};
    std::size_t found = 0;
    for (auto _ : state) {
        const auto results = vaultstore::CredentialFill::listResults(f.items, hosts, "", false, std::nullopt);
        found = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["found"] = static_cast<double>(found);
}

}  // namespace

BENCHMARK(KeyDerivationOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BuildIdentities)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HostFilteredLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();  // generated before any timing
    corvanta::bench::runWithRatios("KeyDerivationOpenSsl",
                                   {
                                       {"BuildIdentities", 0.05},
                                       {"HostFilteredLookup", 0.005},
                                   },
                                   {});
    return 0;
}
