#!/usr/bin/python3
"""Installs the build into a temporary staging folder and checks what a user's machine gets.

    installed_tree.py BUILD_FOLDER

`cmake --install BUILD_FOLDER --prefix /opt/corvanta-test` with DESTDIR set to a temporary
folder, then:
  - the file list: Corvanta, KRVHost (with its clipboard owner krvhost-clipboard) and
    corvanta-autofill side by side in PREFIX/bin, the
    polkit action in polkit's own folder (whatever the prefix), the desktop entry and the
    icon in the hicolor theme;
  - the desktop entry passes desktop-file-validate and starts the installed program;
  - the installed Corvanta, started headless (QT_QPA_PLATFORM=offscreen) with a HOME where
    Chromium's configuration folder exists, writes a browser manifest whose "path" is the
    installed KRVHost beside it.
Exits 77 (skipped) only when desktop-file-validate is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PREFIX = "/opt/corvanta-test"
SKIP = 77


def main():
    build = sys.argv[1]
    validate = shutil.which("desktop-file-validate")
    if validate is None:
        print("desktop-file-validate is missing (package desktop-file-utils): skipped")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as work:
        stage = os.path.join(work, "stage")
        install = subprocess.run(["cmake", "--install", build, "--prefix", PREFIX],
                                 env=dict(os.environ, DESTDIR=stage), capture_output=True, text=True)
        if install.returncode != 0:
            print("FAIL cmake --install:", install.stdout, install.stderr)
            return 1
        root = stage + PREFIX
        bindir = os.path.join(root, "bin")
        desktop = os.path.join(root, "share/applications/com.corvanta.Corvanta.desktop")
        expected = {
            os.path.join(bindir, "Corvanta"): True,
            os.path.join(bindir, "KRVHost"): True,
            os.path.join(bindir, "corvanta-autofill"): True,
            os.path.join(bindir, "krvhost-clipboard"): True,
            stage + "/usr/share/polkit-1/actions/com.corvanta.policy": False,
            desktop: False,
            os.path.join(root, "share/icons/hicolor/scalable/apps/com.corvanta.Corvanta.svg"): False,
        }
        for path, executable in expected.items():
            if not os.path.isfile(path):
                failures.append(f"not installed: {path[len(stage):]}")
            elif executable and not os.access(path, os.X_OK):
                failures.append(f"not executable: {path[len(stage):]}")

        if os.path.isfile(desktop):
            checked = subprocess.run([validate, desktop], capture_output=True, text=True)
            if checked.returncode != 0:
                failures.append(f"desktop-file-validate: {checked.stdout}{checked.stderr}")
            with open(desktop, encoding="utf-8") as file:
                lines = file.read().splitlines()
            if f"Exec={PREFIX}/bin/Corvanta" not in lines:
                failures.append(f"the desktop entry does not start {PREFIX}/bin/Corvanta: {lines}")
            if "Icon=com.corvanta.Corvanta" not in lines:
                failures.append("the desktop entry does not name the installed icon")

        program = os.path.join(bindir, "Corvanta")
        if os.path.isfile(program):
            failures += registered_host(program, os.path.join(bindir, "KRVHost"), work)

    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print("installed: programs side by side, polkit action, desktop entry, icon; the manifest names the installed host")
    return 0


def registered_host(program, host, work):
    """Starts the installed program headless and reads the manifest it writes for Chromium."""
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config/chromium"))
    manifest = os.path.join(home, ".config/chromium/NativeMessagingHosts/com.corvanta.host.json")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "APP_SANDBOX_CONTAINER_ID")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               QT_QPA_PLATFORM="offscreen")
    started = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        # A hang guard only: the manifest is written during start-up.
        deadline = time.monotonic() + 60
        while not os.path.exists(manifest) and started.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        # The atomic writer renames a complete file into place.
        if not os.path.exists(manifest):
            return [f"the installed program wrote no manifest (exit {started.poll()})"]
        with open(manifest, encoding="utf-8") as file:
            path = json.load(file)["path"]
    finally:
        started.terminate()
        started.wait(timeout=30)
    if path != os.path.realpath(host):
        return [f"the manifest names {path}, not the installed {os.path.realpath(host)}"]
    return []


if __name__ == "__main__":
    sys.exit(main())
