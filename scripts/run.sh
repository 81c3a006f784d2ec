#!/usr/bin/env bash
# Starts the application once it exists; until then says what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ -x "$build/App/Corvanta" ]; then
  exec "$build/App/Corvanta"
fi
echo "The application is not built yet. What there is to run:"
find "$build/tests" -maxdepth 1 -type f -perm -u+x -name '*Tests' -printf '  %p\n' | sort
