#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: scripts/build-and-test.sh [build-folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/build.sh "$@"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
