#!/usr/bin/python3
"""Starts the built Corvanta program where no display can be opened, as a user could.

    program_without_display.py CORVANTA

Each case runs the program with a temporary HOME (so no vault of the person running the
test is touched) and an environment stripped of every display variable, then sets the
case's own variables and arguments. Two kinds of case:
  - refused: the program must exit 1 with exactly its one line on standard error, well
    within the time a stalled display server is given (never an abort, never a hang):
    no display at all; an X server that is not there; an X server that accepts the
    connection and never answers; a Wayland socket that is not there; a listening Wayland
    socket while Qt has no Wayland platform plugin; and each of these when Qt is told the
    platform by QT_QPA_PLATFORM or by its own -platform / --platform argument;
  - started: the program must get through its start-up (it then writes the browser manifest
    for the Chromium folder the HOME holds) and keep running (it is ended by the test): Qt
    told to draw offscreen, by the variable or by its arguments (the argument wins over the
    variable, as in Qt), and a list of platforms whose first entry cannot be opened.
"""

import glob
import os
import socket
import subprocess
import sys
import tempfile
import time

EXPECTED = "Corvanta needs a graphical session: no display could be opened.\n"
# What a stalled display server is given, and what a refusal may take at most here.
ANSWER_BOUND = 5
REFUSAL_LIMIT = ANSWER_BOUND + 10
X_SOCKETS = "/tmp/.X11-unix"


def free_display_number():
    """A display number no X server on this machine listens on."""
    for number in range(987, 1100):
        if not os.path.exists(f"{X_SOCKETS}/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    raise RuntimeError("every display number from :987 on is taken")


class SilentXServer:
    """An X server socket that accepts connections (the kernel completes them) and never answers."""

    def __enter__(self):
        os.makedirs(X_SOCKETS, mode=0o1777, exist_ok=True)
        # The first number whose socket binds, so that tests running side by side each get one;
        # numbers of their own, as the tests name :987 and up as displays that are not there.
        for number in range(1300, 1500):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.socket.bind(f"{X_SOCKETS}/X{number}")
            except OSError:
                self.socket.close()
                continue
            self.number, self.path = number, f"{X_SOCKETS}/X{number}"
            self.socket.listen(16)
            return self
        raise RuntimeError("every display number from :1300 on is taken")

    @property
    def display(self):
        return f":{self.number}"

    def __exit__(self, *exc):
        self.socket.close()
        os.unlink(self.path)


def wayland_plugin_installed():
    folders = glob.glob("/usr/lib/*/qt6/plugins/platforms") + glob.glob("/usr/lib/qt6/plugins/platforms")
    return any(glob.glob(os.path.join(folder, "libqwayland*.so")) for folder in folders)


def environment(home, extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "QT_PLUGIN_PATH",
                        "QT_QPA_PLATFORM_PLUGIN_PATH")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=home)
    # Without a session bus GLib would start one through the X display named (a silent one
    # holds it for ever): a bus that is not there fails at once instead.
    env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(home, "no-session-bus"))
    env.update(extra)
    return env


def refused(program, home, name, extra, arguments):
    started = time.monotonic()
    try:
        run = subprocess.run([program] + arguments, env=environment(home, extra), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return [f"{name}: still running after 60 s"]
    took = time.monotonic() - started
    failures = []
    if run.returncode != 1 or run.stderr != EXPECTED:
        failures.append(f"{name}: exit {run.returncode}, standard error {run.stderr!r}")
    if took > REFUSAL_LIMIT:
        failures.append(f"{name}: took {took:.1f} s to refuse")
    return failures


def keeps_running(program, home, name, extra, arguments, settle):
    manifest = os.path.join(home, ".config/chromium/NativeMessagingHosts/com.corvanta.host.json")
    if os.path.exists(manifest):
        os.unlink(manifest)
    started = subprocess.Popen([program] + arguments, env=environment(home, extra), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        # Long enough for the start-up to have failed, were it going to.
        started.wait(timeout=settle)
        return [f"{name}: ended with {started.returncode}: {started.stderr.read()!r}"]
    except subprocess.TimeoutExpired:
        pass
    finally:
        if started.poll() is None:
            started.terminate()
            started.wait(timeout=30)
    # Still running is not enough: a program stuck in its display's handshake runs too.
    if not os.path.exists(manifest):
        return [f"{name}: still running after {settle} s but never got through its start-up"]
    return []


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as home, SilentXServer() as silent_x:
        os.makedirs(os.path.join(home, ".config/chromium"))
        compositor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        compositor.bind(os.path.join(home, "wayland-corvanta-test"))
        compositor.listen(16)
        absent_x = f":{free_display_number()}"
        silent = {"DISPLAY": silent_x.display}
        plugin_installed = wayland_plugin_installed()
        # name, variables, arguments.
        refusals = [
            ("no display variable", {}, []),
            ("a DISPLAY that is not there", {"DISPLAY": absent_x}, []),
            ("an X server that accepts and never answers", silent, []),
            ("a WAYLAND_DISPLAY that is not there", {"WAYLAND_DISPLAY": "wayland-corvanta-test-absent"}, []),
            ("QT_QPA_PLATFORM=xcb without a display", {"QT_QPA_PLATFORM": "xcb"}, []),
            ("QT_QPA_PLATFORM=xcb and a silent X server", dict(silent, QT_QPA_PLATFORM="xcb"), []),
            ("QT_QPA_PLATFORM=wayland;xcb without a display", {"QT_QPA_PLATFORM": "wayland;xcb"}, []),
            ("-platform xcb without a display", {}, ["-platform", "xcb"]),
            ("--platform xcb and a silent X server", silent, ["--platform", "xcb"]),
            ("-platform xcb over QT_QPA_PLATFORM=offscreen", {"QT_QPA_PLATFORM": "offscreen"}, ["-platform", "xcb"]),
        ]
        if not plugin_installed:
            refusals += [
                ("a listening Wayland socket without Qt's Wayland plugin",
                 {"WAYLAND_DISPLAY": "wayland-corvanta-test"}, []),
                ("QT_QPA_PLATFORM=wayland, a listening socket, no plugin",
                 {"WAYLAND_DISPLAY": "wayland-corvanta-test", "QT_QPA_PLATFORM": "wayland"}, []),
            ]
        else:
            print("Qt's Wayland platform plugin is installed: the cases without it are not run")
        for name, extra, arguments in refusals:
            failures += refused(program, home, name, extra, arguments)

        # name, variables, arguments, seconds to keep running (a stalled server first takes its bound).
        starts = [
            ("QT_QPA_PLATFORM=offscreen", {"QT_QPA_PLATFORM": "offscreen"}, [], 3),
            ("-platform offscreen", {}, ["-platform", "offscreen"], 3),
            ("--platform offscreen", {}, ["--platform", "offscreen"], 3),
            ("-platform minimal over QT_QPA_PLATFORM=xcb", {"QT_QPA_PLATFORM": "xcb"}, ["-platform", "minimal"], 3),
            ("xcb;offscreen with a silent X server", dict(silent, QT_QPA_PLATFORM="xcb;offscreen"), [],
             ANSWER_BOUND + 3),
        ]
        if not plugin_installed:
            starts.append(("wayland;offscreen, a listening socket, no plugin",
                           {"WAYLAND_DISPLAY": "wayland-corvanta-test", "QT_QPA_PLATFORM": "wayland;offscreen"}, [],
                           3))
        for name, extra, arguments, settle in starts:
            failures += keeps_running(program, home, name, extra, arguments, settle)
        compositor.close()

    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print("every start without a usable display ended with the one line and exit 1 in time; "
          "the platforms that need no display kept running")
    return 0


if __name__ == "__main__":
    sys.exit(main())
