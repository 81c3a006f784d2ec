#!/usr/bin/python3
"""Drives the real Corvanta window from the outside, as a person would.

The window's widgets are found through the accessibility tree (AT-SPI, the same names a
screen reader reads: "Server URL", "Log In", "Unlock", "Lock vault"), and every click and
key press is real X input (xdotool), so what is tested is what a user meets. Screenshots
are taken of the window's area of the screen (scrot).

Used by scripts/run.sh --demo and by the tests that start the built program
(tests/program/). As a command:

    corvanta_ui.py demo BINARY OUTPUT-FOLDER   (reads the demo server's line on stdin; runs
                                                the program under Xvfb, logs in, passing a
                                                two-step account's code page with the
                                                code oathtool computes from the line's
                                                secret and the page "Verify this device"
                                                with the code mailed last to the file
                                                $CORVANTA_DEMO_MAILS, and saves a
                                                screenshot of each screen)
    corvanta_ui.py fill BINARY                 (starts the program on the current display
                                                and fills in the demo server's address and
                                                e-mail, read from stdin; the person types
                                                the password)

Needs a session D-Bus bus (the accessibility bus is started on it).
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TOOLS = ("xdotool", "scrot", "gdbus", "Xvfb")
TEXT_ROLES = ("text", "password text", "entry")


class UiError(Exception):
    """The window did not do what the step waited for; says what it showed instead."""


def missing_tools():
    """The outside tools this driver needs that are not installed (empty when all are)."""
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.path.exists(LAUNCHER):
        missing.append("at-spi2-core")
    try:
        import gi  # noqa: F401

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        missing.append("gir1.2-atspi-2.0 (python3-gi)")
    return missing


def start_accessibility_bus():
    """Starts an accessibility bus of our own on the session bus; returns its launcher.

    The launcher is started without DISPLAY so that it never writes its address onto the
    root window of a display that is not ours (a screen reader there would follow it); the
    program and this driver find it through the session bus.
    """
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    launcher = subprocess.Popen([LAUNCHER], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        # Asked without activating it: an activated launcher would get the bus's environment,
        # DISPLAY included.
        answer = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"],
            capture_output=True, text=True, check=False,
        )
        if answer.returncode == 0 and "true" in answer.stdout:
            return launcher
        if launcher.poll() is not None:
            break
        time.sleep(0.1)
    launcher.kill()
    raise UiError("the accessibility bus did not start")


class OwnDisplay:
    """An X display of our own (Xvfb, its number chosen by the server itself, so parallel runs
    never race for one; never reset when its last client leaves, which would turn away the
    next one meanwhile); DISPLAY points at it while it is open."""

    def __init__(self, size="1280x900x24"):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset", "-screen", "0", size],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as ready:
            while not number.endswith(b"\n"):
                byte = ready.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip():
            self.server.kill()
            self.server.wait()
            raise UiError("Xvfb did not start")
        self.previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = ":" + number.decode().strip()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous
        self.server.terminate()
        self.server.wait()


def end_by_input(process, timeout):
    """Closes the standard input of a child that ends when its input does, and waits for it;
    kills it when it has not ended in `timeout` seconds."""
    process.stdin.close()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class TrayHost:
    """A tray on the session bus (scripts/tray_host.py in a child process): the program's tray
    icon registers with it, and it clicks the icon as a desktop's panel would. Start it before
    the program, which looks for a tray once, at start."""

    def __init__(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_host.py")
        self.process = subprocess.Popen(["/usr/bin/python3", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        line = self._line(10)
        if line != "ready":
            self.close()
            raise UiError(f"the tray host did not start: {line!r}")

    def _line(self, timeout):
        import select

        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        return self.process.stdout.readline().strip() if ready else None

    def wait_for_item(self, timeout=10):
        """True once an item (the program's icon) registered."""
        line = self._line(timeout)
        return line is not None and line.startswith("registered ")

    def activate(self):
        """Clicks the icon that registered last."""
        self.process.stdin.write("activate\n")
        line = self._line(10)
        if line != "activated":
            raise UiError(f"the tray icon could not be clicked: {line!r}")

    def close(self):
        if self.process.poll() is None:
            end_by_input(self.process, 5)


_CLIENT_MESSAGE = 33


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    """Xlib's event union: a client message, padded to the union's full size."""
    _fields_ = [("message", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Node:
    """One widget as the accessibility tree shows it."""

    def __init__(self, role, name, extents):
        self.role = role
        self.name = name
        self.extents = extents  # (x, y, width, height) on the screen

    def centre(self):
        x, y, width, height = self.extents
        return x + width // 2, y + height // 2

    def __repr__(self):
        return f"{self.role} {self.name!r}"


class CorvantaWindow:
    """The running program and its one main window (Corvanta, or another of the built programs
    started with `arguments`; its standard output goes to `output` where given, else to `log`)."""

    def __init__(self, binary, env=None, log=None, arguments=(), output=None):
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        self._atspi = Atspi
        program_env = dict(os.environ if env is None else env)
        program_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        program_env.setdefault("QT_QPA_PLATFORM", "xcb")
        self.process = subprocess.Popen([binary, *arguments], env=program_env, stdout=log if output is None else output,
                                        stderr=log, stdin=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    # --- reading the window ---------------------------------------------------------------

    def _application(self):
        desktop = self._atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            try:
                if application is not None and application.get_process_id() == self.process.pid:
                    return application
            except Exception:  # an application that went away while we looked
                continue
        return None

    def _showing(self):
        """(accessible, role, name) of every widget that is showing, in tree order."""
        Atspi = self._atspi
        application = self._application()
        if application is None:
            return

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                if not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return
                yield node, node.get_role_name(), node.get_name() or ""
                children = [node.get_child_at_index(index) for index in range(node.get_child_count())]
            except Exception:  # a widget destroyed while we walked: skip it
                return
            for child in children:
                yield from walk(child, depth + 1)

        for index in range(application.get_child_count()):
            yield from walk(application.get_child_at_index(index), 0)

    def nodes(self):
        """Every widget that is showing, in tree order; empty while the program has no window."""
        found = []
        for node, role, name in self._showing():
            try:
                box = node.get_extents(self._atspi.CoordType.SCREEN)
            except Exception:
                continue
            found.append(Node(role, name, (box.x, box.y, box.width, box.height)))
        return found

    def find(self, role, name, nodes=None):
        """The first showing widget of this role and name; "text" also matches a masked field."""
        roles = TEXT_ROLES if role == "text" else (role,)
        for node in self.nodes() if nodes is None else nodes:
            if node.role in roles and node.name == name:
                return node
        return None

    def screen(self, nodes=None):
        """Which of the main window's screens shows: "login", "lock", "browser" (the vault
        browser, known by its "Lock vault" button), "unlocked" (any other content of an
        open window) or None (no window yet)."""
        nodes = self.nodes() if nodes is None else nodes
        if self.find("text", "Server URL", nodes) and self.find("push button", "Log In", nodes):
            return "login"
        if self.find("push button", "Unlock", nodes) and self.find("text", "Master password", nodes):
            return "lock"
        if any(node.name == "Lock vault" for node in nodes):
            return "browser"
        if any(node.role in ("push button", "label", "list", "table", "text") for node in nodes):
            return "unlocked"
        return None

    def describe(self):
        return ", ".join(repr(node) for node in self.nodes() if node.name) or "no window"

    def wait_for_screen(self, wanted, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise UiError(f"the program ended with status {self.process.returncode} "
                              f"while the {wanted} screen was awaited")
            shown = self.screen()
            if shown == wanted or (wanted == "unlocked" and shown == "browser"):
                return shown
            time.sleep(0.2)
        raise UiError(f"no {wanted} screen after {timeout} s; the window shows: {self.describe()}")

    def _holding(self, role, name):
        """(top-level accessible, widget accessible) for every showing widget of this role and name."""
        Atspi = self._atspi
        roles = TEXT_ROLES if role == "text" else (role,)
        application = self._application()
        if application is None:
            return

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                if not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return
                if node.get_role_name() in roles and (node.get_name() or "") == name:
                    yield node
                children = [node.get_child_at_index(index) for index in range(node.get_child_count())]
            except Exception:  # a widget destroyed while we walked: skip it
                return
            for child in children:
                yield from walk(child, depth + 1)

        for index in range(application.get_child_count()):
            top = application.get_child_at_index(index)
            for node in walk(top, 0):
                yield top, node

    def _focused(self, role, name):
        """(top-level, widget) of the showing widget of this role and name that has the keyboard
        focus, or (None, None); several windows may show a widget of the same name."""
        for top, node in self._holding(role, name):
            try:
                if node.get_state_set().contains(self._atspi.StateType.FOCUSED):
                    return top, node
            except Exception:
                continue
        return None, None

    def is_focused(self, role, name):
        """Whether a showing widget of this role and name has the keyboard focus."""
        return self._focused(role, name)[1] is not None

    def area_of_focused_window(self, role, name):
        """The screen area of the top-level window whose widget of this role and name has the focus."""
        top, _ = self._focused(role, name)
        if top is None:
            raise UiError(f"no window has {role} {name!r} focused; the program shows: {self.describe()}")
        box = top.get_extents(self._atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height

    def window_area(self):
        """The top-level window's area on the screen."""
        for node in self.nodes():
            if node.role in ("frame", "window", "filler", "dialog"):
                return node.extents
        raise UiError("the program shows no window")

    # --- acting on it -------------------------------------------------------------------

    def click(self, node):
        x, y = node.centre()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)

    def triple_click(self, node):
        """Three clicks on the node's centre, slow enough apart to count as one triple click."""
        x, y = node.centre()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "--repeat", "3", "--delay",
                        "80", "1"], check=True)

    def type_into(self, role, name, text):
        node = self.find(role, name)
        if node is None:
            raise UiError(f"no {role} {name!r}; the window shows: {self.describe()}")
        self.click(node)
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
        # The text goes on standard input, never on a command line another user could read.
        subprocess.run(["xdotool", "type", "--delay", "15", "--file", "-"], input=text.encode(), check=True)

    def set_text(self, name, text):
        """Sets a text field's content through the accessibility tree, without a key press."""
        for node, role, node_name in self._showing():
            if role in TEXT_ROLES and node_name == name and "EditableText" in node.get_interfaces():
                return self._atspi.EditableText.set_text_contents(node, text)
        return False

    def key(self, *keys):
        subprocess.run(["xdotool", "key", *keys], check=True)

    def visible_windows(self):
        """The program's windows the X server maps, asked of the server alone: unlike the
        accessibility tree, it answers while the program's event loop does not run."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                               capture_output=True, text=True, check=False)
        return [int(line) for line in found.stdout.split()]

    def close_window(self):
        """Closes the program's visible windows as a window manager's close button does: it asks
        each to close (WM_DELETE_WINDOW) and leaves the decision to the program."""
        windows = self.visible_windows()
        if not windows:
            raise UiError("the program shows no window to close")
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(None)
        if not display:
            raise UiError("the display could not be opened to close the window")
        try:
            protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            for window in windows:
                event = _XEvent()
                event.message.type = _CLIENT_MESSAGE
                event.message.window = window
                event.message.message_type = protocols
                event.message.format = 32
                event.message.data[0] = delete
                x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def screenshot(self, path, area=None):
        x, y, width, height = area or self.window_area()
        time.sleep(0.3)  # let the last repaint reach the screen
        subprocess.run(["scrot", "-o", "-a", f"{x},{y},{width},{height}", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def select_item(self, name):
        """Clicks the browser's row whose accessible name starts with `name`; False when none shows."""
        for node in self.nodes():
            if node.role in ("list item", "table cell", "tree item") and node.name.startswith(name):
                self.click(node)
                return True
        return False


def print_failure(error, log_path):
    """Says on standard error why a run failed, and what the program wrote to its log."""
    with open(log_path, encoding="utf-8", errors="replace") as log:
        print(f"{error}\nthe program said:\n{log.read()}", file=sys.stderr)


def on_own_display(scenario, log_name="corvanta.log"):
    """Runs scenario(log) with an accessibility bus and an X display of its own, the programs it
    starts writing to `log` (a file in HOME). Returns 0, or 1 once it said why the scenario
    failed and what the program wrote."""
    launcher = start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], log_name)
    try:
        with OwnDisplay(), open(log_path, "wb") as log:
            scenario(log)
    except UiError as error:
        print_failure(error, log_path)
        return 1
    finally:
        launcher.terminate()
    return 0


def log_in(window, server_url, email, password):
    window.type_into("text", "Server URL", server_url)
    window.type_into("text", "Email", email)
    window.type_into("text", "Master password", password)
    window.key("Return")


# The headings of the pages a login may show between the password and the vault.
NEW_DEVICE_HEADING = "Verify this device"
TWO_STEP_HEADING = "Two-step login"
AUTHENTICATOR_LINE = "Enter the 6-digit code from your authenticator app."


def wait_for(window, what, test, timeout=60):
    """Waits until test() answers something true and returns it; fails when the program ends
    or the time runs out, saying what the window shows."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if window.process.poll() is not None:
            raise UiError(f"the program ended with status {window.process.returncode} awaiting {what}")
        found = test()
        if found:
            return found
        time.sleep(0.2)
    raise UiError(f"no {what}; the window shows: {window.describe()}")


def vault_open(window, nodes=None):
    """Whether the vault is open: the login form and every code page are gone."""
    nodes = window.nodes() if nodes is None else nodes
    return (window.screen(nodes) in ("unlocked", "browser") and window.find("text", "Server URL", nodes) is None
            and window.find("text", "Verification code", nodes) is None)


def vault_or_page(window, headings, timeout=120):
    """After the login was sent: waits until the vault opens or a page with one of `headings`
    shows; returns that heading, or None for the open vault."""

    def page_or_vault():
        nodes = window.nodes()
        for node in nodes:
            if node.name in headings:
                return node.name
        return "vault" if vault_open(window, nodes) else None

    def settled():
        shown = page_or_vault()
        if shown != "vault":
            return shown
        # While the window swaps the login form for a page, the accessibility tree may for a
        # moment show neither: an open vault is one that is still open a little later.
        time.sleep(0.5)
        return page_or_vault()

    shown = wait_for(window, "vault or " + " or ".join(f"page {heading!r}" for heading in headings), settled, timeout)
    return None if shown == "vault" else shown


def authenticator_code(secret):
    """The code an authenticator app shows now for a base32 secret, as oathtool computes it
    (the secret goes on its standard input, never on a command line another user could read)."""
    return subprocess.run(["oathtool", "--totp", "-b", "-"], input=secret, capture_output=True, text=True,
                          check=True).stdout.strip()


def expect_code_focused(window):
    """A code page shows with its "Verification code" field focused, ready for typing."""
    if not window.is_focused("text", "Verification code"):
        raise UiError("the code field is not focused: " + window.describe())


def send_code(window, code):
    window.type_into("text", "Verification code", code)
    window.key("Return")


def answer_authenticator(window, secret, remember=False):
    """On the two-step page for an authenticator app: ticks "Remember me" when asked to, then
    types the app's current code and sends it."""
    if window.find("label", AUTHENTICATOR_LINE) is None:
        raise UiError("the page does not name the authenticator app: " + window.describe())
    expect_code_focused(window)
    if remember:
        box = window.find("check box", "Remember me")
        if box is None:
            raise UiError("no Remember me on the page: " + window.describe())
        window.click(box)
    send_code(window, authenticator_code(secret))


def mailed_code(window, mails, timeout=60):
    """The code the demo server mailed last, read from the file `mails` (one JSON line per
    mail, written by scripts/run.sh as they go out)."""

    def last_code():
        try:
            with open(mails, encoding="utf-8") as file:
                lines = [json.loads(line) for line in file if line.strip()]
        except OSError:
            return None
        codes = [line["mail"]["code"] for line in lines if "mail" in line]
        return codes[-1] if codes else None

    return wait_for(window, "mailed code", last_code, timeout)


def pass_code_pages(window, folder, demo):
    """After the password was sent: passes the page "Verify this device" with the code the
    server mailed (the file CORVANTA_DEMO_MAILS names) and a two-step account's page with its
    authenticator's code, each page's screenshot saved, until the vault opens."""
    seen = []
    while True:
        page = vault_or_page(window, (NEW_DEVICE_HEADING, TWO_STEP_HEADING))
        if page is None:
            break
        if page in seen:
            raise UiError(f"the page {page!r} showed again: its code was not taken; " + window.describe())
        seen.append(page)
        if page == NEW_DEVICE_HEADING:
            mails = os.environ.get("CORVANTA_DEMO_MAILS")
            if not mails:
                raise UiError("the login asks for a mailed code, and no file of mailed codes was named")
            window.screenshot(os.path.join(folder, "1-new-device.png"))
            expect_code_focused(window)
            send_code(window, mailed_code(window, mails))
        else:
            if "totpSecret" not in demo:
                raise UiError("an account without two-step login asked for a second step")
            # The two-step account: its code as the authenticator app would show it.
            window.screenshot(os.path.join(folder, "1-two-step.png"))
            answer_authenticator(window, demo["totpSecret"])
        wait_for(window, f"page {page!r} gone once its code was sent",
                 lambda: all(node.name != page for node in window.nodes()), timeout=120)
    if "totpSecret" in demo and TWO_STEP_HEADING not in seen:
        raise UiError("the two-step account's login asked for no second step")


def run_demo(binary, folder, demo):
    """The whole tour under an X display of our own (Xvfb): every screen saved as a PNG in `folder`."""
    os.makedirs(folder, exist_ok=True)
    launcher = start_accessibility_bus()
    with OwnDisplay(), open(os.path.join(folder, "corvanta.log"), "wb") as log:
        window = CorvantaWindow(binary, log=log)
        try:
            window.wait_for_screen("login")
            window.type_into("text", "Server URL", demo["serverURL"])
            window.type_into("text", "Email", demo["email"])
            window.screenshot(os.path.join(folder, "1-login.png"))
            window.type_into("text", "Master password", demo["password"])
            window.key("Return")
            pass_code_pages(window, folder, demo)
            shown = window.wait_for_screen("unlocked", timeout=120)
            if shown != "browser":
                # The browser's own controls may reach the accessibility tree a moment after
                # its first widgets.
                try:
                    shown = window.wait_for_screen("browser", timeout=10)
                except UiError:
                    pass
            time.sleep(1)  # the first rows and icons
            window.screenshot(os.path.join(folder, "2-vault-browser.png"))
            if shown == "browser":
                # Where the vault browser shows, it must open an item.
                if not window.select_item("GitHub"):
                    raise UiError("the vault browser shows no row named GitHub: " + window.describe())
                time.sleep(1)
                window.screenshot(os.path.join(folder, "3-item.png"))
            else:
                print("demo: the unlocked window shows no vault browser to open an item in", file=sys.stderr)
            window.key("ctrl+shift+l")
            window.wait_for_screen("lock")
            window.screenshot(os.path.join(folder, "4-lock-screen.png"))
        finally:
            window.close()
            launcher.terminate()


def fill_in(binary, demo):
    """Starts the program on the person's display and fills in the server address and e-mail.

    The fields are set through the accessibility tree, not typed: no key press can land in
    another window the person happens to click.
    """
    launcher = start_accessibility_bus()
    window = CorvantaWindow(binary)
    # The person's display may name its own accessibility bus on its root window; this
    # driver must read ours, which the session bus names.
    os.environ.pop("DISPLAY", None)
    try:
        window.wait_for_screen("login")
        wanted = {"Server URL": demo["serverURL"], "Email": demo["email"]}
        missed = [name for name, text in wanted.items() if not window.set_text(name, text)]
        if missed:
            print("demo: could not fill in " + ", ".join(missed) + "; type them in", file=sys.stderr)
        return window.process.wait()
    finally:
        window.close()
        launcher.terminate()


def main(argv):
    if len(argv) < 3 or argv[1] not in ("demo", "fill"):
        print(__doc__, file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        print("corvanta_ui: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)",
              file=sys.stderr)
        return 77
    demo = json.loads(sys.stdin.readline())
    if argv[1] == "demo" and "totpSecret" in demo and shutil.which("oathtool") is None:
        print("corvanta_ui: missing oathtool, for the two-step account's code (scripts/install-deps.sh installs it)",
              file=sys.stderr)
        return 77
    try:
        if argv[1] == "demo":
            run_demo(argv[2], argv[3], demo)
            return 0
        return fill_in(argv[2], demo)
    except UiError as error:
        print(f"corvanta_ui: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
