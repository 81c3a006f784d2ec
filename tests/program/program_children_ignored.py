#!/usr/bin/python3
"""Starts the built programs on an X display that works, from a parent that ignores SIGCHLD.

    program_children_ignored.py CORVANTA AUTOFILL

A parent may start a program with SIGCHLD ignored (a shell started so, a service manager or
a launcher that never waits for its children); the disposition passes across exec, and the
kernel then reaps every child the program makes by itself. Each program must still find
the display and keep running:
  - Corvanta gets through its start-up (it writes the browser manifest for the Chromium
    folder its HOME holds) and keeps running until the test ends it;
  - corvanta-autofill --settings shows its settings page and keeps running.
Each case is run with SIGCHLD ignored and, as the baseline, with the default disposition.
Each run has a temporary HOME and its own Xvfb. Exits 77 (skipped) only when Xvfb is missing.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import corvanta_ui  # noqa: E402

SKIP = 77
# Long enough for the start-up to have failed, were it going to (the display is asked first).
SETTLE = 6
MANIFEST = ".config/chromium/NativeMessagingHosts/com.corvanta.host.json"


def environment(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "QT_PLUGIN_PATH",
                        "QT_QPA_PLATFORM_PLUGIN_PATH")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=home)
    # A session bus that is not there fails at once rather than being started for the display.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(home, "no-session-bus")
    return env


def ignore_children():
    """Runs in the child between fork and exec: an ignored signal stays ignored across exec."""
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


def keeps_running(name, command, home, children_ignored, started_up=None):
    """Failures (none when the program was still running after SETTLE seconds and, when
    `started_up` is given, that says its start-up was done)."""
    name = f"{name}, SIGCHLD {'ignored' if children_ignored else 'default'}"
    program = subprocess.Popen(command, env=environment(home), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True,
                               preexec_fn=ignore_children if children_ignored else None)
    try:
        program.wait(timeout=SETTLE)
        return [f"{name}: ended with {program.returncode}: {program.stderr.read()!r}"]
    except subprocess.TimeoutExpired:
        pass
    finally:
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        program.stderr.close()
    if started_up is not None and not started_up():
        return [f"{name}: still running after {SETTLE} s but never got through its start-up"]
    return []


def main():
    corvanta, autofill = sys.argv[1], sys.argv[2]
    if shutil.which("Xvfb") is None:
        print("skipped: missing Xvfb (scripts/install-deps.sh installs it)")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory(prefix="corvanta-children-") as home, corvanta_ui.OwnDisplay():
        os.makedirs(os.path.join(home, ".config/chromium"))
        manifest = os.path.join(home, MANIFEST)
        for children_ignored in (False, True):
            if os.path.exists(manifest):
                os.unlink(manifest)
            failures += keeps_running("Corvanta", [corvanta], home, children_ignored,
                                      started_up=lambda: os.path.exists(manifest))
            failures += keeps_running("corvanta-autofill --settings", [autofill, "--settings"], home, children_ignored)
    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print("both programs started on the display and kept running, whether SIGCHLD was ignored or not")
    return 0


if __name__ == "__main__":
    sys.exit(main())
