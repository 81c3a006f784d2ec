#!/usr/bin/python3
"""A log-out in the application while the built corvanta-autofill shows its list, by hand.

    autofill_after_logout.py AUTOFILL

The driver gets a password request for example.com, whose login the test fixture's vault holds;
the master password is entered in its unlock screen and "Unlock" clicked. With the list shown,
the application's log-out reaches the vault folder, in one run as its mark (".logout") placed by
hand, in another as "vault.json" removed, and then the login's row is clicked:

  - nothing is printed (no user name, no password) and the program still runs;
  - the unlock screen shows, saying "Open Corvanta and log in first.", and no row of the
    vault's items is left in the accessibility tree;
  - the master password entered there again unlocks nothing; "Cancel" then answers
    {"cancelled": 1}, status 11.

Each run has its own HOME, D-Bus session and X display. Exits 77 (skipped) only when a tool
it needs is missing.
"""

import os
import sys
import time

import autofill_driver

corvanta_ui = autofill_driver.corvanta_ui
Driver = autofill_driver.Driver

REQUEST = {"kind": "passwordList", "serviceIdentifiers": ["example.com"]}
NO_VAULT = "Open Corvanta and log in first."
# Long enough for a credential the program was about to print to have been printed.
SETTLE = 2


MARK = ".logout"


def place_mark(folder):
    os.close(os.open(os.path.join(folder, MARK), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))


def remove_cache(folder):
    os.remove(os.path.join(folder, "vault.json"))


LOG_OUTS = (("mark", "its mark placed", place_mark), ("removal", '"vault.json" removed', remove_cache))


def refused(driver, login, when):
    """Checks that the unlock screen shows its refusal, no row of the vault and no credential."""
    deadline = time.monotonic() + 20
    while driver.window.find("label", NO_VAULT) is None:
        status = driver.window.process.poll()
        if status is not None:
            printed = "a credential" if '"completed"' in driver.printed() else repr(driver.printed())
            raise corvanta_ui.UiError(f"{when} the program ended with status {status}, printing {printed}")
        if time.monotonic() > deadline:
            raise corvanta_ui.UiError(f"{when} no {NO_VAULT!r}; the window shows: {driver.window.describe()}")
        time.sleep(0.2)
    time.sleep(SETTLE)
    driver.running(f"{SETTLE} s {when}")
    shown = driver.window.nodes()
    for role, name in (("push button", "Unlock"), ("text", "Master password"), ("label", NO_VAULT)):
        if driver.window.find(role, name, shown) is None:
            raise corvanta_ui.UiError(f"{when} no {role} {name!r}; the window shows: {driver.window.describe()}")
    if autofill_driver.shows_row(shown, login) or any(node.role == "list item" for node in shown):
        raise corvanta_ui.UiError(f"{when} the vault's items still show: {driver.window.describe()}")
    if driver.printed():
        raise corvanta_ui.UiError(f"{when} the program printed {driver.printed()!r}")


def scenario(binary, log):
    request_path = autofill_driver.write_request(REQUEST)
    folder = autofill_driver.vault_folder()
    login = autofill_driver.fixture_login_name()
    for name, what, log_out in LOG_OUTS:
        driver = Driver(binary, request_path, log, name)
        try:
            driver.unlock()
            row = driver.wait_for_row(login)
            log_out(folder)
            driver.window.click(row)
            refused(driver, login, f"after the log-out ({what}) and a click on the login")
            driver.unlock()
            refused(driver, login, f"after the log-out ({what}) and the master password entered again")
            driver.cancel()
        finally:
            driver.close()
        print(f"with the log-out ({what}) a click on the login gave nothing and showed the unlock screen")
        # The next run starts from a folder that holds the account again.
        mark = os.path.join(folder, MARK)
        if os.path.lexists(mark):
            os.remove(mark)


if __name__ == "__main__":
    sys.exit(autofill_driver.main(__doc__, __file__, scenario))
