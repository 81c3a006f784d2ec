#!/usr/bin/python3
"""A two-step login through the real program, remembered across a log-out.

    two_step_login.py CORVANTA DEMO_SERVER

The demo server's account has two-step login (--two-step): an authenticator app, whose base32
secret the server prints, and e-mail codes. The program logs in with the demo account's master
password; the server asks for a second step, so the page "Two-step login" shows with the
authenticator's line; "Remember me" is ticked, the authenticator's current code (computed by
oathtool from the secret) typed into "Verification code" and Return pressed: the vault opens.
Then the vault is locked and "Log Out" pressed, the program ends, starts again, and the same
login opens the vault without asking: the server remembers this device.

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
HEADING = "Two-step login"
LINE = "Enter the 6-digit code from your authenticator app."


def read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode().strip() if ready else None


def wait_for(window, what, test, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if window.process.poll() is not None:
            raise corvanta_ui.UiError(f"the program ended with status {window.process.returncode} awaiting {what}")
        if test():
            return
        time.sleep(0.2)
    raise corvanta_ui.UiError(f"no {what}; the window shows: {window.describe()}")


def log_in_and_look(window, demo, log):
    """Logs in; returns whether the verification page was shown (and then passed)."""
    window.wait_for_screen("login")
    corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
    asked = []

    def opened(nodes):
        # The vault is open: the login form and the code page are gone.
        return (window.screen(nodes) in ("unlocked", "browser") and window.find("text", "Server URL", nodes) is None
                and window.find("text", "Verification code", nodes) is None)

    def settled():
        nodes = window.nodes()
        if any(node.name == HEADING for node in nodes):
            asked.append(True)
            return True
        return opened(nodes)

    wait_for(window, "vault or two-step page", settled, timeout=120)
    if not asked:
        return False
    if window.find("label", LINE) is None:
        raise corvanta_ui.UiError("the page does not name the authenticator app: " + window.describe())
    if not window.is_focused("text", "Verification code"):
        raise corvanta_ui.UiError("the code field is not focused: " + window.describe())
    remember = window.find("check box", "Remember me")
    if remember is None:
        raise corvanta_ui.UiError("no Remember me on the page: " + window.describe())
    window.click(remember)
    code = subprocess.run(["oathtool", "--totp", "-b", demo["totpSecret"]], capture_output=True, text=True,
                          check=True).stdout.strip()
    window.type_into("text", "Verification code", code)
    window.key("Return")
    wait_for(window, "open vault after the code", lambda: opened(window.nodes()), timeout=120)
    return True


def inner(binary, demo_server):
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "corvanta.log")
    server = subprocess.Popen([demo_server, "--two-step"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        demo = json.loads(read_line(server.stdout, 60) or "{}")
        if "serverURL" not in demo:
            raise corvanta_ui.UiError("the demo server did not start")
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            window = corvanta_ui.CorvantaWindow(binary, log=log)
            try:
                if not log_in_and_look(window, demo, log):
                    raise corvanta_ui.UiError("the first login was not asked for a second step")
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
                if log_in_and_look(window, demo, log):
                    raise corvanta_ui.UiError("after Remember me, a log-out and a restart the login was asked again")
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
    print("a two-step login passed with the authenticator's code, and was remembered after a log-out and a restart")
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[3] == "--inner":
        return inner(sys.argv[1], sys.argv[2])
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session", "gnome-keyring-daemon", "oathtool") if shutil.which(tool) is None]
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
