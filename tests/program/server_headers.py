#!/usr/bin/python3
"""The built Corvanta program against a server that wants a header of its own naming.

    server_headers.py CORVANTA DEMO_SERVER

The demo server runs with --require-header, so it refuses every password grant without
"Client-Version: 2026.1.0". Under Xvfb, with a HOME, D-Bus session and gnome-keyring of the run's
own (scripts/with-secret-service.sh), the program logs in through its login screen and is
refused with the failure's sentence; the header is then added through "Server Headers…" (a row
typed into the editor and saved: its name goes to the settings, its value to the keyring), and
the same login gets into the vault browser. After a log-out the header is still the server's: a
login typed anew gets in without touching the editor. Exits 77 (skipped) only when a tool it
needs is missing.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import corvanta_ui  # noqa: E402

SKIP = 77
HEADER_NAME = "Client-Version"
HEADER_VALUE = "2026.1.0"
# What the refusal reads: the status as today's program words it, or, once the server's own
# sentence is shown, that sentence (the demo server's refusal of a grant without the header).
REFUSALS = ("Server returned an error (HTTP 400).",
            "No client version header found, please update your client or add the header this server requires.")


def wait_for(what, test, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = test()
        if found:
            return found
        time.sleep(0.2)
    raise corvanta_ui.UiError(f"no {what} after {timeout} s")


def fill(window, field, text):
    if not window.set_text(field, text):
        window.type_into("text", field, text)


def log_in(window, demo, address=True):
    if address:
        fill(window, "Server URL", demo["serverURL"])
    fill(window, "Email", demo["email"])
    fill(window, "Master password", demo["password"])
    window.click(window.find("text", "Master password"))
    window.key("Return")


def click_named(window, role, name, timeout=30):
    node = wait_for(f"{role} {name!r}", lambda: window.find(role, name), timeout)
    window.click(node)


def refusal_shown(window):
    for node in window.nodes():
        if node.role == "label" and node.name in REFUSALS:
            return node.name
    return None


def drive(window, demo):
    window.wait_for_screen("login")
    log_in(window, demo)
    refusal = wait_for("refusal on the login screen", lambda: refusal_shown(window), timeout=120)
    print(f"refused without the header: {refusal!r}")
    if window.screen() != "login":
        raise corvanta_ui.UiError(f"the refused login left the login screen: {window.describe()}")

    # The header, through the login screen's editor.
    click_named(window, "push button", "Server Headers…")
    click_named(window, "push button", "Add Header")
    wait_for("a header row", lambda: window.find("text", "Name"))
    fill(window, "Name", HEADER_NAME)
    fill(window, "Value", HEADER_VALUE)
    click_named(window, "push button", "Save")
    wait_for("the editor to close", lambda: window.find("push button", "Add Header") is None)

    # The same login, the password typed again (a failed attempt empties it).
    log_in(window, demo, address=False)
    window.wait_for_screen("browser", timeout=120)
    print("let in once the header was added")

    # A log-out forgets the account, not the server's headers.
    window.key("ctrl+shift+l")
    window.wait_for_screen("lock")
    click_named(window, "push button", "Log Out")
    window.wait_for_screen("login")
    log_in(window, demo)
    window.wait_for_screen("browser", timeout=120)
    print("let in again after a log-out, the header kept")


def inner(arguments):
    demo = json.loads(sys.stdin.readline())

    def scenario(log):
        with corvanta_ui.CorvantaWindow(arguments.binary, log=log) as window:
            drive(window, demo)

    if corvanta_ui.on_own_display(scenario) != 0:
        return 1
    # The value went to the keyring, never to a file of the run's HOME.
    for folder, _, files in os.walk(os.environ["HOME"]):
        for name in files:
            path = os.path.join(folder, name)
            if "keyrings" in path or not os.path.isfile(path):
                continue
            with open(path, "rb") as file:
                if HEADER_VALUE.encode() in file.read():
                    print(f"the header's value was written to {path}", file=sys.stderr)
                    return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("server", nargs="?")
    parser.add_argument("--inner", action="store_true")
    arguments = parser.parse_args()
    if arguments.inner:
        return inner(arguments)

    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session", "gnome-keyring-daemon", "gdbus") if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    for path in (arguments.binary, arguments.server):
        if path is None or not os.access(path, os.X_OK):
            print(f"no program at {path}", file=sys.stderr)
            return 1

    server = subprocess.Popen([arguments.server, "--require-header", f"{HEADER_NAME}:{HEADER_VALUE}"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env={k: v for k, v in os.environ.items() if not k.startswith("CORVANTA_DEMO")})
    try:
        line = server.stdout.readline()
        if not line:
            print("the demo server printed no line", file=sys.stderr)
            return 1
        with tempfile.TemporaryDirectory(prefix="corvanta-headers-") as scratch:
            env = dict(os.environ)
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
                env.pop(name, None)
            env["TMPDIR"] = scratch
            # A D-Bus session, gnome-keyring and a HOME of the run's own.
            command = ["bash", os.path.join(SOURCE, "scripts", "with-secret-service.sh"), sys.executable,
                       os.path.abspath(__file__), arguments.binary, "--inner"]
            # The master password goes on standard input, never on a command line.
            return subprocess.run(command, env=env, input=line, text=True, timeout=280, check=False).returncode
    finally:
        server.stdin.close()
        server.wait(10)


if __name__ == "__main__":
    sys.exit(main())
