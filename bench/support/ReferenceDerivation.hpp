#pragma once
// R, the yardstick of every ratio the benchmarks report: one PBKDF2-SHA256 of 600,000 rounds
// through OpenSSL of the synthetic account's master key (its password, its e-mail as the
// salt). It stays OpenSSL's figure whatever the library itself derives with, so a faster
// derivation in the library shows as a gain.

#include <benchmark/benchmark.h>

#include <string_view>

namespace corvanta::bench {

/// One reference derivation of `password` with `salt`; false when OpenSSL fails.
bool deriveReferenceKey(std::string_view password, std::string_view salt);

/// The body of each program's reference benchmark: deriveReferenceKey of the synthetic
/// account's password and e-mail, once an iteration; a failure ends the benchmark with an error.
void runReferenceDerivation(benchmark::State& state);

}  // namespace corvanta::bench
