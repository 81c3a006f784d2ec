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
HEADING = "Verify this device"


def read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode().strip() if ready else None


def next_mail(server, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = read_line(server.stdout, max(0.1, deadline - time.monotonic()))
        if line:
            message = json.loads(line)
            if "mail" in message:
                return message["mail"]
    return None


def wait_for(window, what, test, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if window.process.poll() is not None:
            raise corvanta_ui.UiError(f"the program ended with status {window.process.returncode} awaiting {what}")
        if test():
            return
        time.sleep(0.2)
    raise corvanta_ui.UiError(f"no {what}; the window shows: {window.describe()}")


def log_in_and_look(window, demo, server, log):
    """Logs in; returns whether the verification page was shown (and then passed)."""
    window.wait_for_screen("login")
    corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
    asked = []

    def opened(nodes):
        # The vault is open: the login form and the verification page are gone.
        return (window.screen(nodes) in ("unlocked", "browser") and window.find("text", "Server URL", nodes) is None
                and window.find("text", "Verification code", nodes) is None)

    def settled():
        nodes = window.nodes()
        if any(node.name == HEADING for node in nodes):
            asked.append(True)
            return True
        return opened(nodes)

    wait_for(window, "vault or verification page", settled, timeout=120)
    if not asked:
        return False
    mail = next_mail(server)
    if mail is None:
        raise corvanta_ui.UiError("the page shows but no code was mailed")
    if mail["to"] != demo["email"]:
        raise corvanta_ui.UiError(f"the code went to {mail['to']!r}")
    if not window.is_focused("text", "Verification code"):
        raise corvanta_ui.UiError("the code field is not focused: " + window.describe())
    window.type_into("text", "Verification code", mail["code"][:3] + " " + mail["code"][3:])
    window.key("Return")
    wait_for(window, "open vault after the code", lambda: opened(window.nodes()), timeout=120)
    return True


def inner(binary, demo_server):
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "corvanta.log")
    server = subprocess.Popen([demo_server, "--new-device-verification"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        demo = json.loads(read_line(server.stdout, 60) or "{}")
        if "serverURL" not in demo:
            raise corvanta_ui.UiError("the demo server did not start")
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            window = corvanta_ui.CorvantaWindow(binary, log=log)
            try:
                if not log_in_and_look(window, demo, server, log):
                    raise corvanta_ui.UiError("the first login from this device was not asked to verify it")
                window.key("ctrl+shift+l")
                window.wait_for_screen("lock")
                button = window.find("push button", "Log Out")
                if button is None:
                    raise corvanta_ui.UiError("no Log Out on the lock screen: " + window.describe())
                window.click(button)
                window.wait_for_screen("login")
            finally:
                window.close()
            window = corvanta_ui.CorvantaWindow(binary, log=log)
            try:
                if log_in_and_look(window, demo, server, log):
                    raise corvanta_ui.UiError("after a log-out and a restart the device was asked to verify again")
            finally:
                window.close()
    except corvanta_ui.UiError as error:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            print(f"{error}\nthe program said:\n{log.read()}", file=sys.stderr)
        return 1
    finally:
        server.stdin.close()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
        launcher.terminate()
    print("a new device was verified with the mailed code, and known after a log-out and a restart")
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[3] == "--inner":
        return inner(sys.argv[1], sys.argv[2])
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session", "gnome-keyring-daemon") if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="corvanta-program-") as scratch:
        env = dict(os.environ)
        for name in ("data", "config", "cache"):
            os.makedirs(os.path.join(scratch, name), mode=0o700)
        env.update(XDG_DATA_HOME=os.path.join(scratch, "data"), XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                   XDG_CACHE_HOME=os.path.join(scratch, "cache"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        command = [os.path.join(SOURCE, "scripts", "with-secret-service.sh"), sys.executable,
                   os.path.abspath(__file__), os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), "--inner"]
        return subprocess.run(command, env=env, timeout=280, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
