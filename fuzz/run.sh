#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs every one of them for a
# bounded time, a few at a time. Fails when any target finds a crash, a sanitizer report,
# a broken property, a leak, a slow input or runs out of memory.
#
# Usage: fuzz/run.sh [seconds-per-target (20)] [targets-at-a-time (2)] [target...]
#   FUZZ_BUILD_DIR   build folder (build-fuzz)
#   FUZZ_BUILD_JOBS  compile jobs (4)
#   FUZZ_CMAKE_ARGS  more configure options, e.g. -DCORVANTA_WERROR=ON
# What a target adds to its corpus is kept in <build>/fuzz-corpus/<Target>/ for the next
# run; the committed seeds in fuzz/corpus/<Target>/ and kept findings in fuzz/findings/<Target>/
# are only read. A finding is saved as
# <build>/fuzz-findings/<Target>-crash-... (or -leak-, -timeout-, -oom-); replay it with
#   <build>/fuzz/<Target> <that file>
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-20}"
parallel="${2:-2}"
shift $(($# < 2 ? $# : 2))
build="${FUZZ_BUILD_DIR:-build-fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if [[ -n "$*" ]]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*Fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

CC="${CC:-clang-14}" CXX="${CXX:-clang++-14}" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANTA_BUILD_FUZZ=ON -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCH=OFF ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]}"

# Every sanitizer report stops the run and counts as a finding.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"

logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"

run_target() {
  local target="$1"
  local corpus="$build/fuzz-corpus/$target"
  local seeds="$root/fuzz/corpus/$target"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1
    -artifact_prefix="$findings/$target-")
  mkdir -p "$corpus"
  case "$target" in
    Json* | WireRecords* | RawCipher* | CipherWriter* | VaultExporter* | StorageFiles* | LoginAnswers*) options+=(-dict="$root/fuzz/dict/json.dict") ;;
  esac
  local dirs=("$corpus")
  [[ -d "$seeds" ]] && dirs+=("$seeds")
  [[ -d "$root/fuzz/findings/$target" ]] && dirs+=("$root/fuzz/findings/$target")
  if "$build/fuzz/$target" "${options[@]}" "${dirs[@]}" >"$logs/$target.log" 2>&1; then
    echo 0 >"$logs/$target.rc"
  else
    echo 1 >"$logs/$target.rc"
  fi
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, ${parallel} at a time"
running=0
for target in "${targets[@]}"; do
  rm -f "$logs/$target.rc"
  run_target "$target" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-22s %-6s %12s %9s %7s %9s\n' target result executions exec/s cov corpus
for target in "${targets[@]}"; do
  log="$logs/$target.log"
  rc="$(cat "$logs/$target.rc" 2>/dev/null || echo 1)"
  runs="$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -n1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: //p' "$log" | tail -n1)"
  # A target that stopped early may not have printed these; that must not end the summary.
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2 || true)"
  corpus="$(grep -o 'corp: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2 || true)"
  result=ok
  [[ "$rc" == 0 ]] || result=FAILED
  printf '%-22s %-6s %12s %9s %7s %9s\n' "$target" "$result" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${corpus:-?}"
  if [[ "$rc" != 0 ]]; then
    status=1
    echo "---- $target: end of $log"
    grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 40 || true
    echo "----"
  fi
done
exit "$status"
