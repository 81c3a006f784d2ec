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

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import program_under_xvfb as program

corvanta_ui = program.corvanta_ui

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


def fixture_login_name():
    with open(os.path.join(program.SOURCE, "tests", "data", "vault-fixture", "expected.json"),
              encoding="utf-8") as file:
        items = json.load(file)["items"]
    return next(item["name"] for item in items if item["id"] == "c0000000-0000-4000-8000-000000000001")


class Driver:
    """One run of the driver on the request, its result line in a file of its own."""

    def __init__(self, binary, request_path, log, name):
        self.output_path = os.path.join(os.environ["HOME"], name + ".out")
        self.output = open(self.output_path, "wb")
        self.window = corvanta_ui.CorvantaWindow(binary, log=log, arguments=("--no-system-auth", request_path),
                                                 output=self.output)

    def close(self):
        self.window.close()
        self.output.close()

    def running(self, what):
        status = self.window.process.poll()
        if status is not None:
            raise corvanta_ui.UiError(f"the program ended with status {status} {what}")

    def wait_for(self, role, name, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.running(f"while {role} {name!r} was awaited")
            node = self.window.find(role, name)
            if node is not None:
                return node
            time.sleep(0.2)
        raise corvanta_ui.UiError(f"no {role} {name!r} after {timeout} s; the window shows: {self.window.describe()}")

    def click(self, role, name):
        self.window.click(self.wait_for(role, name))

    def unlock(self):
        self.wait_for("push button", "Unlock")
        # Entered through the accessibility tree, as an input method would: typing the
        # password's non-ASCII letters through a remapped key can lose one under load.
        self.click("text", "Master password")
        if not self.window.set_text("Master password", program.fixture_password()):
            self.window.type_into("text", "Master password", program.fixture_password())
        self.click("push button", "Unlock")

    def cancel(self):
        """Clicks "Cancel"; the program must answer the cancel result and end with 11."""
        self.click("push button", "Cancel")
        try:
            status = self.window.process.wait(20)
        except subprocess.TimeoutExpired as timeout:
            raise corvanta_ui.UiError(f"still running 20 s after a click on Cancel; it shows: "
                                      f"{self.window.describe()}") from timeout
        self.output.flush()
        with open(self.output_path, encoding="utf-8") as file:
            answer = file.read()
        try:
            result = json.loads(answer)
        except ValueError:
            result = None
        if status != 11 or result != {"cancelled": 1} or answer.count("\n") != 1:
            raise corvanta_ui.UiError(f"Cancel answered {answer!r} with status {status}")


def inner(binary):
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "autofill.log")
    request_path = os.path.join(os.environ["HOME"], "request.json")
    with open(request_path, "w", encoding="utf-8") as file:
        json.dump(REQUEST, file)
    try:
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            driver = Driver(binary, request_path, log, "choice")
            try:
                driver.unlock()
                driver.wait_for("push button", NEW_ITEM)
                time.sleep(SETTLE)
                driver.running(f"{SETTLE} s after the unlock, with nothing chosen")
                shown = driver.window.nodes()
                for name in (NEW_ITEM, fixture_login_name()):
                    # A login's row reads its name, then its user name.
                    if not any(node.name == name or node.name.startswith(name + ", ") for node in shown):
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
    except corvanta_ui.UiError as error:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            print(f"{error}\nthe program said:\n{log.read()}", file=sys.stderr)
        return 1
    finally:
        launcher.terminate()
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "--inner":
        return inner(sys.argv[1])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session",) if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return program.SKIP
    if not os.access(binary, os.X_OK):
        print(f"no program at {binary}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="corvanta-autofill-") as scratch:
        env = program.private_environment(scratch)
        program.write_fixture_vault(env["XDG_DATA_HOME"])
        # The system's "AutoFill from" switch, on: a request is served only then.
        switch = os.path.join(env["XDG_DATA_HOME"], "corvanta", "autofill-enabled")
        with open(os.open(switch, os.O_WRONLY | os.O_CREAT, 0o600), "w", encoding="utf-8") as file:
            file.write("1\n")
        command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), binary, "--inner"]
        return subprocess.run(command, env=env, timeout=250, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
