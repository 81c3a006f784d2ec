#!/usr/bin/env bash
# Builds the Debian package build-package/corvanta_<version>_<arch>.deb with CPack.
# Usage: scripts/package.sh [build-folder]
#   With a build folder (built, as CI's test build is): packages that build's programs. Only
#   the programs' install components go in (no tests, benchmarks or demo server), stripped.
#   Without one: configures and builds build-package/release (Release, without tests or
#   benchmarks) and packages that.
# scripts/check-package.sh checks the result.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build-package"

if [ $# -ge 1 ]; then
  build="$1"
else
  build="$out/release"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF \
    -DCORVANTA_BUILD_BENCH=OFF -DCORVANTA_BUILD_FUZZ=OFF
  cmake --build "$build"
fi
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package.sh: $build is not a configured build folder (scripts/build.sh $build makes one)" >&2
  exit 1
fi
# What goes in must be built; in a build that is, nothing compiles again.
cmake --build "$build" --target Corvanta corvanta-autofill KRVHost krvhost-clipboard corvanta_packaging_files

mkdir -p "$out"
rm -rf "$out/_CPack_Packages" "$out"/corvanta_*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
rm -rf "$out/_CPack_Packages"
ls "$out"/corvanta_*.deb
