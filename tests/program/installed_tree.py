#!/usr/bin/python3
"""Installs the build into temporary staging folders and checks what a user's machine gets.

    installed_tree.py BUILD_FOLDER

Two installs, each `cmake --install BUILD_FOLDER --prefix PREFIX` with DESTDIR set to a
temporary folder:
  - PREFIX /opt/corvanta-test: Corvanta, KRVHost and corvanta-autofill side by side in
    PREFIX/bin (the host's clipboard owner krvhost-clipboard in PREFIX/libexec/corvanta), the
    polkit action in polkit's own folder under DESTDIR (whatever the prefix), the desktop
    entry and the icon in the hicolor theme, the manual pages and the AppStream metainfo, and
    nothing of what only the Debian package carries (the manifests in /etc, its documents);
  - PREFIX "/opt/corvanta test $x" (a space, and a character the entry must escape) where
    polkit's folder cannot be created (DESTDIR/usr is a regular file, which stops root as
    well): the install still succeeds with the programs, the entry and the icon, and says in
    one line what an administrator must copy where;
and for each: the desktop entry passes desktop-file-validate and its Exec, read as the
desktop-entry rules read it, names the whole installed program. The installed Corvanta,
started headless (QT_QPA_PLATFORM=offscreen) with XDG_CONFIG_HOME set, writes the browser
manifest into Chromium's folder there (and not below HOME/.config), naming the installed
KRVHost beside it.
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
AWKWARD_PREFIX = "/opt/corvanta test $x"
POLKIT_ACTION = "/usr/share/polkit-1/actions/com.corvanta.policy"
SKIP = 77


def exec_arguments(value):
    """The arguments of a desktop entry's Exec value: the string escapes first, then quoting."""
    unescaped, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
            i += 2
        else:
            unescaped += value[i]
            i += 1
    arguments, current, quoted, i = [], None, False, 0
    while i < len(unescaped):
        c = unescaped[i]
        if quoted:
            if c == "\\" and i + 1 < len(unescaped) and unescaped[i + 1] in '"`$\\':
                current += unescaped[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                current += c
        elif c == '"':
            quoted, current = True, current or ""
        elif c == " ":
            if current is not None:
                arguments.append(current)
            current = None
        else:
            current = (current or "") + c
        i += 1
    if current is not None:
        arguments.append(current)
    return [a.replace("%%", "%") for a in arguments]


def check_install(build, work, name, prefix, block_polkit, validate):
    """Installs into a staging folder of its own; returns the failures and the installed bin folder."""
    stage = os.path.join(work, name)
    os.makedirs(stage)
    if block_polkit:
        with open(os.path.join(stage, "usr"), "w", encoding="utf-8") as file:
            file.write("a regular file where polkit's folder would go\n")
    install = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                             env=dict(os.environ, DESTDIR=stage), capture_output=True, text=True)
    if install.returncode != 0:
        return [f"{name}: cmake --install exited {install.returncode}: {install.stdout} {install.stderr}"], None
    failures = []
    root = stage + prefix
    bindir = os.path.join(root, "bin")
    desktop = os.path.join(root, "share/applications/com.corvanta.Corvanta.desktop")
    expected = {
        os.path.join(bindir, "Corvanta"): True,
        os.path.join(bindir, "KRVHost"): True,
        os.path.join(bindir, "corvanta-autofill"): True,
        os.path.join(root, "libexec/corvanta/krvhost-clipboard"): True,
        os.path.join(root, "share/man/man1/Corvanta.1.gz"): False,
        os.path.join(root, "share/man/man1/corvanta-autofill.1.gz"): False,
        os.path.join(root, "share/man/man1/KRVHost.1.gz"): False,
        os.path.join(root, "share/metainfo/com.corvanta.Corvanta.metainfo.xml"): False,
        desktop: False,
        os.path.join(root, "share/icons/hicolor/scalable/apps/com.corvanta.Corvanta.svg"): False,
        # The copy an administrator puts in polkit's folder after a per-user install.
        os.path.join(root, "share/polkit-1/actions/com.corvanta.policy"): False,
    }
    if not block_polkit:
        expected[stage + POLKIT_ACTION] = False
    for path, executable in expected.items():
        if not os.path.isfile(path):
            failures.append(f"{name}: not installed: {path[len(stage):]}")
        elif executable and not os.access(path, os.X_OK):
            failures.append(f"{name}: not executable: {path[len(stage):]}")
    for unexpected in (os.path.join(bindir, "krvhost-clipboard"), os.path.join(stage, "etc"),
                       os.path.join(root, "share/doc"), os.path.join(root, "share/lintian")):
        if os.path.lexists(unexpected):
            failures.append(f"{name}: installed what a plain install must not: {unexpected[len(stage):]}")

    # cmake's own "-- Installing: ..." lines aside, what the install says about polkit.
    said = [line for line in (install.stdout + install.stderr).splitlines()
            if "polkit" in line and not line.startswith(("-- Installing", "-- Up-to-date"))]
    if block_polkit:
        told = [line for line in said if POLKIT_ACTION in line and "com.corvanta.policy" in line]
        if len(told) != 1:
            failures.append(f"{name}: no one line saying what to copy where for polkit: {said}")
    elif said:
        failures.append(f"{name}: a note about polkit although its action was installed: {said}")

    if os.path.isfile(desktop):
        checked = subprocess.run([validate, desktop], capture_output=True, text=True)
        if checked.returncode != 0:
            failures.append(f"{name}: desktop-file-validate: {checked.stdout}{checked.stderr}")
        with open(desktop, encoding="utf-8") as file:
            lines = file.read().splitlines()
        execs = [line[len("Exec="):] for line in lines if line.startswith("Exec=")]
        if len(execs) != 1 or exec_arguments(execs[0]) != [f"{prefix}/bin/Corvanta"]:
            failures.append(f"{name}: the desktop entry does not start {prefix}/bin/Corvanta: {execs}")
        if "Icon=com.corvanta.Corvanta" not in lines:
            failures.append(f"{name}: the desktop entry does not name the installed icon")
    return failures, bindir


def main():
    build = sys.argv[1]
    validate = shutil.which("desktop-file-validate")
    if validate is None:
        print("desktop-file-validate is missing (package desktop-file-utils): skipped")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as work:
        found, bindir = check_install(build, work, "stage", PREFIX, False, validate)
        failures += found
        found, _ = check_install(build, work, "awkward", AWKWARD_PREFIX, True, validate)
        failures += found
        if bindir is not None and os.path.isfile(os.path.join(bindir, "Corvanta")):
            failures += registered_host(os.path.join(bindir, "Corvanta"), os.path.join(bindir, "KRVHost"), work)

    for failure in failures:
        print("FAIL", failure)
    if failures:
        return 1
    print("installed: programs side by side, the clipboard owner in libexec, polkit action (or the line saying where it goes), desktop entry "
          "starting the whole path, icon; the manifest under XDG_CONFIG_HOME names the installed host")
    return 0


def registered_host(program, host, work):
    """Starts the installed program headless and reads the manifest it writes for Chromium."""
    home = os.path.join(work, "home")
    config = os.path.join(work, "config")
    os.makedirs(os.path.join(home, ".config/chromium"))
    os.makedirs(os.path.join(config, "chromium"))
    manifest = os.path.join(config, "chromium/NativeMessagingHosts/com.corvanta.host.json")
    beside_home = os.path.join(home, ".config/chromium/NativeMessagingHosts/com.corvanta.host.json")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "APP_SANDBOX_CONTAINER_ID")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=config,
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
            return [f"the installed program wrote no manifest under XDG_CONFIG_HOME (exit {started.poll()}); "
                    f"below HOME/.config: {os.path.exists(beside_home)}"]
        with open(manifest, encoding="utf-8") as file:
            path = json.load(file)["path"]
    finally:
        started.terminate()
        started.wait(timeout=30)
    failures = []
    if os.path.exists(beside_home):
        failures.append("a manifest was written below HOME/.config although XDG_CONFIG_HOME names another folder")
    if path != os.path.realpath(host):
        failures.append(f"the manifest names {path}, not the installed {os.path.realpath(host)}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
