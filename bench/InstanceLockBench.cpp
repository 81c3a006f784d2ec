// What a start of the application spends on its instance lock when no other one runs, next to
// one PBKDF2-SHA256 of 600,000 rounds through OpenSSL measured in the same run: the lock of the
// vault folder taken and let go, without the request at the path's address and with it (nobody
// listens there, with the private runtime folder and without one). The request must return at
// once: the start's time to its first window is the same with and without it.
//
//   build/bench/InstanceLockBench [--benchmark_filter=TakeTheLock ...]

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "TemporaryFolder.hpp"

#include "corvanta/lifecycle/InstanceLock.hpp"
#include "corvanta/lifecycle/ShowWindowChannel.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <stdexcept>
#include <vector>

using corvanta::InstanceLock;
using corvanta::bench::RatioReporter;

namespace {

// The reference: the master key's derivation through OpenSSL.
void Pbkdf2Reference(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

/// One start's lock over a vault folder nobody else holds, asking at the path's address when
/// `asks`, with a private runtime folder when `privately`.
void takeTheLock(benchmark::State& state, bool asks, bool privately) {
    const std::filesystem::path scratch = corvanta::bench::makeTemporaryFolder();
    const std::filesystem::path vault = scratch / "corvanta";
    const std::filesystem::path runtime = scratch / "runtime";
    std::filesystem::create_directory(vault);
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const InstanceLock::Ask ask = asks ? InstanceLock::Ask(&corvanta::ShowWindowChannel::ask) : InstanceLock::Ask();
    for (auto _ : state) {
        const InstanceLock lock = InstanceLock::take(vault, ask, {}, privately ? runtime : std::filesystem::path());
        if (lock.outcome() != InstanceLock::Outcome::held) throw std::runtime_error("the lock was not taken");
        benchmark::DoNotOptimize(lock.outcome());
    }
    std::filesystem::remove_all(scratch);
}

void TakeTheLock(benchmark::State& state) {
    takeTheLock(state, false, true);
}

void TakeTheLockAskingAtThePath(benchmark::State& state) {
    takeTheLock(state, true, true);
}

void TakeTheLockAskingAtThePathWithoutRuntimeFolder(benchmark::State& state) {
    takeTheLock(state, true, false);
}

}  // namespace

BENCHMARK(Pbkdf2Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(TakeTheLock)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TakeTheLockAskingAtThePath)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TakeTheLockAskingAtThePathWithoutRuntimeFolder)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    // The request's socket wants an application object for its notifiers.
    int qtArgc = 1;
    char name[] = "InstanceLockBench";
    char* qtArgv[] = {name, nullptr};
    const QCoreApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A start's lock, request included, within a hundredth of a key derivation: well below
    // anything a person sees of a start.
    const std::vector<RatioReporter::RatioTarget> ratios{{"TakeTheLockAskingAtThePath", 0.01},
                                                         {"TakeTheLockAskingAtThePathWithoutRuntimeFolder", 0.01}};
    corvanta::bench::runWithRatios("Pbkdf2Reference", ratios, {});
    return 0;
}
