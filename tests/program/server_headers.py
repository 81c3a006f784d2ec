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

import os
import sys

import login_pages
from login_pages import corvanta_ui

HEADER_NAME = "Client-Version"
HEADER_VALUE = "2026.1.0"
# What the refusal reads: the status as today's program words it, or, once the server's own
# sentence is shown, that sentence (the demo server's refusal of a grant without the header).
REFUSALS = ("Server returned an error (HTTP 400).",
            "No client version header found, please update your client or add the header this server requires.")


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
    node = corvanta_ui.wait_for(window, f"{role} {name!r}", lambda: window.find(role, name), timeout)
    window.click(node)


def refusal_shown(window):
    for node in window.nodes():
        if node.role == "label" and node.name in REFUSALS:
            return node.name
    return None


def drive(window, demo):
    window.wait_for_screen("login")
    log_in(window, demo)
    refusal = corvanta_ui.wait_for(window, "refusal on the login screen", lambda: refusal_shown(window), timeout=120)
    print(f"refused without the header: {refusal!r}")
    if window.screen() != "login":
        raise corvanta_ui.UiError(f"the refused login left the login screen: {window.describe()}")

    # The header, through the login screen's editor.
    click_named(window, "push button", "Server Headers…")
    click_named(window, "push button", "Add Header")
    corvanta_ui.wait_for(window, "a header row", lambda: window.find("text", "Name"))
    fill(window, "Name", HEADER_NAME)
    fill(window, "Value", HEADER_VALUE)
    click_named(window, "push button", "Save")
    corvanta_ui.wait_for(window, "the editor to close", lambda: window.find("push button", "Add Header") is None)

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


def headers_kept(binary, server):
    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            drive(window, server.demo)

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


def inner(binary, demo_server):
    return login_pages.with_demo_server(demo_server, ("--require-header", f"{HEADER_NAME}:{HEADER_VALUE}"),
                                        lambda server: headers_kept(binary, server))


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, (), inner))
