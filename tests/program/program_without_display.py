#!/usr/bin/python3
"""Starts the built Corvanta program where no display can be opened, as a user could.

    program_without_display.py CORVANTA

Each case runs the program with a temporary HOME (so no vault of the person running the
test is touched) and an environment stripped of every display variable, then sets the
case's own:
  - no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM;
  - DISPLAY naming an X server that does not answer;
  - WAYLAND_DISPLAY naming a socket that does not exist.
Each must exit 1 with exactly one line on standard error. A last case sets
QT_QPA_PLATFORM=offscreen: the program must start and keep running (it is ended by the test).
"""

import os
import subprocess
import sys
import tempfile
import time

EXPECTED = "Corvanta needs a graphical session: no display could be opened.\n"


def free_display():
    """A display number no X server on this machine listens on."""
    for number in range(987, 1100):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("every display number from :987 on is taken")


def environment(home, extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_RUNTIME_DIR=home)
    env.update(extra)
    return env


def main():
    program = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as home:
        cases = [
            ("no display variable", {}),
            ("a DISPLAY that does not answer", {"DISPLAY": free_display()}),
            ("a WAYLAND_DISPLAY that does not answer", {"WAYLAND_DISPLAY": "wayland-corvanta-test-absent"}),
        ]
        for name, extra in cases:
            try:
                run = subprocess.run([program], env=environment(home, extra), stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired:
                failures.append(f"{name}: still running after 60 s")
                continue
            if run.returncode != 1 or run.stderr != EXPECTED:
                failures.append(f"{name}: exit {run.returncode}, standard error {run.stderr!r}")

        started = subprocess.Popen([program], env=environment(home, {"QT_QPA_PLATFORM": "offscreen"}),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        try:
            # Long enough for the start-up to have failed, were it going to.
            started.wait(timeout=3)
            failures.append(f"QT_QPA_PLATFORM=offscreen: ended with {started.returncode}: {started.stderr.read()!r}")
        except subprocess.TimeoutExpired:
            started.terminate()
            started.wait(timeout=30)

    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print("every start without a display ended with the one line and exit 1; offscreen kept running")
    return 0


if __name__ == "__main__":
    sys.exit(main())
