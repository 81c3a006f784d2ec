// The item rules the vault browser runs while the user types: one filter-and-sort of the
// whole vault per keystroke (queries of none to three letters, each sort order) and the
// one-time-code list; each next to one PBKDF2-SHA256 of 600,000 rounds through OpenSSL,
// measured in the same run. The vaults are the synthetic ones of bench/support with
// 10,000 and 50,000 items, decrypted once before timing; one name in ten is given an
// accent so that the search also takes its Unicode path, and three items in ten have a
// last use.
//
//   build/bench/ItemRulesBench [--benchmark_filter=FilterAndSort ...]

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"

#include "davivived/vault/VaultSession.hpp"
#include "vaultstore/items/OneTimeCodeList.hpp"
#include "vaultstore/items/VaultFilter.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;
using namespace davivived;
using vaultstore::OneTimeCodeList;
using vaultstore::UsageDates;
using vaultstore::VaultFilter;
using vaultstore::VaultFilterIndex;

namespace {

constexpr std::size_t kMedium = 10'000;
constexpr std::size_t kLarge = 50'000;

struct DecryptedBenchVault {
    std::vector<VaultItem> items;
    /// Built once, as the session builds it when the items change.
    std::unique_ptr<VaultFilterIndex> index;
    UsageDates usage;
    /// The first three letters of a name from the middle of the vault, lower-cased: what
    /// the user types, one letter at a time.
    std::string typed;
};

const DecryptedBenchVault& vault(std::size_t size) {
    static std::mutex mutex;
    static std::map<std::size_t, std::unique_ptr<DecryptedBenchVault>> vaults;
    const std::lock_guard lock(mutex);
    auto& slot = vaults[size];
    if (!slot) {
        std::fprintf(stderr, "generating and decrypting a synthetic vault of %zu items...\n", size);
        const SyntheticAccount account = SyntheticAccount::generate(size);
        slot = std::make_unique<DecryptedBenchVault>();
        slot->items = VaultSession::decryptItems(asBytes(account.syncBody), account.userKey);
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        const auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        const Instant base{std::chrono::milliseconds(1'700'000'000'000)};
        for (std::size_t i = 0; i < slot->items.size(); ++i) {
            VaultItem& item = slot->items[i];
            if (i % 10 == 3) item.name.insert(0, "Caf\xC3\xA9 ");
            if (next() % 10 < 3) slot->usage[item.id] = base + std::chrono::seconds(next() % 10'000'000);
        }
        slot->index = std::make_unique<VaultFilterIndex>(slot->items);
        const std::string& middle = slot->items[slot->items.size() / 2].name;
        for (const char c : middle.substr(0, 3)) {
            slot->typed += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        std::fprintf(stderr, "  %zu items, %zu with a last use, typing \"%s\"\n", slot->items.size(),
                     slot->usage.size(), slot->typed.c_str());
    }
    return *slot;
}

// The reference: the master key's derivation through OpenSSL.
void Pbkdf2Reference(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

VaultFilter filterFor(const DecryptedBenchVault& v, const benchmark::State& state) {
    return VaultFilter{.query = v.typed.substr(0, static_cast<std::size_t>(state.range(1))),
                       .types = {},
                       .favoritesOnly = false,
                       .sort = VaultFilter::Sort::allCases()[static_cast<std::size_t>(state.range(2))]};
}

// One keystroke: the filter with the first `letters` letters typed, applied to the whole
// vault's index and sorted, as the list takes it: positions into the items.
void FilterAndSort(benchmark::State& state) {
    const DecryptedBenchVault& v = vault(static_cast<std::size_t>(state.range(0)));
    const VaultFilter filter = filterFor(v, state);
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::vector<std::size_t> result = filter.positions(*v.index, v.usage);
        shown = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}

// The index itself, built again whenever the items change.
void BuildFilterIndex(benchmark::State& state) {
    const DecryptedBenchVault& v = vault(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const VaultFilterIndex index(v.items);
        benchmark::DoNotOptimize(index.size());
    }
}

// The same keystroke straight from the items (apply, which builds the index and copies the
// items out): what a caller pays that keeps neither an index nor positions.
void FilterAndSortCopies(benchmark::State& state) {
    const DecryptedBenchVault& v = vault(static_cast<std::size_t>(state.range(0)));
    const VaultFilter filter = filterFor(v, state);
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::vector<VaultItem> result = filter.apply(v.items, v.usage);
        shown = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}

// The codes list of the whole vault (every login with a usable seed, in name order), and
// narrowed by one typed letter.
void OneTimeCodes(benchmark::State& state) {
    const DecryptedBenchVault& v = vault(static_cast<std::size_t>(state.range(0)));
    const std::string query = v.typed.substr(0, static_cast<std::size_t>(state.range(1)));
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto entries = OneTimeCodeList::entries(v.items, query);
        shown = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}

void filterArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"items", "letters", "sort"});
    for (const std::size_t size : {kMedium, kLarge}) {
        const auto items = static_cast<std::int64_t>(size);
        for (std::int64_t letters = 0; letters <= 3; ++letters) {
            for (std::int64_t sort = 0; sort < 4; ++sort) b->Args({items, letters, sort});
        }
    }
}

std::string filterName(const char* benchmark, std::size_t items, int letters, int sort) {
    return std::string(benchmark) + "/items:" + std::to_string(items) + "/letters:" + std::to_string(letters) +
           "/sort:" + std::to_string(sort);
}

}  // namespace

BENCHMARK(Pbkdf2Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(FilterAndSort)->Apply(filterArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildFilterIndex)->ArgName("items")->Arg(kMedium)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FilterAndSortCopies)->Apply(filterArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneTimeCodes)
    ->ArgNames({"items", "letters"})
    ->Args({kMedium, 0})
    ->Args({kMedium, 1})
    ->Args({kLarge, 0})
    ->Args({kLarge, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<RatioReporter::RatioTarget> ratios;
    std::vector<RatioReporter::GrowthTarget> growth;
    for (int letters = 0; letters <= 3; ++letters) {
        for (int sort = 0; sort < 4; ++sort) {
            // One keystroke within a fiftieth of a key derivation, and no worse than linear
            // growth with the vault (5 times the items, at most 5.5 times the time).
            ratios.push_back({filterName("FilterAndSort", kMedium, letters, sort), 0.02});
            growth.push_back({filterName("FilterAndSort", kMedium, letters, sort),
                              filterName("FilterAndSort", kLarge, letters, sort), 5.5});
        }
    }
    for (const char* letters : {"0", "1"}) {
        const std::string medium = std::string("OneTimeCodes/items:10000/letters:") + letters;
        ratios.push_back({medium, 0.05});
        growth.push_back({medium, std::string("OneTimeCodes/items:50000/letters:") + letters, 5.5});
    }
    corvanta::bench::runWithRatios("Pbkdf2Reference", ratios, growth);
    return 0;
}
