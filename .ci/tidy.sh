#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the libraries' own sources (DavivIved, and
# VaultStore and Platform once they have sources) with the compile commands of a configured
# build folder. Fails on any finding. Usage: .ci/tidy.sh [build-folder (build)]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "tidy: $build/compile_commands.json is missing; configure the build first" >&2
  exit 1
fi
# Only sources the build compiles (generated files live in the build folder and are left out).
pattern="^$PWD/(DavivIved|VaultStore|Platform)/src/.*\.cpp\$"
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$pattern" >"$build/clang-tidy.log" 2>&1 && status=0 || status=$?
# Keep the findings and drop the per-file progress lines and the counts of suppressed warnings.
grep -v -E '^(clang-tidy|[0-9]+ warnings? generated|Suppressed [0-9]+ warnings|Use -header-filter)' \
  "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' || true
if [[ "$status" != 0 ]]; then
  echo "tidy: findings above (full log: $build/clang-tidy.log)" >&2
  exit 1
fi
echo "tidy: no findings"
