#!/usr/bin/python3
"""Quitting the built Corvanta program while its login derives the master key.

    quit_during_derivation.py CORVANTA DEMO_SERVER

The demo server's account derives with Argon2id settings that take seconds (10 passes over
256 MiB in one lane; how long here is measured first with Debian's argon2 program, since
machines differ). Under Xvfb, with a HOME, D-Bus session and gnome-keyring of the run's own
(scripts/with-secret-service.sh), the program logs in through its login screen and is told to
quit (Ctrl+Q) while the login derives. It must end well before the derivation could (within
a third of it), and nothing of the login may stay: no "vault.json" is written, also long after
the derivation would have ended. Exits 77 (skipped) only when a tool it needs is missing.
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
PASSES, MEBIBYTES, LANES = 10, 256, 1


def measured_derivation(demo):
    """Seconds one derivation with the account's settings takes here, through Debian's argon2
    program over the same library as the product's (the time does not depend on the salt)."""
    started = time.monotonic()
    subprocess.run(["argon2", "saltsaltsalt", "-id", "-t", str(PASSES), "-k", str(MEBIBYTES * 1024), "-p", str(LANES),
                    "-l", "32", "-r"], input=demo["password"].encode(), stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def inner(arguments):
    demo = json.loads(sys.stdin.readline())
    derivation = measured_derivation(demo)
    print(f"one derivation takes {derivation:.2f} s here")
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "corvanta.log")
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local", "share")
    vault_file = os.path.join(data, "corvanta", "vault.json")
    try:
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            window = corvanta_ui.CorvantaWindow(arguments.binary, log=log)
            try:
                window.wait_for_screen("login")
                corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
                # Well into the derivation (the prelogin before it is a loopback request).
                time.sleep(derivation / 8)
                if window.process.poll() is not None:
                    raise corvanta_ui.UiError("the program ended before it was told to quit")
                started = time.monotonic()
                window.key("ctrl+q")
                try:
                    window.process.wait(timeout=derivation * 5)
                except subprocess.TimeoutExpired:
                    raise corvanta_ui.UiError("the program did not quit") from None
                quitting = time.monotonic() - started
            finally:
                window.close()
    except corvanta_ui.UiError as error:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            print(f"{error}\nthe program said:\n{log.read()}", file=sys.stderr)
        return 1
    finally:
        launcher.terminate()

    print(f"quitting took {quitting:.2f} s")
    failures = []
    if window.process.returncode != 0:
        failures.append(f"the program ended with status {window.process.returncode}")
    if quitting >= derivation / 3:
        failures.append(f"quitting took {quitting:.2f} s, one derivation {derivation:.2f} s: it waited for it")
    # Long after the derivation would have ended: nothing of the login stands.
    time.sleep(derivation)
    if os.path.exists(vault_file):
        failures.append("the login quit during its derivation wrote vault.json")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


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
    missing += [tool for tool in ("argon2",) if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    for path in (arguments.binary, arguments.server):
        if path is None or not os.access(path, os.X_OK):
            print(f"no program at {path}", file=sys.stderr)
            return 1

    server = subprocess.Popen([arguments.server, "--argon2id-settings", f"{PASSES},{MEBIBYTES},{LANES}"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env={k: v for k, v in os.environ.items() if not k.startswith("CORVANTA_DEMO")})
    try:
        line = server.stdout.readline()
        if not line:
            print("the demo server printed no line", file=sys.stderr)
            return 1
        with tempfile.TemporaryDirectory(prefix="corvanta-quit-") as scratch:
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
