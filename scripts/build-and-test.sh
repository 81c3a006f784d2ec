#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: scripts/build-and-test.sh [build-folder] [extra cmake options...]
# The tests run inside a private D-Bus session with a fresh gnome-keyring Secret Service
# (scripts/with-secret-service.sh), so the key-store tests meet the real thing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/build.sh "$@"
scripts/with-secret-service.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
