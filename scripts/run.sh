#!/usr/bin/env bash
# Starts Corvanta. Usage: scripts/run.sh [--demo] [build-folder] (default build/).
#
# --demo: a first look without an account. Starts the demo vault server (the project's
# loopback test server with a seeded demo account, build/bin/corvanta-demo-server) and runs
# Corvanta with a temporary HOME, vault folder, settings and keyring (a private D-Bus
# session, scripts/with-secret-service.sh), so the real vault is never touched.
#   - With a display: the login screen opens with the server address and e-mail filled in;
#     the master password is printed to type in.
#   - Without one ($DISPLAY unset): Corvanta runs under Xvfb, logs in to the demo account by
#     driving its window, and saves screenshots of the login screen, the vault browser, an
#     item and the lock screen to a folder that it prints (CORVANTA_DEMO_SCREENSHOTS chooses
#     it, default a new folder under /tmp).
# CORVANTA_DEMO_PASSWORD sets the demo account's master password (default: a new random
# passphrase each run); CORVANTA_DEMO_KDF=argon2id makes it an Argon2id account (3 passes,
# 64 MiB, 4 lanes) instead of a PBKDF2 one; CORVANTA_DEMO_TWO_STEP=1 gives it two-step login
# by an authenticator app and e-mail codes: the app's base32 secret and an otpauth URI are
# printed beside the e-mail and password, and every code the server "mails" is printed as it
# goes out. Without a display the demo's own login computes the app's code with oathtool.
# CORVANTA_DEMO_ORGANIZATION=1 seeds a shared vault too: organisations "Family" and "Acme" with
# shared items (one read-only, one whose password is hidden), a membership that waits, a
# suspended organisation and one whose key is damaged.
# CORVANTA_DEMO_NEW_DEVICE=1 makes the account verify every new device, this one included: the
# login asks for the code the server "mails" on the page "Verify this device", and every such
# code is printed as it goes out (without a display the demo's own login types it).
# Everything ends with the application. RUN_SKIP_BUILD=1 uses the programs as built.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi
build="${1:-build}"
app="$build/App/Corvanta"

if [ "$demo" = 0 ]; then
  if [ -x "$app" ]; then
    exec "$app"
  fi
  echo "run.sh: $app is not built (scripts/build.sh $build builds it)" >&2
  exit 1
fi

server="$build/bin/corvanta-demo-server"

if [ "${CORVANTA_DEMO_INNER:-}" != 1 ]; then
  if [ "${RUN_SKIP_BUILD:-0}" != 1 ]; then
    cmake --build "$build" --target Corvanta corvanta-demo-server >/dev/null || {
      echo "run.sh: cannot build Corvanta and corvanta-demo-server in $build (scripts/build.sh $build)" >&2
      exit 1
    }
  fi
  if [ -z "${DISPLAY:-}" ]; then
    shots="${CORVANTA_DEMO_SCREENSHOTS:-$(mktemp -d "${TMPDIR:-/tmp}/corvanta-demo-XXXXXX")}"
    mkdir -p "$shots"
    export CORVANTA_DEMO_SCREENSHOTS="$(cd "$shots" && pwd)"
  fi
  export CORVANTA_DEMO_INNER=1
  exec scripts/with-secret-service.sh "$0" --demo "$build"
fi

# Inside the private session: a temporary HOME, its own bus and keyring.
unset CORVANTA_DEMO_INNER
server_options=()
if [ "${CORVANTA_DEMO_KDF:-}" = argon2id ]; then server_options+=(--argon2id); fi
if [ "${CORVANTA_DEMO_TWO_STEP:-}" = 1 ]; then server_options+=(--two-step); fi
if [ "${CORVANTA_DEMO_ORGANIZATION:-}" = 1 ]; then server_options+=(--organization); fi
if [ "${CORVANTA_DEMO_NEW_DEVICE:-}" = 1 ]; then server_options+=(--new-device-verification); fi
coproc DEMO_SERVER { exec "$server" "${server_options[@]}"; }
server_pid="$DEMO_SERVER_PID"
server_input="${DEMO_SERVER[1]}"
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
# The server prints one JSON line: its address, the e-mail and the master password.
if ! read -r -t 120 line <&"${DEMO_SERVER[0]}"; then
  echo "run.sh: the demo server did not start" >&2
  exit 1
fi
: "$server_input"  # held open: the server serves until its input ends with this script
field() { /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1]).get(sys.argv[2], ""))' "$line" "$1"; }
echo "Demo vault server: $(field serverURL)   e-mail: $(field email)   master password: $(field password)"
if [ "${CORVANTA_DEMO_ORGANIZATION:-}" != 1 ]; then
  echo "(CORVANTA_DEMO_ORGANIZATION=1 scripts/run.sh --demo shows a vault shared through organisations)"
fi
if [ -n "$(field totpSecret)" ]; then
  echo "Two-step login: authenticator app's base32 secret: $(field totpSecret)   otpauth URI: $(field otpauth)"
fi
# The demo's own login without a display reads the mailed codes from this file (in the private
# session's temporary HOME, gone with it).
export CORVANTA_DEMO_MAILS="$HOME/demo-mails.jsonl"
: >"$CORVANTA_DEMO_MAILS"
if [ -n "$(field totpSecret)" ] || [ "${CORVANTA_DEMO_NEW_DEVICE:-}" = 1 ]; then
  # The server's later lines are the codes it "mails" (to verify this device, or when the
  # two-step page is switched to e-mail codes): each printed as it goes out.
  exec {server_output}<&"${DEMO_SERVER[0]}"
  /usr/bin/python3 -u -c '
import json, sys
for line in sys.stdin:
    mail = json.loads(line).get("mail")
    if mail:
        print("Demo server mailed to %s: code %s" % (mail["to"], mail["code"]), flush=True)
        with open(sys.argv[1], "a", encoding="utf-8") as mails:
            mails.write(line)
' "$CORVANTA_DEMO_MAILS" <&"$server_output" &
fi

if [ -n "${DISPLAY:-}" ]; then
  status=0
  printf '%s\n' "$line" | /usr/bin/python3 scripts/corvanta_ui.py fill "$app" || status=$?
  if [ "$status" = 77 ]; then
    # Without the accessibility tools the fields are left for the person to fill in.
    status=0
    "$app" || status=$?
  fi
  exit "$status"
fi

shots="$CORVANTA_DEMO_SCREENSHOTS"
status=0
# The driver starts Xvfb itself and tells it to choose a free display number.
printf '%s\n' "$line" | /usr/bin/python3 scripts/corvanta_ui.py demo "$app" "$shots" || status=$?
if [ "$status" != 0 ]; then
  echo "run.sh: the demo did not get through (the application's log: $shots/corvanta.log)" >&2
  exit "$status"
fi
echo "Screenshots of the demo in $shots:"
ls -1 "$shots"
