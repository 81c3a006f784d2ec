#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them: the timed benchmarks of bench/VaultBench.cpp with their
# ratios to one key derivation measured in the same run, then the peak resident memory of one offline unlock of
# each vault size, each in a fresh process. Not part of the test command.
#
# Usage: scripts/bench.sh [build-folder] [Google Benchmark flags...]
#   scripts/bench.sh                                      # everything, into build-bench/
#   scripts/bench.sh build-bench --benchmark_filter=Decrypt --benchmark_repetitions=5
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-bench"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build="$1"
  shift
fi
if [ $# -eq 0 ]; then
  # Three runs of each benchmark, reported by their median: the figures of one run on a shared machine vary.
  set -- --benchmark_repetitions=3 --benchmark_display_aggregates_only=true
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target VaultBench UnlockMemoryBench EncStringBench

echo "== Timed benchmarks (bench/VaultBench.cpp)"
"$build/bench/VaultBench" "$@"

echo
echo "== Peak resident memory of one offline unlock, each in a fresh process (bench/UnlockMemoryBench.cpp)"
"$build/bench/UnlockMemoryBench" pages
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for items in 1000 10000 50000; do
  mkdir -p "$work/$items"
  "$build/bench/UnlockMemoryBench" generate "$items" "$work/$items"
  "$build/bench/UnlockMemoryBench" unlock "$work/$items"
done
