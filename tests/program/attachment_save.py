#!/usr/bin/python3
"""An item's files saved, decrypted, through the real program's save dialog.

    attachment_save.py CORVANTA DEMO_SERVER

The demo server writes the plaintext of each file it seeds into a folder of the test's
(--attachments-folder). The program logs in to the demo account and opens the note "Travel
documents"; for each of its files (the scanned passport, served from a second host with a key
of its own, and the recovery codes, served from the server's own host under the item's key)
"Save…" is pressed, the full path of a new file typed into the save dialog's file-name field
and sent with Enter. The row must say "Saved to" and the path, the file must hold exactly the bytes
the server seeded, be readable by its owner alone (0600), and no ".corvanta-download-" file
may be left beside it.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import os
import stat
import subprocess
import sys
import tempfile

import login_pages
from login_pages import corvanta_ui

ITEM = "Travel documents"
FILES = ("passport-scan.txt", "recovery-codes.txt")
# The save dialog's field for the name (Qt's own dialog, as on a desktop without a platform theme).
NAME_FIELD = "File name:"


def name_field(window):
    """The showing save dialog's file-name field, or None."""
    for node in window.nodes():
        if node.role in corvanta_ui.TEXT_ROLES and node.name == NAME_FIELD:
            return node
    return None


def save_through_the_dialog(window, file_name, destination):
    save = corvanta_ui.wait_for(window, f"the button Save {file_name}",
                                lambda: window.find("push button", f"Save {file_name}"))
    window.click(save)
    field = corvanta_ui.wait_for(window, "the save dialog's file-name field", lambda: name_field(window), timeout=30)
    # The suggestion is the file's own name, selected: replaced by the full path typed over it.
    window.click(field)
    window.key("ctrl+a", "BackSpace")
    subprocess.run(["xdotool", "type", "--delay", "15", "--file", "-"], input=destination.encode(), check=True)
    window.key("Return")
    saved = f"Saved to {destination}."
    corvanta_ui.wait_for(window, f"the row's {saved!r}", lambda: window.find("label", saved), timeout=120)
    if name_field(window) is not None:
        raise corvanta_ui.UiError("the save dialog is still open after the save: " + window.describe())


def check_saved(destination, expected_path):
    with open(destination, "rb") as saved, open(expected_path, "rb") as expected:
        got, wanted = saved.read(), expected.read()
    if got != wanted:
        raise corvanta_ui.UiError(f"{destination} holds {len(got)} bytes that differ from the {len(wanted)} bytes "
                                  "the server seeded")
    mode = stat.S_IMODE(os.stat(destination).st_mode)
    if mode != 0o600:
        raise corvanta_ui.UiError(f"{destination} has mode {mode:o}, not 600")
    left = [name for name in os.listdir(os.path.dirname(destination)) if name.startswith(".corvanta-download-")]
    if left:
        raise corvanta_ui.UiError(f"temporary files left beside the saved file: {left}")


def save_files(binary, server, expected_folder, destination_folder):
    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            window.wait_for_screen("login")
            corvanta_ui.log_in(window, server.demo["serverURL"], server.demo["email"], server.demo["password"])
            window.wait_for_screen("browser", timeout=120)
            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: window.select_item(ITEM))
            for file_name in FILES:
                destination = os.path.join(destination_folder, "saved " + file_name)
                save_through_the_dialog(window, file_name, destination)
                check_saved(destination, os.path.join(expected_folder, file_name))
                print(f"saved {file_name} whole, 0600, nothing left beside it")

    return corvanta_ui.on_own_display(scenario)


def inner(binary, demo_server):
    with tempfile.TemporaryDirectory(prefix="seeded-") as expected, \
            tempfile.TemporaryDirectory(prefix="saved-") as destination:
        status = login_pages.with_demo_server(demo_server, ("--attachments-folder", expected),
                                              lambda server: save_files(binary, server, expected, destination))
    if status == 0:
        print("the note's files were saved through the save dialog, byte for byte as the server seeded them")
    return status


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, (), inner))
