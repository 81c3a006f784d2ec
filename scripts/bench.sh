#!/usr/bin/env bash
# Builds the benchmarks in release mode and measures them against R, one 600,000-round
# PBKDF2-SHA256 through OpenSSL's PKCS5_PBKDF2_HMAC measured in the same process:
#   1. cold figures (bench/ColdStartBench.cpp): each piece of work in a fresh process, R
#      measured before and after it; every piece runs once per round, the pieces of a
#      round one after the other, and the smallest ratio of the rounds counts;
#   2. warm figures (bench/VaultBench.cpp --warm_heap): Google Benchmark with freed
#      memory kept in the process, R run between the benchmarks, smallest times; run in
#      two orders to show that the order changes no figure beyond noise;
#   3. the Argon2id derivation against Debian's `argon2` program in the same run
#      (bench/Argon2idBench.cpp), judged on the ratio of the medians.
# Two-thread figures run under `taskset -c 0,1`. Prints a summary of every target and
# exits with status 1 when one is missed. Not part of the test command; nothing in CI
# depends on its figures (CI only builds the benchmarks).
#
# Usage: scripts/bench.sh [build-folder] [rounds]
#   scripts/bench.sh                  # into build-bench/, 5 rounds
#   scripts/bench.sh build-bench 9    # more rounds on a busy machine
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
rounds="${2:-5}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_BENCH=ON -DCORVANTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target VaultBench ColdStartBench Argon2idBench SharedUnlockBench

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cold="$build/bench-cold.txt"
: >"$cold"
bench="$build/bench/ColdStartBench"
for items in 10000 50000; do
  mkdir -p "$work/$items"
  "$bench" generate "$items" "$work/$items"
done

echo "== Machine"
lscpu | grep -E '^(Model name|CPU\(s\))' || true
uptime
"$bench" pages

echo "== Cold figures, each in a fresh process ($rounds rounds)"
two="taskset -c 0,1"
for round in $(seq "$rounds"); do
  echo "-- round $round"
  {
    $two "$bench" run kdf "$work/10000"
    $two "$bench" run decrypt "$work/10000" 1
    $two "$bench" run decrypt "$work/10000" 0
    $two "$bench" run decrypt-tree "$work/10000" 0
    "$bench" run decrypt "$work/10000" 0
    $two "$bench" run unlock "$work/10000" 0
    $two "$bench" run unlock-argon2id "$work/10000" 0
    $two "$bench" run index "$work/10000"
    $two "$bench" run update "$work/10000"
    $two "$bench" run decrypt "$work/50000" 0
  } | tee -a "$cold"
done

echo "== Warm figures on two cores, in two orders (bench/VaultBench.cpp --warm_heap)"
filter='Reference|KeyDerivation|DerivationFloor|DecryptSyncBody/items:(10000|50000)|OfflineUnlock/items:10000|IndexRawCiphers/items:10000|UpdateDocument'
warm=0
$two "$build/bench/VaultBench" --warm_heap --benchmark_filter="$filter" --benchmark_repetitions=3 |
  tee "$build/bench-warm.txt" || warm=1
$two "$build/bench/VaultBench" --warm_heap --reverse --benchmark_filter="$filter" --benchmark_repetitions=3 |
  tee "$build/bench-warm-reverse.txt" || warm=1

echo "== Argon2id derivation against Debian's argon2 program (bench/Argon2idBench.cpp)"
argon=0
"$build/bench/Argon2idBench" | tee "$build/bench-argon2id.txt" || argon=1

echo "== Offline unlock with 3,000 of 10,000 items shared across three organisations (bench/SharedUnlockBench.cpp)"
$two "$build/bench/SharedUnlockBench" 9 | tee "$build/bench-shared.txt" || argon=1

echo
echo "== Summary"
/usr/bin/python3 - "$cold" "$((warm + argon))" <<'PY'
import statistics
import sys

runs = []
with open(sys.argv[1]) as f:
    for line in f:
        if line.startswith("work="):
            runs.append(dict(pair.split("=", 1) for pair in line.split()))


def pick(work, items="10000", threads=None, cores=None):
    return [r for r in runs if r["work"] == work and r["items"] == items
            and (threads is None or r["threads"] == threads) and (cores is None or r["cores"] == cores)]


missed = int(sys.argv[2])
rows = []
# R is not steady from one process to the next: in some processes OpenSSL's derivation runs
# about 1.5 times slower while the work measured beside it does not, and such a process
# flatters its own ratio. Targets are therefore judged on the best time against the smallest
# R of the whole run; the in-process ratios are shown beside it.
steady_r = min(float(r["R_ms"]) for r in runs)


def figure(label, chosen, target=None):
    global missed
    if not chosen:
        rows.append((label, "did not run", "", "", "", ""))
        return None
    ratios = sorted(float(r["ratio"]) for r in chosen)
    ms = min(float(r["ms"]) for r in chosen)
    judged = ms / steady_r
    verdict = ""
    if target is not None:
        met = judged <= target
        verdict = f"<= {target}: {'met' if met else 'MISSED'}"
        missed += 0 if met else 1
    rows.append((label, f"{ms:.1f}", f"{judged:.3f}", f"{ratios[0]:.3f}", f"{statistics.median(ratios):.3f}", verdict))
    return ms


figure("our key derivation", pick("kdf"), 0.45)
figure("decrypt 10k, 1 thread", pick("decrypt", threads="1"))
d10 = figure("decrypt 10k, 2 threads", pick("decrypt", threads="0", cores="2"), 0.5)
figure("decrypt 10k, 2 threads, whole tree", pick("decrypt-tree", cores="2"))
figure("decrypt 10k, all cores", [r for r in pick("decrypt", threads="0") if r["cores"] != "2"])
unlock = pick("unlock", cores="2")
figure("offline unlock 10k, 2 threads", unlock, 1.0)
figure("the same, Argon2id t3 m64 p4", pick("unlock-argon2id", cores="2"))
figure("index of raw ciphers 10k", pick("index"), 0.1)
figure("update document 10k", pick("update"), 0.1)
d50 = figure("decrypt 50k, 2 threads", pick("decrypt", items="50000", cores="2"))
rs = sorted(float(r["R_ms"]) for r in runs)
print(f"R (OpenSSL, 600,000 rounds) in these processes: {rs[0]:.0f} to {rs[-1]:.0f} ms (median {statistics.median(rs):.0f})")
print(f"{'cold, fresh process':34} {'best ms':>9} {'x min R':>8} {'best xR':>8} {'median xR':>10}  target (on x min R)")
for row in rows:
    print(f"{row[0]:34} {row[1]:>9} {row[2]:>8} {row[3]:>8} {row[4]:>10}  {row[5]}")
if d10 and d50:
    growth = d50 / d10
    met = growth <= 5.3
    missed += 0 if met else 1
    print(f"growth 10k -> 50k (decrypt, 2 threads, best times): x{growth:.2f}  <= 5.3: {'met' if met else 'MISSED'}")
if unlock:
    peak = statistics.median(float(r["peak_x_body"]) for r in unlock)
    met = peak <= 4.0
    missed += 0 if met else 1
    print(f"peak memory of a 10k unlock (median): {peak:.2f} x body  <= 4: {'met' if met else 'MISSED'}")
print("warm and Argon2id targets: see the VaultBench and Argon2idBench summaries above" +
      (" (a target MISSED)" if sys.argv[2] != "0" else " (all met)"))
print("all targets met" if missed == 0 else f"{missed} target(s) missed")
sys.exit(0 if missed == 0 else 1)
PY
