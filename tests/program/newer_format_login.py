#!/usr/bin/python3
"""The built Corvanta program against an account in a newer key format.

    newer_format_login.py CORVANTA DEMO_SERVER

The demo server runs with --newer-key-format. Under Xvfb, with a HOME, D-Bus session and
gnome-keyring of the run's own (scripts/with-secret-service.sh), the program logs in through its
login screen: it stays there with "This account uses a newer encryption format that Corvanta
cannot open yet. Nothing was changed.", and no vault file is left in the run's HOME. Exits 77
(skipped) only when a tool it needs is missing.
"""

import os
import sys

import login_pages
from login_pages import corvanta_ui

SENTENCE = "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed."


def sentence_shown(window):
    return any(node.role == "label" and node.name == SENTENCE for node in window.nodes())


def drive(window, demo):
    window.wait_for_screen("login")
    corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
    corvanta_ui.wait_for(window, "the sentence on the login screen", lambda: sentence_shown(window), timeout=120)
    if window.screen() != "login":
        raise corvanta_ui.UiError(f"the refused login left the login screen: {window.describe()}")
    print("refused with the sentence")


def refused(binary, server):
    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            drive(window, server.demo)

    if corvanta_ui.on_own_display(scenario) != 0:
        return 1
    for folder, _, files in os.walk(os.environ["HOME"]):
        if "vault.json" in files:
            print(f"the refused login left {os.path.join(folder, 'vault.json')}", file=sys.stderr)
            return 1
    return 0


def inner(binary, demo_server):
    return login_pages.with_demo_server(demo_server, ("--newer-key-format",), lambda server: refused(binary, server))


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, (), inner))
