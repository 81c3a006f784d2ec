// Reading stored passkeys, as every unlock does for each login that holds one: the
// private key's DER is read and its key pair checked. The check through OpenSSL's decoder,
// which judges the forms the quick reading leaves to it, is timed beside it.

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
    der[der.size() - 1] ^= 0x01;  // the public point is no longer on the curve
    for (auto _ : state) benchmark::DoNotOptimize(crypto::p256::isValidPrivateKeyDer(der));
}

void LoadPrivateKeyDerByDecoder(benchmark::State& state) {
    const SecureBytes der = crypto::p256::generatePrivateKeyDer();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::p256::isValidPrivateKeyDerByDecoder(der));
}

}  // namespace

BENCHMARK(LoadPrivateKeyDer)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadPrivateKeyDer)->Unit(benchmark::kMicrosecond)->Threads(4);
BENCHMARK(RefuseDamagedKeyDer)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadPrivateKeyDerByDecoder)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
