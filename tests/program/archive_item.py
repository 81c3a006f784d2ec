#!/usr/bin/python3
"""An item archived and unarchived through the real program, against the demo server.

    archive_item.py CORVANTA DEMO_SERVER

The demo account keeps one login archived ("Old Forum"): after the login the sidebar offers
"Archive" and "All Items" does not list that login. The program opens "GitHub" and presses the
detail column's "Archive": the row leaves "All Items"; the sidebar's "Archive" then lists both
archived logins. There "GitHub" is opened and "Unarchive" pressed: it leaves the archive's list,
and "All Items" lists it again. Every step waits for what the server answered: the list shows
what the write's sync brought.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import sys

import login_pages
from login_pages import corvanta_ui

ITEM = "GitHub"
ARCHIVED = "Old Forum"
# A checkable tool button reads as one of these, depending on the accessibility bridge.
BUTTON_ROLES = ("push button", "toggle button", "check box")
ROW_ROLES = ("list item", "table cell", "tree item")


def row_showing(window, name):
    return any(node.role in ROW_ROLES and node.name.startswith(name) for node in window.nodes())


def button(window, name):
    for node in window.nodes():
        if node.role in BUTTON_ROLES and node.name == name:
            return node
    return None


def sidebar_entry(window, name):
    for node in window.nodes():
        if node.role in ROW_ROLES and node.name == name:
            return node
    return None


def press(window, name):
    window.click(corvanta_ui.wait_for(window, f"the button {name}", lambda: button(window, name)))


def archive_and_back(binary, server):
    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            window.wait_for_screen("login")
            corvanta_ui.log_in(window, server.demo["serverURL"], server.demo["email"], server.demo["password"])
            window.wait_for_screen("browser", timeout=120)
            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: row_showing(window, ITEM))
            if row_showing(window, ARCHIVED):
                raise corvanta_ui.UiError(f"the archived {ARCHIVED} shows under All Items: " + window.describe())
            corvanta_ui.wait_for(window, "the sidebar's Archive", lambda: sidebar_entry(window, "Archive"))

            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: window.select_item(ITEM))
            press(window, "Archive")
            corvanta_ui.wait_for(window, f"{ITEM} to leave All Items", lambda: not row_showing(window, ITEM))
            corvanta_ui.wait_for(window, "the detail's Unarchive", lambda: button(window, "Unarchive"))
            print(f"{ITEM} archived: it left All Items")

            window.click(sidebar_entry(window, "Archive"))
            corvanta_ui.wait_for(window, "both archived rows",
                                 lambda: row_showing(window, ITEM) and row_showing(window, ARCHIVED))
            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: window.select_item(ITEM))
            press(window, "Unarchive")
            corvanta_ui.wait_for(window, f"{ITEM} to leave the archive", lambda: not row_showing(window, ITEM))
            if not row_showing(window, ARCHIVED):
                raise corvanta_ui.UiError(f"{ARCHIVED} left the archive too: " + window.describe())

            window.click(sidebar_entry(window, "All Items"))
            corvanta_ui.wait_for(window, f"{ITEM} back under All Items", lambda: row_showing(window, ITEM))
            print(f"{ITEM} unarchived: it is back under All Items")

    return corvanta_ui.on_own_display(scenario)


def inner(binary, demo_server):
    status = login_pages.with_demo_server(demo_server, (), lambda server: archive_and_back(binary, server))
    if status == 0:
        print("an item was archived and unarchived through the program, as the server answered")
    return status


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, (), inner))
