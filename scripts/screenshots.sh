#!/usr/bin/env bash
# Renders the application's screens under Xvfb into PNG files for a person to look at:
# the generator panel in both modes, its popover, the outlined fields, the item kind
# sections (login, card, identity), the item editor (a new login, one whose organisation owns new
# items with its "Save to", a card, also dark, an identity,
# its prompt asking for a second step when saving, light and dark, and with e-mail chosen),
# the item details (login with its code ring, card, identity, note), large type, the codes
# list (with rows and empty), the privacy cover, the quick-access panel (list, also dark,
# generator, locked), the vault browser (an item selected, the codes column, both at the
# smallest width, an empty vault, and a vault shared through organisations with a read-only
# item whose password is hidden selected, light and dark, and the archive with an archived login
# selected, light and dark), the main window on the login screen and on the lock screen
# (light and dark), the page a login shows to verify a new device (light and dark), a two-step
# login's page for an authenticator app, a key and e-mail with the server's hint (light and
# dark), the login screen's server header editor (light and dark), the AutoFill picker and a
# passkey registration's "Save to" over a shared vault, the program's own
# quick-access panel opened from its tray icon, the Settings window (light, dark, logged out,
# the unlock switch disabled), the backup sheet (both formats, and with items it leaves out) and
# the AutoFill plug-in's master-password prompt for an item that asks for it (light and dark, as
# it opens and after a wrong answer). The login and identity
# details, a messy long-valued login (a 300-character address,
# a 2,000-character note without spaces, a 200-character field, "&" in names and addresses) at
# 600 pixels, a note's files (one being saved with its progress bar, one just saved), the
# generator and the vault browser are also taken built in the light scheme and then switched to
# dark while shown (the *-light and *-dark files).
# Usage: scripts/screenshots.sh [output-folder] [build-folder] (defaults: screenshots/ and
# build/). Set SCREENSHOTS_SKIP_BUILD=1 to use the renderer as built.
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
# The test fixture's vault (its cache and master password), shown by the quick-access panel
# and the AutoFill picker and prompt.
vault="$(mktemp -d)"
trap 'rm -rf "$vault"' EXIT
mkdir -m 0700 "$vault/corvanta"
python3 - "$vault" <<'PY'
import base64, json, os, sys
fixture = os.path.join("tests", "data", "vault-fixture")
account = json.load(open(os.path.join(fixture, "account.json")))
sync = open(os.path.join(fixture, "sync.json"), "rb").read()
metadata = {"serverURL": "http://127.0.0.1:9", "email": account["typedEmail"],
            "kdf": {"algorithm": account["kdf"], "iterations": account["kdfIterations"]},
            "protectedUserKey": account["protectedUserKey"]}
cache = {"metadata": metadata, "syncData": base64.b64encode(sync).decode()}
with open(os.path.join(sys.argv[1], "corvanta", "vault.json"), "w") as out:
    json.dump(cache, out)
with open(os.path.join(sys.argv[1], "password"), "w") as out:
    out.write(account["password"] + "\n")
os.chmod(os.path.join(sys.argv[1], "password"), 0o600)
PY
# The same account sharing items through two organisations (and waiting for a third), for the
# vault browser's shared items.
mkdir -m 0700 "$vault/shared"
user_key="$(python3 -c 'import json; print(json.load(open("tests/data/vault-fixture/account.json"))["userKey"])')"
python3 scripts/vectors/shared_vault.py tests/data/vault-fixture/sync.json "$vault/shared-sync.json" "$user_key"
python3 - "$vault" <<'PY'
import base64, json, os, sys
cache = json.load(open(os.path.join(sys.argv[1], "corvanta", "vault.json")))
cache["syncData"] = base64.b64encode(open(os.path.join(sys.argv[1], "shared-sync.json"), "rb").read()).decode()
with open(os.path.join(sys.argv[1], "shared", "vault.json"), "w") as out:
    json.dump(cache, out)
PY
# The same account with its first login archived, for the browser's "Archive".
mkdir -m 0700 "$vault/archived"
python3 - "$vault" <<'PY'
import base64, json, os, sys
cache = json.load(open(os.path.join(sys.argv[1], "corvanta", "vault.json")))
sync = json.loads(base64.b64decode(cache["syncData"]))
for cipher in sync["ciphers"]:
    if isinstance(cipher, dict) and cipher.get("id") == "c0000000-0000-4000-8000-000000000001":
        cipher["archivedDate"] = "2025-11-02T09:30:00.000Z"
cache["syncData"] = base64.b64encode(json.dumps(sync).encode()).decode()
with open(os.path.join(sys.argv[1], "archived", "vault.json"), "w") as out:
    json.dump(cache, out)
PY
# Each run gets its own display, so parallel runs never share one.
CORVANTA_SCREENSHOT_VAULT="$vault/corvanta" CORVANTA_SCREENSHOT_SHARED_VAULT="$vault/shared" \
  CORVANTA_SCREENSHOT_ARCHIVED_VAULT="$vault/archived" \
  CORVANTA_SCREENSHOT_PASSWORD_FILE="$vault/password" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$renderer" "$out"
# The AutoFill plug-in's item picker (440x560), through its driver, over the fixture's vault:
# the picker for example.com after an unlock with the fixture's master password; and its
# passkey registration over the shared vault.
driver="$build/bin/corvanta-autofill"
if [ "${SCREENSHOTS_SKIP_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target corvanta-autofill >/dev/null
fi
if [ -x "$driver" ]; then
  # The driver serves no request while AutoFill is off: switch Corvanta on first.
  install -m 600 /dev/null "$vault/corvanta/autofill-enabled"
  echo '{"kind": "passwordList", "serviceIdentifiers": [{"identifier": "https://example.com", "type": "url"}]}' |
    XDG_DATA_HOME="$vault" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$driver" --no-system-auth \
      --test-password-file "$vault/password" --test-cancel --test-screenshot "$out/autofill-picker.png" >/dev/null ||
    [ $? -eq 11 ] || { echo "screenshots: the AutoFill picker could not be rendered" >&2; exit 1; }
  # Its passkey registration over the shared vault: the new login's "Save to" (an organisation
  # chosen, its collection not yet ticked) and the one shared login the person may edit.
  mkdir -p -m 0700 "$vault/shared-home/corvanta"
  cp "$vault/shared/vault.json" "$vault/shared-home/corvanta/vault.json"
  install -m 600 /dev/null "$vault/shared-home/corvanta/autofill-enabled"
  echo '{"kind": "passkeyRegistration", "relyingParty": "router.example", "userName": "a", "userHandle": "AQI", "clientDataHash": "AAAA", "supportedAlgorithms": [-7]}' |
    XDG_DATA_HOME="$vault/shared-home" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$driver" \
      --no-system-auth --test-password-file "$vault/password" --test-save-to Family --test-cancel \
      --test-screenshot "$out/autofill-passkey-shared.png" >/dev/null ||
    [ $? -eq 11 ] || { echo "screenshots: the passkey registration could not be rendered" >&2; exit 1; }
fi
# The application itself, started as a user starts it, with a HOME of its own: the login screen
# (no vault yet), the lock screen (the test fixture's vault), and that vault unlocked with the
# quick-access panel opened from the tray icon (a tray host on the run's own session bus), its
# search field focused.
app="$build/App/Corvanta"
if [ "${SCREENSHOTS_SKIP_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target Corvanta >/dev/null 2>&1 || true
fi
if [ -x "$app" ]; then
  for screen in login lock quick-access; do
    status=0
    /usr/bin/python3 tests/program/program_under_xvfb.py "$app" "$screen" --screenshot "$out/program-$screen.png" \
      >/dev/null || status=$?
    if [ "$status" = 77 ]; then
      echo "screenshots: the application's screens need the tools scripts/install-deps.sh installs" >&2
      break
    fi
    [ "$status" = 0 ] || { echo "screenshots: the application's $screen screen could not be taken" >&2; exit 1; }
  done
fi
echo "screenshots written to $out:"
ls -1 "$out"
