// Reading stored passkeys, as every unlock does for each login that holds one: the
// private key's DER is loaded and its key pair checked.

#include "crypto/EcdsaP256.hpp"

#include <benchmark/benchmark.h>

using namespace davivived;

namespace {

void LoadPrivateKeyDer(benchmark::State& state) {
    const SecureBytes der = crypto::p256::generatePrivateKeyDer();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::p256::isValidPrivateKeyDer(der));
}

void RefuseDamagedKeyDer(benchmark::State& state) {
    SecureBytes der = crypto::p256::generatePrivateKeyDer();
    der[der.size() - 1] ^= 0x01;  // the public key no longer matches the private one
    for (auto _ : state) benchmark::DoNotOptimize(crypto::p256::isValidPrivateKeyDer(der));
}

}  // namespace

BENCHMARK(LoadPrivateKeyDer)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadPrivateKeyDer)->Unit(benchmark::kMicrosecond)->Threads(4);
BENCHMARK(RefuseDamagedKeyDer)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
