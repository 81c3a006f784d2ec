"""What the real-program tests that start the demo server share.

in_own_session() is such a test's command line: it starts the test's file again inside a D-Bus
session, keyring, HOME and temporary folder of its own (scripts/with-secret-service.sh), where
the test's run starts DemoServer and drives the program with an X display of its own; it exits
77 (skipped) only when a tool it needs is missing.

The tests of a login's code pages (new_device_login.py, two_step_login.py) share more: the demo
server is started with the option that makes its account ask for a code; the real program logs
in, the page with the test's heading shows and the test answers it; the vault opens. Then the
vault is locked and "Log Out" pressed, the program ends, starts again, and the same login must
open the vault without the page: the server knows this device now.
"""

import dataclasses
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import corvanta_ui  # noqa: E402

SKIP = 77


@dataclasses.dataclass(frozen=True)
class PageTest:
    """One test of a code page."""
    usage: str  # the test file's docstring
    path: str  # the test file, started again inside the run's own session
    server_options: tuple  # the demo server's options that make its account ask
    heading: str  # the page's heading
    answer: object  # answer(window, server): fills the page in and sends it
    tools: tuple  # outside tools the test needs beyond the driver's
    not_asked: str  # the failure when the first login shows no page
    asked_again: str  # the failure when the login after a log-out and a restart shows it
    passed: str  # what a pass says


def read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode().strip() if ready else None


class DemoServer:
    """The demo vault server started with `options`: `demo` is its first line (address, e-mail,
    password and what the options add), and every later line a code it "mailed"."""

    def __init__(self, binary, options):
        # The account is the test's own, whatever a shell set for run.sh --demo.
        env = {name: value for name, value in os.environ.items() if not name.startswith("CORVANTA_DEMO")}
        self.process = subprocess.Popen([binary, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.demo = json.loads(read_line(self.process.stdout, 60) or "{}")
        if "serverURL" not in self.demo:
            self.close()
            raise corvanta_ui.UiError("the demo server did not start")

    def next_mail(self, timeout=30):
        """The next mail the server sent ({"to": ..., "code": ...}), or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = read_line(self.process.stdout, max(0.1, deadline - time.monotonic()))
            if line:
                message = json.loads(line)
                if "mail" in message:
                    return message["mail"]
        return None

    def ask(self, command, timeout=30):
        """Sends one command line ("cipher ID", "read-only ID") and returns the server's JSON
        answer; a mail that comes first is passed over."""
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = read_line(self.process.stdout, max(0.1, deadline - time.monotonic()))
            if line:
                message = json.loads(line)
                if "mail" not in message:
                    return message
        raise corvanta_ui.UiError(f"the demo server did not answer {command.split()[0]!r}")

    def close(self):
        # The server serves until its standard input ends.
        corvanta_ui.end_by_input(self.process, 10)


def with_demo_server(binary, options, run):
    """Starts the demo server with `options`, returns run(server)'s status and ends the server;
    1 when the server does not start."""
    try:
        server = DemoServer(binary, options)
    except corvanta_ui.UiError as error:
        print(error, file=sys.stderr)
        return 1
    try:
        return run(server)
    finally:
        server.close()


def log_in_and_look(window, demo, heading, answer):
    """Logs in; when the page `heading` shows, answer(window) answers it. Returns whether the
    page was shown (and then passed: the vault is open either way)."""
    window.wait_for_screen("login")
    corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
    if corvanta_ui.vault_or_page(window, (heading,)) is None:
        return False
    answer(window)
    corvanta_ui.wait_for(window, "open vault after the code", lambda: corvanta_ui.vault_open(window), timeout=120)
    return True


def log_out(window):
    window.key("ctrl+shift+l")
    window.wait_for_screen("lock")
    button = window.find("push button", "Log Out")
    if button is None:
        raise corvanta_ui.UiError("no Log Out on the lock screen: " + window.describe())
    window.click(button)
    window.wait_for_screen("login")


def asked_once(binary, demo_server, test):
    """Inside the run's own session: the first login is asked, the one after a log-out and a
    restart is not."""

    def run(server):
        def answer(window):
            test.answer(window, server)

        def scenario(log):
            with corvanta_ui.CorvantaWindow(binary, log=log) as window:
                if not log_in_and_look(window, server.demo, test.heading, answer):
                    raise corvanta_ui.UiError(test.not_asked)
                log_out(window)
            with corvanta_ui.CorvantaWindow(binary, log=log) as window:
                if log_in_and_look(window, server.demo, test.heading, answer):
                    raise corvanta_ui.UiError(test.asked_again)

        return corvanta_ui.on_own_display(scenario)

    status = with_demo_server(demo_server, test.server_options, run)
    if status == 0:
        print(test.passed)
    return status


def in_own_session(usage, path, tools, inner):
    """The command line of a test's file `path`: `FILE CORVANTA DEMO_SERVER`. Starts the file
    again inside a session of its own (with --inner), where it runs inner(corvanta, demo_server),
    and returns its status; 77 when a tool of `tools` or one the driver needs is missing."""
    if len(sys.argv) == 4 and sys.argv[3] == "--inner":
        return inner(sys.argv[1], sys.argv[2])
    if len(sys.argv) != 3:
        print(usage, file=sys.stderr)
        return 2
    missing = corvanta_ui.missing_tools()
    wanted = ("dbus-run-session", "gnome-keyring-daemon", *tools)
    missing += [tool for tool in wanted if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    for program in sys.argv[1:]:
        if not os.access(program, os.X_OK):
            print(f"no program at {program}", file=sys.stderr)
            return 1
    with tempfile.TemporaryDirectory(prefix="corvanta-program-") as scratch:
        # The session's HOME and runtime folder, and the programs' temporary files, go in there.
        env = dict(os.environ, TMPDIR=scratch)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        command = [os.path.join(SOURCE, "scripts", "with-secret-service.sh"), sys.executable, os.path.abspath(path),
                   os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), "--inner"]
        return subprocess.run(command, env=env, timeout=280, check=False).returncode


def main(test):
    """The command line of a code page's test (a PageTest)."""
    return in_own_session(test.usage, test.path, test.tools,
                          lambda binary, demo_server: asked_once(binary, demo_server, test))
