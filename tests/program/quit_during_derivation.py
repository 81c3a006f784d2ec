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

import os
import subprocess
import sys
import time

import login_pages
from login_pages import corvanta_ui

PASSES, MEBIBYTES, LANES = 10, 256, 1


def measured_derivation(demo):
    """Seconds one derivation with the account's settings takes here, through Debian's argon2
    program over the same library as the product's (the time does not depend on the salt)."""
    started = time.monotonic()
    subprocess.run(["argon2", "saltsaltsalt", "-id", "-t", str(PASSES), "-k", str(MEBIBYTES * 1024), "-p", str(LANES),
                    "-l", "32", "-r"], input=demo["password"].encode(), stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def inner(binary, demo_server):
    return login_pages.with_demo_server(demo_server, ("--argon2id-settings", f"{PASSES},{MEBIBYTES},{LANES}"),
                                        lambda server: quit_while_deriving(binary, server.demo))


def quit_while_deriving(binary, demo):
    derivation = measured_derivation(demo)
    print(f"one derivation takes {derivation:.2f} s here")
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local", "share")
    vault_file = os.path.join(data, "corvanta", "vault.json")
    ended = {}

    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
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
            ended.update(quitting=time.monotonic() - started, status=window.process.returncode)

    if corvanta_ui.on_own_display(scenario) != 0:
        return 1
    quitting = ended["quitting"]
    print(f"quitting took {quitting:.2f} s")
    failures = []
    if ended["status"] != 0:
        failures.append(f"the program ended with status {ended['status']}")
    if quitting >= derivation / 3:
        failures.append(f"quitting took {quitting:.2f} s, one derivation {derivation:.2f} s: it waited for it")
    # Long after the derivation would have ended: nothing of the login stands.
    time.sleep(derivation)
    if os.path.exists(vault_file):
        failures.append("the login quit during its derivation wrote vault.json")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, ("argon2",), inner))
