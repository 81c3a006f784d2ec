#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a fresh gnome-keyring Secret Service,
# its login keyring created and unlocked with a random password, and HOME and
# XDG_RUNTIME_DIR pointing at temporary folders that are removed afterwards. Tests that
# need the Secret Service see CORVANTA_SECRET_SERVICE=1 and fail when it does not answer.
# Usage: scripts/with-secret-service.sh command [arguments...]
set -euo pipefail

if [ "${CORVANTA_SECRET_SERVICE_INNER:-}" != 1 ]; then
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/corvanta-session-XXXXXX")"
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 0700 "$scratch/home" "$scratch/runtime"
  status=0
  env HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME= XDG_CONFIG_HOME= \
      XDG_CACHE_HOME= CORVANTA_SECRET_SERVICE_INNER=1 \
      dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session bus.
password="$(head -c 18 /dev/urandom | base64)"
log="$HOME/gnome-keyring.log"
printf %s "$password" | gnome-keyring-daemon --replace --unlock --components=secrets >"$log" 2>&1
unset password
# The daemon answers on the bus once it has taken its name; wait for that, briefly.
ready=0
for _ in $(seq 1 50); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  # The tests that need it will fail and say so; show why the daemon did not come up.
  echo "with-secret-service: gnome-keyring did not start:" >&2
  cat "$log" >&2
fi
export CORVANTA_SECRET_SERVICE=1
unset CORVANTA_SECRET_SERVICE_INNER
status=0
"$@" || status=$?
# The keyring daemon is ours: stop it before the bus goes away.
pkill_target="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')"
if [ -n "$pkill_target" ]; then kill "$pkill_target" 2>/dev/null || true; fi
exit "$status"
