#!/usr/bin/python3
"""Asks each built program for its version where nothing else it needs is at hand.

    program_version.py VERSION PROGRAM...

Each PROGRAM runs with "--version" (alone, and after other arguments) with no display, no
session bus, no runtime folder and an empty HOME of its own: it prints "NAME VERSION" on
standard output and nothing on standard error, exits 0, and leaves HOME as empty as it found
it (no vault folder, no browser manifest). Without "--version" the same start does not answer
like that (a graphical program finds no display, the host refuses its caller, the clipboard
owner does nothing), which is what makes the answer above come first.
"""

import os
import subprocess
import sys
import tempfile


def run(program, arguments, home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                        "XDG_CONFIG_HOME", "XDG_SESSION_TYPE")}
    env.update(HOME=home, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    return subprocess.run([program] + arguments, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)


def main():
    version, programs = sys.argv[1], sys.argv[2:]
    failures = []
    for program in programs:
        name = os.path.basename(program)
        expected = f"{name} {version}\n"
        for arguments in (["--version"], ["-platform", "xcb", "--version"]):
            with tempfile.TemporaryDirectory() as home:
                done = run(program, arguments, home)
                left = sorted(os.listdir(home))
            said = (done.returncode, done.stdout, done.stderr)
            if said != (0, expected, ""):
                failures.append(f"{name} {' '.join(arguments)}: exit {done.returncode}, stdout {done.stdout!r}, "
                                f"stderr {done.stderr!r}; expected exit 0 and {expected!r}")
            if left:
                failures.append(f"{name} {' '.join(arguments)}: left {left} in HOME")
        # After "--" it is an argument like any other, not the option.
        with tempfile.TemporaryDirectory() as home:
            done = run(program, ["--", "--version"], home)
        if done.returncode == 0 and done.stdout == expected:
            failures.append(f"{name} -- --version: answered with the version")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print(f"each of {len(programs)} programs answers --version with its name and {version}, first")
    return 0


if __name__ == "__main__":
    sys.exit(main())
