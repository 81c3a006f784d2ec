// Saving and loading the vault cache file of a large vault, each next to one
// PBKDF2-SHA256 derivation of 600,000 rounds through OpenSSL measured in the same run
// (R). Targets: save <= 0.15 R, load <= 0.10 R for the 10,000-item vault. The save
// includes what makes it safe: the 0600 temporary file, fsync, rename and the folder's
// fsync, on the file system of the system's temporary folder.
//
//   cmake --build build-bench --target VaultCacheBench && build-bench/bench/VaultCacheBench [--warm_heap]

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"
#include "TemporaryFolder.hpp"

#include "vaultstore/storage/VaultCache.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;

namespace {

constexpr std::size_t kSmall = 1'000;
constexpr std::size_t kMedium = 10'000;

vaultstore::CachedVault cachedVaultOf(const SyntheticAccount& a) {
    return vaultstore::CachedVault{
        vaultstore::VaultMetadata{"https://vault.example.com", a.email, a.kdf, a.protectedUserKey},
        davivived::toBytes(a.syncBody)};
}

/// A folder of its own under the system's temporary folder, removed at the end.
const std::filesystem::path& benchFolder() {
    static const std::filesystem::path folder = corvanta::bench::makeTemporaryFolder();
    return folder;
}

// The reference: one derivation through OpenSSL, as the unlock's floor is defined.
void KeyDerivationOpenSSL(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

void SaveCache(benchmark::State& state) {
    const auto& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto vault = cachedVaultOf(a);
    const vaultstore::VaultCache cache(benchFolder());
    for (auto _ : state) cache.save(vault);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(a.syncBody.size()));
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(cache.fileURL())) / (1024.0 * 1024.0);
}

void LoadCache(benchmark::State& state) {
    const auto& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const vaultstore::VaultCache cache(benchFolder());
    cache.save(cachedVaultOf(a));
    for (auto _ : state) {
        auto loaded = cache.load();
        if (!loaded || loaded->syncData.size() != a.syncBody.size()) {
            state.SkipWithError("the cache did not load back");
            return;
        }
        benchmark::DoNotOptimize(loaded->syncData.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(a.syncBody.size()));
}

}  // namespace

BENCHMARK(KeyDerivationOpenSSL)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(SaveCache)->ArgName("items")->Arg(kSmall)->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCache)->ArgName("items")->Arg(kSmall)->Arg(kMedium)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // --warm_heap, as in VaultBench: memory freed by one iteration stays in the process for
    // the next, so that the figures leave out the first touch of fresh pages (which costs
    // ~25 us per page on some virtual machines: the 10,000-item file alone is ~5,000 pages).
    if (corvanta::bench::takeFlag(argc, argv, "--warm_heap")) corvanta::bench::keepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    corvanta::bench::runWithRatios("KeyDerivationOpenSSL",
                                   {
                                       {"SaveCache/items:10000", 0.15},
                                       {"LoadCache/items:10000", 0.10},
                                   },
                                   {});
    std::error_code ignored;
    std::filesystem::remove_all(benchFolder(), ignored);
    return 0;
}
