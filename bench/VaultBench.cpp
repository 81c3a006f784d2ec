// The costs of a large vault within one process (warm figures: every iteration after the
// first finds memory the previous ones touched), each next to R, one 600,000-round
// PBKDF2-SHA256 through OpenSSL's PKCS5_PBKDF2_HMAC measured in the same run: R runs
// between the other benchmarks, and the smallest of its figures is taken, as is the
// smallest repetition of every benchmark. The figures of a fresh process come from
// ColdStartBench. The vaults are synthetic (bench/support/SyntheticAccount) with 1,000,
// 10,000 and 50,000 items.
//
// Run through scripts/bench.sh; any Google Benchmark flag may follow, for example
// --benchmark_filter=DecryptSyncBody or --benchmark_repetitions=5. --warm_heap keeps
// freed memory in the process; --reverse runs the benchmarks in the opposite order (the
// order must change no figure beyond noise).

#include "ProcessFiles.hpp"
#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/vault/CipherWriter.hpp"
#include "davivived/vault/VaultExporter.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "json/JsonScanner.hpp"

#include <benchmark/benchmark.h>

#include <nettle/sha2.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;
using namespace davivived;

namespace {

constexpr std::size_t kSmall = 1'000;
constexpr std::size_t kMedium = 10'000;
constexpr std::size_t kLarge = 50'000;

ByteView bodyOf(const SyntheticAccount& a) {
    return asBytes(a.syncBody);
}

// A decryption that lost or invented items would make every figure meaningless.
bool checkVault(benchmark::State& state, const SyntheticAccount& a, const DecryptedVault& vault) {
    std::size_t passkeys = 0;
    for (const VaultItem& item : vault.items) {
        if (const auto* login = item.login()) passkeys += login->passkeys.size();
    }
    if (vault.items.size() != a.counts.liveItems() || vault.folders.size() != a.counts.folders ||
        passkeys != a.counts.passkeys) {
        state.SkipWithError("the decrypted vault does not match the generated one");
        return false;
    }
    return true;
}

void setCounters(benchmark::State& state, const SyntheticAccount& a) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(a.counts.ciphers()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(a.syncBody.size()));
    state.counters["items"] = static_cast<double>(a.counts.ciphers());
}

// R: OpenSSL's derivation of the same master key, the yardstick of every ratio. It stays
// OpenSSL's figure whatever the library derives with, so a faster derivation shows as a
// gain.
void Reference(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

// 1. Our key derivation of the same master key.
void KeyDerivation(benchmark::State& state) {
    const KdfConfig kdf = KdfConfig::defaultPbkdf2();
    for (auto _ : state) {
        const MasterKey key = MasterKey::deriveWithEmail(SyntheticAccount::kPassword, SyntheticAccount::kEmail, kdf);
        benchmark::DoNotOptimize(key.data().data());
    }
}

// 1a. The floor under any 600,000-round PBKDF2-HMAC-SHA256: each round hashes two single
//     blocks (the inner and the outer hash), each round's input is the previous round's
//     output, so nothing can run side by side. This is 1,200,000 chained one-block SHA-256
//     digests through the same hash code our derivation runs (nettle, SHA extensions where
//     the processor has them): a derivation cannot beat it with this hash code on this
//     processor, only reach it.
void DerivationFloor(benchmark::State& state) {
    constexpr int kBlocks = 2 * 600'000;
    for (auto _ : state) {
        std::array<std::uint8_t, SHA256_DIGEST_SIZE> chained{};
        sha256_ctx context;
        for (int i = 0; i < kBlocks; ++i) {
            sha256_init(&context);
            sha256_update(&context, chained.size(), chained.data());
            sha256_digest(&context, chained.size(), chained.data());
        }
        benchmark::DoNotOptimize(chained.data());
    }
}

// Times `open`, which yields the decrypted vault; checking and dropping the vault stay
// outside the timing.
template <typename Open>
void timeVaultOpening(benchmark::State& state, const SyntheticAccount& a, Open open) {
    for (auto _ : state) {
        DecryptedVault vault = open();
        benchmark::DoNotOptimize(vault.items.data());
        state.PauseTiming();
        const bool ok = checkVault(state, a, vault);
        { [[maybe_unused]] const DecryptedVault dropped = std::move(vault); }
        state.ResumeTiming();
        if (!ok) break;
    }
    setCounters(state, a);
}

// 2. Offline unlock end to end: key derivation, user key, parse, decrypt every item,
//    folders sorted.
void OfflineUnlock(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto threads = static_cast<unsigned>(state.range(1));
    timeVaultOpening(state, a, [&a, threads] {
        return VaultSession::unlockVault(a.password, a.email, a.kdf, a.protectedUserKey, bodyOf(a), threads).vault;
    });
}

// 3. Decryption of the sync body alone: parse and decrypt, no key derivation; on one
//    thread, or on every core the process may use (threads:0).
void DecryptSyncBody(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const auto threads = static_cast<unsigned>(state.range(1));
    timeVaultOpening(state, a, [&a, threads] { return VaultSession::decryptVault(bodyOf(a), a.userKey, threads); });
}

// The first steps of 3 alone: parsing the body into a JSON tree, and reading the tree
// into the server's records (the rest of 3 is decryption).
void ParseSyncBody(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const json::ParsedDocument tree = json::parseDocument(a.syncBody);
        benchmark::DoNotOptimize(&tree.root());
    }
    setCounters(state, a);
}

void DecodeSyncResponse(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const SyncResponse response = json::decodeBody<SyncResponse>(a.syncBody);
        benchmark::DoNotOptimize(response.ciphers.data());
    }
    setCounters(state, a);
}

// The cut of 3 alone: where the body's members and each of its cipher records lie, found
// on one thread or on every core the process may use (threads:0).
void CutSyncBody(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const json::ListThreads threads{.threads = state.range(1) == 0 ? corvanta::bench::usableCores()
                                                                   : static_cast<unsigned>(state.range(1))};
    const std::array<std::string_view, 1> listKeys{"ciphers"};
    std::size_t records = 0;
    for (auto _ : state) {
        const auto root = json::scanRootObject(a.syncBody, listKeys, threads);
        records = 0;
        if (root) {
            for (const auto& list : root->lists) records += list ? list->size() : 0;
        }
        benchmark::DoNotOptimize(records);
    }
    if (records != a.counts.ciphers()) state.SkipWithError("the body's records were not all found");
    setCounters(state, a);
}

// The per-record reading step of 3 alone: every cipher record of the body, cut out as
// the decryption cuts it, parsed into one reused parser's memory and read as the
// decryption reads it, into a CipherRecordView (the rest of 3 is cutting the body and
// decrypting the strings).
void ReadCipherRecords(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    std::vector<std::string_view> records;
    const auto members = json::scanObject(a.syncBody);
    for (const json::MemberSpan& member : members.value()) {
        if (member.key == "ciphers") records = json::scanArray(member.value).value();
    }
    json::PieceParser parser;
    for (auto _ : state) {
        std::size_t read = 0;
        for (const std::string_view record : records) {
            const CipherRecordView cipher = CipherRecordView::decode(parser.parse(record, json::maxNestingDepth - 2));
            read += cipher.id.size();
        }
        benchmark::DoNotOptimize(read);
    }
    if (records.size() != a.counts.ciphers()) state.SkipWithError("the body's records were not all read");
    setCounters(state, a);
}

// 4. The raw cipher index of the whole body, as every write builds it.
void IndexRawCiphers(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        RawCipherIndex index = RawCipher::index(a.syncBody);
        benchmark::DoNotOptimize(index.size());
        state.PauseTiming();
        const bool ok = index.size() == a.counts.ciphers();
        { [[maybe_unused]] const RawCipherIndex dropped = std::move(index); }
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the index does not hold every cipher");
            break;
        }
    }
    setCounters(state, a);
}

// 5. The update document for one item: the raw body indexed (as every write does), the
//    item's raw document found, the edited draft merged onto it (a new password, so the
//    old one moves to the history) and the body text made. No network.
void UpdateDocument(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    const std::string& id = a.loginIds[a.loginIds.size() / 2];
    std::optional<ItemDraft> draft;
    for (const VaultItem& item : VaultSession::decryptVault(bodyOf(a), a.userKey).items) {
        if (item.id != id) continue;
        draft = ItemDraft::fromItem(item);
        std::get<VaultItem::Login>(draft->content).password = "a new password, 24 chars";
    }
    if (!draft) {
        state.SkipWithError("the chosen login is not in the vault");
        return;
    }
    const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::size_t size = 0;
    for (auto _ : state) {
        const RawCipherIndex index = RawCipher::index(a.syncBody);
        const auto raw = index.find(id);
        if (raw == index.end()) {
            state.SkipWithError("the chosen login is not in the index");
            break;
        }
        const std::string text = CipherWriter::update(*draft, raw->second, a.userKey, now).encoded();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["items"] = static_cast<double>(a.counts.ciphers());
    state.counters["document_bytes"] = static_cast<double>(size);
}

// 6. The plain export of the vault.
void ExportPlain(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        const SecureBytes file = VaultExporter::exportJSON(bodyOf(a), a.userKey);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    setCounters(state, a);
    state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

// 6. The password-protected export: the plain export, then its envelope (which costs
//    one key derivation of its own).
void ExportPasswordProtected(benchmark::State& state) {
    const SyntheticAccount& a = SyntheticAccount::shared(static_cast<std::size_t>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        const SecureBytes plain = VaultExporter::exportJSON(bodyOf(a), a.userKey);
        const Bytes file = VaultExporter::passwordProtected(plain, "export password 7");
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    setCounters(state, a);
    state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

// Every benchmark in its order of run; R runs before each of them.
void registerAll(bool reverse) {
    using Registration = std::function<void()>;
    const auto ms = benchmark::kMillisecond;
    std::vector<Registration> all = {
        [ms] { benchmark::RegisterBenchmark("KeyDerivation", KeyDerivation)->Unit(ms)->UseRealTime(); },
        [ms] { benchmark::RegisterBenchmark("DerivationFloor", DerivationFloor)->Unit(ms)->UseRealTime(); },
        [ms] {
            benchmark::RegisterBenchmark("OfflineUnlock", OfflineUnlock)
                ->ArgNames({"items", "threads"})
                ->Args({kSmall, 0})
                ->Args({kMedium, 0})
                ->Args({kLarge, 0})
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("DecryptSyncBody", DecryptSyncBody)
                ->ArgNames({"items", "threads"})
                ->Args({kSmall, 0})
                ->Args({kMedium, 1})
                ->Args({kMedium, 0})
                ->Args({kLarge, 0})
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("ParseSyncBody", ParseSyncBody)
                ->ArgName("items")
                ->Arg(kMedium)
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("DecodeSyncResponse", DecodeSyncResponse)
                ->ArgName("items")
                ->Arg(kMedium)
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("CutSyncBody", CutSyncBody)
                ->ArgNames({"items", "threads"})
                ->Args({kMedium, 1})
                ->Args({kMedium, 0})
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("ReadCipherRecords", ReadCipherRecords)
                ->ArgName("items")
                ->Arg(kMedium)
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("IndexRawCiphers", IndexRawCiphers)
                ->ArgName("items")
                ->Arg(kSmall)
                ->Arg(kMedium)
                ->Arg(kLarge)
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("UpdateDocument", UpdateDocument)
                ->ArgName("items")
                ->Arg(kMedium)
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("ExportPlain", ExportPlain)
                ->ArgName("items")
                ->Arg(kMedium)
                ->Unit(ms)
                ->UseRealTime();
        },
        [ms] {
            benchmark::RegisterBenchmark("ExportPasswordProtected", ExportPasswordProtected)
                ->ArgName("items")
                ->Arg(kMedium)
                ->Unit(ms)
                ->UseRealTime();
        },
    };
    if (reverse) std::reverse(all.begin(), all.end());
    for (const Registration& registration : all) {
        benchmark::RegisterBenchmark("Reference", Reference)->Unit(ms)->UseRealTime()->Iterations(2);
        registration();
    }
    benchmark::RegisterBenchmark("Reference", Reference)->Unit(ms)->UseRealTime()->Iterations(2);
}

}  // namespace

int main(int argc, char** argv) {
    // --warm_heap: memory freed by one iteration stays in the process for the next, so
    // that the figures leave out the first touch of fresh pages (which costs ~25 us per
    // page on some virtual machines and dominates there). Off by default: an unlock in a
    // fresh process pays for its pages.
    const bool reverse = corvanta::bench::takeFlag(argc, argv, "--reverse");
    if (corvanta::bench::takeFlag(argc, argv, "--warm_heap")) corvanta::bench::keepFreedMemory();
    registerAll(reverse);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int missed = corvanta::bench::runWithRatios(
        "Reference",
        {
            {"KeyDerivation", 0.45},
            {"DecryptSyncBody/items:10000/threads:0", 0.3},
        },
        {
            {"DecryptSyncBody/items:10000/threads:0", "DecryptSyncBody/items:50000/threads:0", 5.3},
            {"OfflineUnlock/items:10000/threads:0", "OfflineUnlock/items:50000/threads:0", 5.3},
        });
    return missed == 0 ? 0 : 3;
}
