"""What the runs of the built corvanta-autofill by hand share: one run of the driver on a request
file, driven as a person would (scripts/corvanta_ui.py finds its widgets in the accessibility
tree, every click is real X input), and the private HOME, D-Bus session and X display each test
runs in, with the test fixture's vault (an account at an address where no server listens) and
the system's "AutoFill from" switch on.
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


def fixture_login_name():
    """The name of the fixture's login of example.com."""
    with open(os.path.join(program.SOURCE, "tests", "data", "vault-fixture", "expected.json"),
              encoding="utf-8") as file:
        items = json.load(file)["items"]
    return next(item["name"] for item in items if item["id"] == "c0000000-0000-4000-8000-000000000001")


def vault_folder():
    """The vault folder the driver of this run reads."""
    return os.path.join(os.environ["XDG_DATA_HOME"], "corvanta")


def write_request(request):
    """Writes the request into the run's HOME; returns its path."""
    path = os.path.join(os.environ["HOME"], "request.json")
    with open(path, "w", encoding="utf-8") as file:
        json.dump(request, file)
    return path


def shows_row(nodes, name):
    """Whether a list row of this item shows: a login's row reads its name, then its user name."""
    return any(node.name == name or node.name.startswith(name + ", ") for node in nodes)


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

    def printed(self):
        """What the driver wrote on standard output so far."""
        self.output.flush()
        with open(self.output_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def running(self, what):
        status = self.window.process.poll()
        if status is not None:
            raise corvanta_ui.UiError(f"the program ended with status {status} {what}")

    def _wait(self, what, find, timeout):
        """What `find` returns once it is not None; `what` names it in the failures."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.running(f"while {what} was awaited")
            node = find()
            if node is not None:
                return node
            time.sleep(0.2)
        raise corvanta_ui.UiError(f"no {what} after {timeout} s; the window shows: {self.window.describe()}")

    def wait_for(self, role, name, timeout=60):
        return self._wait(f"{role} {name!r}", lambda: self.window.find(role, name), timeout)

    def wait_for_row(self, name, timeout=60):
        """The list row of the item called `name`, once it shows."""
        rows = lambda: next((node for node in self.window.nodes() if shows_row([node], name)), None)
        return self._wait(f"row of {name!r}", rows, timeout)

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
        answer = self.printed()
        try:
            result = json.loads(answer)
        except ValueError:
            result = None
        if status != 11 or result != {"cancelled": 1} or answer.count("\n") != 1:
            raise corvanta_ui.UiError(f"Cancel answered {answer!r} with status {status}")


def main(doc, script, scenario):
    """The command line of a test script: `script AUTOFILL` runs `scenario(binary, log)` inside
    a D-Bus session, accessibility bus and X display of its own, with a private HOME holding
    the fixture's vault and the "AutoFill from" switch on. Exits 77 (skipped) only when a tool
    it needs is missing."""
    if len(sys.argv) == 3 and sys.argv[2] == "--inner":
        return _inner(sys.argv[1], scenario)
    if len(sys.argv) != 2:
        print(doc, file=sys.stderr)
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
        command = ["dbus-run-session", "--", sys.executable, os.path.abspath(script), binary, "--inner"]
        return subprocess.run(command, env=env, timeout=250, check=False).returncode


def _inner(binary, scenario):
    return corvanta_ui.on_own_display(lambda log: scenario(binary, log), "autofill.log")
