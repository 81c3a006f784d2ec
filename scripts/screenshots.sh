#!/usr/bin/env bash
# Renders the application's screens under Xvfb into PNG files for a person to look at:
# the generator panel in both modes, its popover, the outlined fields, the item kind
# sections, the item details (login with its code ring, card, identity, note), large type,
# the codes list (with rows and empty) and the privacy cover. Usage: scripts/screenshots.sh [output-folder] [build-folder]
# (defaults: screenshots/ and build/). Set SCREENSHOTS_SKIP_BUILD=1 to use the renderer as built.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-screenshots}"
build="${2:-build}"
renderer="$build/bin/corvanta-screenshots"
if [ "${SCREENSHOTS_SKIP_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target corvanta-screenshots >/dev/null
fi
if [ ! -x "$renderer" ]; then
  echo "screenshots: no renderer at $renderer (build the project first)" >&2
  exit 1
fi
mkdir -p "$out"
# Each run gets its own display, so parallel runs never share one.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$renderer" "$out"
echo "screenshots written to $out:"
ls -1 "$out"
