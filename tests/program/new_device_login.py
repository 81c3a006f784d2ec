#!/usr/bin/python3
"""A login from a device the server has not seen, through the real program.

    new_device_login.py CORVANTA DEMO_SERVER

The demo server verifies new devices (--new-device-verification) and prints every code it
"mails". The program logs in with the demo account's master password; the server asks to
verify this device, so the page "Verify this device" shows; the mailed code is typed into
"Verification code" and Return pressed: the vault opens. Then the vault is locked and "Log Out"
pressed, the program ends, starts again, and the same login opens the vault without asking
for a code: the device keeps its identifier across a log-out and a restart.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import sys

import login_pages
from login_pages import corvanta_ui


def answer(window, server):
    mail = server.next_mail()
    if mail is None:
        raise corvanta_ui.UiError("the page shows but no code was mailed")
    if mail["to"] != server.demo["email"]:
        raise corvanta_ui.UiError(f"the code went to {mail['to']!r}")
    corvanta_ui.expect_code_focused(window)
    # Typed with a space in the middle, as a person copying it might.
    corvanta_ui.send_code(window, mail["code"][:3] + " " + mail["code"][3:])


TEST = login_pages.PageTest(
    usage=__doc__, path=__file__, server_options=("--new-device-verification",),
    heading=corvanta_ui.NEW_DEVICE_HEADING, answer=answer, tools=(),
    not_asked="the first login from this device was not asked to verify it",
    asked_again="after a log-out and a restart the device was asked to verify again",
    passed="a new device was verified with the mailed code, and known after a log-out and a restart")

if __name__ == "__main__":
    sys.exit(login_pages.main(TEST))
