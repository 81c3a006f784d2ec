#!/usr/bin/python3
"""A passkey registration in the built corvanta-autofill, by hand, with no test option given.

    autofill_registration.py AUTOFILL

The driver gets a registration request for example.com, whose login the test fixture's vault
(its "vault.json", of an account at an address where no server listens) holds. Every step is
a person's: the master password entered in the unlock screen and "Unlock" clicked, each
button clicked with the mouse (scripts/corvanta_ui.py finds them in the accessibility tree).

  - After the unlock the choice shows and stays: 5 s later the program still runs, the new
    item and the site's login are offered, and nothing was saved (a save would have failed
    against the absent server and shown its failure page). "Cancel" then answers the
    cancel result: {"cancelled": 1}, status 11.
  - A click on the new item's choice: the save fails without its server, the "Couldn't Save
    Passkey" page shows with "Try Again", and the program still runs, until "Cancel".

Each run has its own HOME, D-Bus session and X display. Exits 77 (skipped) only when a tool
it needs is missing.
"""

import sys
import time

import autofill_driver

corvanta_ui = autofill_driver.corvanta_ui
Driver = autofill_driver.Driver

REQUEST = {
    "kind": "passkeyRegistration",
    "relyingParty": "example.com",
    "userName": "alice@example.com",
    "userHandle": "AQIDBA",
    "clientDataHash": "EREREREREREREREREREREREREREREREREREREREREREREREREREREQ",
    "supportedAlgorithms": [-7],
}
NEW_ITEM = "Create new item \N{EM DASH} example.com"
# Long enough for a save the program made by itself to have failed against the absent server.
SETTLE = 5


def scenario(binary, log):
    request_path = autofill_driver.write_request(REQUEST)
    driver = Driver(binary, request_path, log, "choice")
    try:
        driver.unlock()
        driver.wait_for("push button", NEW_ITEM)
        time.sleep(SETTLE)
        driver.running(f"{SETTLE} s after the unlock, with nothing chosen")
        shown = driver.window.nodes()
        for name in (NEW_ITEM, autofill_driver.fixture_login_name()):
            if not autofill_driver.shows_row(shown, name):
                raise corvanta_ui.UiError(f"{SETTLE} s after the unlock {name!r} is not offered; the window "
                                          f"shows: {driver.window.describe()}")
        if driver.window.find("push button", "Try Again", shown) is not None:
            raise corvanta_ui.UiError("a save was tried with nothing chosen")
        driver.cancel()
    finally:
        driver.close()
    print("after the unlock the choice stayed, nothing was saved, and Cancel answered 1")

    driver = Driver(binary, request_path, log, "failure")
    try:
        driver.unlock()
        driver.click("push button", NEW_ITEM)
        driver.wait_for("push button", "Try Again", timeout=30)
        driver.wait_for("label", "Couldn't Save Passkey", timeout=5)
        time.sleep(1)
        driver.running("while its failure page showed")
        driver.cancel()
    finally:
        driver.close()
    print("a save without its server showed the failure page, and the program still ran")


if __name__ == "__main__":
    sys.exit(autofill_driver.main(__doc__, __file__, scenario))
