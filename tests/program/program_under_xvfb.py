#!/usr/bin/python3
"""Starts the built Corvanta program under Xvfb, as a user would meet it, and checks its window.

    program_under_xvfb.py CORVANTA login [--screenshot PNG]
        An empty temporary HOME: the login screen shows.
    program_under_xvfb.py CORVANTA lock [--screenshot PNG]
        The test fixture's "vault.json" in the vault folder: the lock screen shows.
    program_under_xvfb.py CORVANTA quick-access [--screenshot PNG]
        The test fixture's vault, unlocked in the main window with its master password; then the
        quick-access panel opened from the tray icon, through a tray host on the run's own
        session bus (scripts/tray_host.py), or, where the icon never registers, through the
        main window's "Quick Access" shortcut (Ctrl+Shift+A): the search field has the focus.
        The screenshot is of the panel.
    program_under_xvfb.py CORVANTA logout-killed
        The test fixture's "vault.json", with another process holding the vault folder's lock:
        "Log Out" on the lock screen, then the program killed before its removals could run.
        A start meanwhile shows the login screen; once the lock is let go, a start shows it
        again and leaves no "vault.json" and no log-out mark behind.
    program_under_xvfb.py CORVANTA logout-killed-folder
        The same with a folder holding a file where the log-out mark goes: the log-out still
        stands, and the file is kept in the folder set aside.
    program_under_xvfb.py CORVANTA demo --run-script scripts/run.sh --build BUILD [--expect-item]
        scripts/run.sh --demo without a display: it logs in to the demo server and leaves
        screenshots of the login screen, the unlocked window and the lock screen (and, with
        --expect-item, of an item opened in the vault browser).
    program_under_xvfb.py CORVANTA demo-two-step --run-script scripts/run.sh --build BUILD [--expect-item]
        The same with CORVANTA_DEMO_TWO_STEP=1: run.sh prints the account's base32 secret and
        otpauth URI, and its login passes the two-step page with the authenticator's code
        (oathtool), leaving a screenshot of that page too.
    program_under_xvfb.py CORVANTA demo-new-device --run-script scripts/run.sh --build BUILD [--expect-item]
        The same with CORVANTA_DEMO_NEW_DEVICE=1: the account asks this device for a mailed code,
        run.sh prints each code the server mails, and its login passes the page "Verify this
        device" with that code, leaving a screenshot of that page too.

The screens are told apart by the widgets the accessibility tree shows (scripts/corvanta_ui.py)
and every screenshot must show more than a blank window. Each run gets its own HOME, runtime
folder, D-Bus session and X display. Exits 77 (skipped) only when a tool it needs is missing.
"""

import argparse
import base64
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import corvanta_ui  # noqa: E402

SKIP = 77


def png_colours(path, limit=64):
    """How many distinct colours the PNG holds (counting stops at `limit`): 8-bit RGB or RGBA."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    position, chunks, header = 8, [], None
    while position < len(data):
        length = int.from_bytes(data[position:position + 4], "big")
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
        position += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour_type, interlace = header[8], header[9], header[12]
    if depth != 8 or colour_type not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read here")
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    previous = bytearray(stride)
    colours = set()
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 0xFF
        for i in range(0, stride, channels):
            colours.add(bytes(line[i:i + 3]))
        if len(colours) >= limit:
            return len(colours)
        previous = line
    return len(colours)


def check_screenshot(path):
    """A real screen has text and edges: far more than the two or three colours of an empty one."""
    colours = png_colours(path)
    if colours < 8:
        raise corvanta_ui.UiError(f"{path} looks blank ({colours} colours)")


def write_fixture_vault(data_home):
    """The test fixture's account and sync as the cache the application keeps ("vault.json")."""
    fixture = os.path.join(SOURCE, "tests", "data", "vault-fixture")
    with open(os.path.join(fixture, "account.json"), encoding="utf-8") as file:
        account = json.load(file)
    with open(os.path.join(fixture, "sync.json"), "rb") as file:
        sync = file.read()
    metadata = {
        "serverURL": "http://127.0.0.1:9",
        "email": account["typedEmail"],
        "kdf": {"algorithm": account["kdf"], "iterations": account["kdfIterations"]},
        "protectedUserKey": account["protectedUserKey"],
    }
    folder = os.path.join(data_home, "corvanta")
    os.makedirs(folder, mode=0o700)
    with open(os.path.join(folder, "vault.json"), "w", encoding="utf-8") as file:
        json.dump({"metadata": metadata, "syncData": base64.b64encode(sync).decode()}, file)


def private_environment(scratch):
    """HOME, runtime and XDG folders of the run's own, so nothing of the person's is read."""
    env = dict(os.environ)
    for name in ("home", "runtime", "data", "config", "cache"):
        os.makedirs(os.path.join(scratch, name), mode=0o700)
    env.update(
        HOME=os.path.join(scratch, "home"),
        XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"),
        XDG_DATA_HOME=os.path.join(scratch, "data"),
        XDG_CONFIG_HOME=os.path.join(scratch, "config"),
        XDG_CACHE_HOME=os.path.join(scratch, "cache"),
    )
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def fixture_password():
    with open(os.path.join(SOURCE, "tests", "data", "vault-fixture", "account.json"), encoding="utf-8") as file:
        return json.load(file)["password"]


def open_quick_access(window, tray):
    """Unlocks the fixture's vault in the main window, then opens the quick-access panel from
    the tray icon (or the shortcut where there is none); returns how it was opened and the
    panel's screen area once its search field has the focus."""
    window.wait_for_screen("lock")
    # Set through the accessibility tree: typing its non-ASCII letters through a remapped key
    # can lose one under load.
    field = window.find("text", "Master password")
    if field is None:
        raise corvanta_ui.UiError(f"no master password field; the window shows: {window.describe()}")
    window.click(field)
    if not window.set_text("Master password", fixture_password()):
        window.type_into("text", "Master password", fixture_password())
    window.key("Return")
    window.wait_for_screen("unlocked", timeout=120)
    if tray is not None and tray.wait_for_item(timeout=10):
        tray.activate()
        way = "the tray icon"
    else:
        window.key("ctrl+shift+a")
        way = "the Quick Access shortcut"
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if window.is_focused("text", "Search"):
            return way, window.area_of_focused_window("text", "Search")
        time.sleep(0.2)
    raise corvanta_ui.UiError(f"opened through {way}, no focused search field shows; "
                              f"the program shows: {window.describe()}")


def killed(window):
    window.process.kill()
    window.process.wait()


def logout_killed(binary, log, folder_in_the_way=False):
    """A log-out stands although the program was killed before any of its removals ran; with
    `folder_in_the_way`, although a folder stood where its mark goes."""
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "corvanta")
    kept = os.path.join(folder, ".logout", "kept.txt")
    if folder_in_the_way:
        os.mkdir(os.path.dirname(kept))
        with open(kept, "w", encoding="utf-8") as file:
            file.write("keep me")

    def left():
        return [name for name in ("vault.json", ".logout") if os.path.lexists(os.path.join(folder, name))]

    # Another program (the AutoFill driver, say) holds the folder's lock: the removals wait.
    with open(os.path.join(folder, ".vault.lock"), "a+", encoding="utf-8") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        window = corvanta_ui.CorvantaWindow(binary, log=log)
        try:
            window.wait_for_screen("lock")
            button = window.find("push button", "Log Out")
            if button is None:
                raise corvanta_ui.UiError(f"no Log Out button; the window shows: {window.describe()}")
            window.click(button)
            window.wait_for_screen("login")
        finally:
            killed(window)
        if "vault.json" not in left():
            raise corvanta_ui.UiError("the cache went although the folder's lock was held: nothing to check")
        window = corvanta_ui.CorvantaWindow(binary, log=log)
        try:
            window.wait_for_screen("login", timeout=30)
        finally:
            killed(window)
    window = corvanta_ui.CorvantaWindow(binary, log=log)
    try:
        window.wait_for_screen("login", timeout=30)
        deadline = time.monotonic() + 20
        while left() and time.monotonic() < deadline:
            time.sleep(0.2)
        if left():
            raise corvanta_ui.UiError("left behind after the log-out: " + ", ".join(left()))
    finally:
        window.close()
    if folder_in_the_way:
        aside = os.path.join(folder, ".logout (folder 1)", "kept.txt")
        if not os.path.isfile(aside):
            raise corvanta_ui.UiError("the file of the folder where the mark goes was not kept")
        with open(aside, encoding="utf-8") as file:
            if file.read() != "keep me":
                raise corvanta_ui.UiError("the file of the folder where the mark goes changed")


def inner(arguments):
    """Inside the run's own D-Bus session, with an X display of its own."""
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "corvanta.log")
    tray = None
    try:
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            if arguments.screen == "quick-access":
                tray = corvanta_ui.TrayHost()
            if arguments.screen in ("logout-killed", "logout-killed-folder"):
                logout_killed(arguments.binary, log, folder_in_the_way=arguments.screen == "logout-killed-folder")
                print("a killed program's log-out stood and its removals ran at the next start")
                return 0
            window = corvanta_ui.CorvantaWindow(arguments.binary, log=log)
            try:
                area = None
                if arguments.screen == "quick-access":
                    way, area = open_quick_access(window, tray)
                    print(f"the quick-access panel opened through {way}")
                else:
                    window.wait_for_screen(arguments.screen)
                screenshot = arguments.screenshot or os.path.join(os.environ["HOME"], "screen.png")
                window.screenshot(screenshot, area)
                check_screenshot(screenshot)
            finally:
                window.close()
    except corvanta_ui.UiError as error:
        corvanta_ui.print_failure(error, log_path)
        return 1
    finally:
        if tray is not None:
            tray.close()
        launcher.terminate()
    print(f"the {arguments.screen} screen shows")
    return 0


def printed_two_step_account(output):
    """The base32 secret and the otpauth URI run.sh printed for the two-step account, or a
    sentence saying what is missing."""
    secret = re.search(r"base32 secret: ([A-Z2-7]+)\b", output)
    uri = re.search(r"(otpauth://totp/\S+)", output)
    if secret is None or uri is None:
        return None, "run.sh printed no base32 secret and otpauth URI for the two-step account"
    if f"secret={secret.group(1)}" not in uri.group(1):
        return None, f"the otpauth URI {uri.group(1)!r} does not carry the printed secret"
    return secret.group(1), None


def run_demo(arguments, env, scratch):
    """scripts/run.sh --demo as the README gives it, without a display."""
    shots = os.path.join(scratch, "shots")
    env.update(CORVANTA_DEMO_SCREENSHOTS=shots, RUN_SKIP_BUILD="1")
    two_step = arguments.screen == "demo-two-step"
    new_device = arguments.screen == "demo-new-device"
    if two_step:
        env["CORVANTA_DEMO_TWO_STEP"] = "1"
    if new_device:
        env["CORVANTA_DEMO_NEW_DEVICE"] = "1"
    result = subprocess.run(["bash", arguments.run_script, "--demo", arguments.build], env=env, cwd=SOURCE,
                            capture_output=True, text=True, timeout=280, check=False)
    print(result.stdout)
    print(result.stderr, file=sys.stderr)
    if result.returncode != 0:
        log = os.path.join(shots, "corvanta.log")
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as file:
                print("the program said:\n" + file.read(), file=sys.stderr)
        return 1
    if shots not in result.stdout:
        print("run.sh did not name its screenshot folder", file=sys.stderr)
        return 1
    if two_step:
        _, missing = printed_two_step_account(result.stdout)
        if missing:
            print(missing, file=sys.stderr)
            return 1
    if new_device and re.search(r"Demo server mailed to \S+: code \d{6}\b", result.stdout) is None:
        print("run.sh printed no code the server mailed to verify this device", file=sys.stderr)
        return 1
    # The item is shown only where the unlocked window is the vault browser (run.sh fails when
    # the browser shows and no item opens).
    names = ["1-login.png", "2-vault-browser.png", "4-lock-screen.png"]
    if two_step:
        names.append("1-two-step.png")
    if new_device:
        names.append("1-new-device.png")
    if arguments.expect_item or os.path.exists(os.path.join(shots, "3-item.png")):
        names.append("3-item.png")
    for name in names:
        path = os.path.join(shots, name)
        if not os.path.exists(path):
            print(f"run.sh left no {name}", file=sys.stderr)
            return 1
        check_screenshot(path)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("screen",
                        choices=("login", "lock", "quick-access", "logout-killed", "logout-killed-folder", "demo",
                                 "demo-two-step", "demo-new-device"))
    parser.add_argument("--screenshot")
    parser.add_argument("--run-script")
    parser.add_argument("--build")
    parser.add_argument("--expect-item", action="store_true", help="the demo must also show an item")
    parser.add_argument("--inner", action="store_true")
    arguments = parser.parse_args()
    if arguments.inner:
        return inner(arguments)

    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session",) if shutil.which(tool) is None]
    if arguments.screen.startswith("demo") and shutil.which("gnome-keyring-daemon") is None:
        missing.append("gnome-keyring")
    if arguments.screen == "demo-two-step" and shutil.which("oathtool") is None:
        missing.append("oathtool")
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    if not os.access(arguments.binary, os.X_OK):
        print(f"no program at {arguments.binary}", file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory(prefix="corvanta-program-") as scratch:
        env = private_environment(scratch)
        if arguments.screen.startswith("demo"):
            return run_demo(arguments, env, scratch)
        if arguments.screen in ("lock", "quick-access", "logout-killed", "logout-killed-folder"):
            write_fixture_vault(env["XDG_DATA_HOME"])
        command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), arguments.binary, arguments.screen, "--inner"]
        if arguments.screenshot:
            command += ["--screenshot", os.path.abspath(arguments.screenshot)]
        return subprocess.run(command, env=env, timeout=170, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
