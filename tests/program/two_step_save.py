#!/usr/bin/python3
"""A save through the editor's prompt of a two-step account, in the real program.

    two_step_save.py CORVANTA DEMO_SERVER

The demo server's account has two-step login (--two-step): an authenticator app, whose base32
secret the server prints, and e-mail codes. The program logs in with the authenticator's code
(computed by oathtool) and "Remember me" left unticked, locks, and unlocks with the master
password: that unlock runs no grant, so the server mails nothing. The item "GitHub" is opened
in the editor, renamed and saved: the prompt asks for the master password, then shows
"Two-step login" with the authenticator's line; the code typed there lets the save through, the
editor closes, the browser lists the new name, and the server's mailbox stayed empty.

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
NEW_NAME = "GitHub saved after two steps"


def read_line(stream, timeout):
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode().strip() if ready else None


def wait_for(window, what, test, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if window.process.poll() is not None:
            raise corvanta_ui.UiError(f"the program ended with status {window.process.returncode} awaiting {what}")
        found = test()
        if found:
            return found
        time.sleep(0.2)
    raise corvanta_ui.UiError(f"no {what}; the window shows: {window.describe()}")


def authenticator_code(demo):
    return subprocess.run(["oathtool", "--totp", "-b", demo["totpSecret"]], capture_output=True, text=True,
                          check=True).stdout.strip()


def press(window, name):
    button = wait_for(window, f"button {name}", lambda: window.find("push button", name))
    window.click(button)


def save_through_the_prompt(window, demo):
    window.key("ctrl+shift+l")
    window.wait_for_screen("lock")
    window.type_into("text", "Master password", demo["password"])
    window.key("Return")
    window.wait_for_screen("browser", timeout=120)
    wait_for(window, "the row GitHub", lambda: window.select_item("GitHub"))
    press(window, "Edit")
    name = wait_for(window, "the editor's Name field", lambda: window.find("text", "Name"))
    window.triple_click(name)
    window.type_into("text", "Name", NEW_NAME)
    press(window, "Save")
    wait_for(window, "the master-password prompt", lambda: window.find("label", "Master Password"))
    window.type_into("text", "Master password", demo["password"])
    press(window, "Continue")
    wait_for(window, "the two-step prompt", lambda: window.find("label", HEADING), timeout=120)
    if window.find("label", LINE) is None:
        raise corvanta_ui.UiError("the prompt does not name the authenticator app: " + window.describe())
    if window.find("check box", "Remember me") is None:
        raise corvanta_ui.UiError("no Remember me in the prompt: " + window.describe())
    window.type_into("text", "Verification code", authenticator_code(demo))
    press(window, "Continue")
    wait_for(window, "the editor to close", lambda: window.find("text", "Verification code") is None and
             window.find("push button", "Save") is None, timeout=120)
    wait_for(window, "the new name in the browser", lambda: any(
        node.name.startswith(NEW_NAME) for node in window.nodes()), timeout=60)


def inner(binary, demo_server):
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "corvanta.log")
    server = subprocess.Popen([demo_server, "--two-step"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    mails = []
    try:
        demo = json.loads(read_line(server.stdout, 60) or "{}")
        if "serverURL" not in demo:
            raise corvanta_ui.UiError("the demo server did not start")
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            window = corvanta_ui.CorvantaWindow(binary, log=log)
            try:
                window.wait_for_screen("login")
                corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
                wait_for(window, "the two-step page", lambda: any(node.name == HEADING for node in window.nodes()),
                         timeout=120)
                window.type_into("text", "Verification code", authenticator_code(demo))
                window.key("Return")
                window.wait_for_screen("browser", timeout=120)
                save_through_the_prompt(window, demo)
            finally:
                window.close()
        # The demo server prints each mailed code as a JSON line: none may have gone out.
        while (line := read_line(server.stdout, 0.5)) is not None and line:
            mails.append(line)
        if mails:
            raise corvanta_ui.UiError("the server mailed codes nobody asked for: " + "; ".join(mails))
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
    print("a two-step account's save asked for the password and the authenticator's code in the editor's prompt")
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
