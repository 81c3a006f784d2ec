#!/usr/bin/env python3
"""The browser host under a real browser: Debian's Chromium, headless, loads a test extension
of our own, whose service worker connects to the host through native messaging, sends
"status", "generate" and "copy", and posts every reply to a loopback collector that this
script runs and reads.

Usage: browser_end_to_end.py --host PATH --extension-id ID --extension DIR [--display | --no-display]

With --display the browser (and so the host it starts) gets a private Xvfb display: "copy"
must succeed and the clipboard must hold the value with the secret hint. With --no-display
"copy" must answer that it could not copy. Exits 77 (skipped) when chromium is missing.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
ANSWER_TIMEOUT = 90  # seconds for the whole exchange, browser start included
COPIED_VALUE = "browser secret 42"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def extension_id_of(manifest_path):
    """The ID Chromium gives an unpacked extension with a "key": the first 128 bits of the
    SHA-256 of the public key, as hex digits written with the letters a to p."""
    with open(manifest_path, encoding="utf-8") as f:
        key = base64.b64decode(json.load(f)["key"])
    digest = hashlib.sha256(key).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


class Collector(http.server.BaseHTTPRequestHandler):
    entries = queue.Queue()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        try:
            Collector.entries.put(json.loads(body))
        except ValueError:
            Collector.entries.put({"event": "unreadable", "body": body.decode("utf-8", "replace")})
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


def start_xvfb():
    """A private display, numbered by Xvfb itself; returns (process, DISPLAY value)."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        process.kill()
        fail("Xvfb did not start")
    return process, ":" + number.strip().decode()


def stop(process):
    """Ends a process group this script started, and waits for it."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def clipboard(display, target=None):
    command = ["xclip", "-selection", "clipboard", "-o"]
    if target:
        command[3:3] = ["-t", target]
    result = subprocess.run(command, env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=20)
    return result.stdout.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--extension-id", required=True)
    parser.add_argument("--extension", required=True)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--display", dest="display", action="store_true", default=True)
    parser.add_argument("--no-display", dest="display", action="store_false")
    args = parser.parse_args()

    chromium = shutil.which(args.chromium)
    if chromium is None:
        print("SKIPPED: chromium is not installed (Debian package 'chromium'; scripts/install-deps.sh installs it)")
        return SKIPPED
    if args.display and (shutil.which("Xvfb") is None or shutil.which("xclip") is None):
        fail("Xvfb and xclip are needed for the display run")
    derived = extension_id_of(os.path.join(args.extension, "manifest.json"))
    if derived != args.extension_id:
        fail("the test extension's key gives the ID %s, the host was built for %s" % (derived, args.extension_id))

    work = tempfile.mkdtemp(prefix="corvanta-browser-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Collector)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    xvfb = None
    browser = None
    try:
        extension = os.path.join(work, "extension")
        shutil.copytree(args.extension, extension)
        with open(os.path.join(extension, "config.js"), "w", encoding="utf-8") as f:
            f.write('const COLLECTOR_URL = "http://127.0.0.1:%d/";\n' % server.server_address[1])

        # The native-messaging manifest in the temporary profile, as the installer writes it,
        # allowing the test extension.
        profile = os.path.join(work, "profile")
        hosts = os.path.join(profile, "NativeMessagingHosts")
        os.makedirs(hosts)
        manifest = {
            "allowed_origins": ["chrome-extension://%s/" % args.extension_id],
            "description": "Corvanta browser integration",
            "name": "com.corvanta.host",
            "path": os.path.abspath(args.host),
            "type": "stdio",
        }
        with open(os.path.join(hosts, "com.corvanta.host.json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f, indent=2, sort_keys=True)

        home = os.path.join(work, "home")
        os.makedirs(home)
        environment = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(work, "data"),
                           XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"),
                           DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-session-bus"),
                           DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-system-bus"))
        environment.pop("WAYLAND_DISPLAY", None)
        if args.display:
            xvfb, display = start_xvfb()
            environment["DISPLAY"] = display
            environment["QT_QPA_PLATFORM"] = "xcb"
        else:
            environment.pop("DISPLAY", None)
            environment.pop("QT_QPA_PLATFORM", None)

        # No sandbox: Chromium needs it off as root, and containers often lack the user
        # namespaces it would use otherwise; this browser only ever shows about:blank and
        # our own extension.
        command = [chromium, "--no-sandbox", "--headless=new", "--disable-background-networking", "--no-first-run",
                   "--no-default-browser-check", "--disable-gpu", "--disable-dev-shm-usage",
                   "--disable-component-update", "--user-data-dir=" + profile,
                   "--disable-features=DisableLoadExtensionCommandLineSwitch",
                   "--disable-extensions-except=" + extension, "--load-extension=" + extension, "about:blank"]
        browser_log = open(os.path.join(work, "chromium.log"), "wb")
        browser = subprocess.Popen(command, env=environment, stdout=browser_log, stderr=subprocess.STDOUT,
                                   start_new_session=True)

        replies = {}
        events = []
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while time.monotonic() < deadline:
            try:
                entry = Collector.entries.get(timeout=1)
            except queue.Empty:
                if browser.poll() is not None:
                    break
                continue
            events.append(entry)
            if entry.get("event") == "reply":
                replies[entry["request"]["type"]] = entry["reply"]
            if entry.get("event") in ("done", "disconnected", "connectFailed"):
                break
        if set(replies) != {"status", "generate", "copy"}:
            browser_log.flush()
            with open(os.path.join(work, "chromium.log"), "rb") as f:
                tail = f.read()[-3000:].decode("utf-8", "replace")
            fail("the extension did not get every reply within %d s; events: %s\nchromium said:\n%s"
                 % (ANSWER_TIMEOUT, json.dumps(events), tail))

        status = replies["status"]
        if status != {"v": 1, "state": "locked", "hasVault": False, "biometrics": False}:
            fail("status answered %s" % json.dumps(status))
        value = replies["generate"].get("value")
        if replies["generate"].get("v") != 1 or not isinstance(value, str) or len(value) != 20:
            fail("generate answered %s" % json.dumps(replies["generate"]))
        if args.display:
            if replies["copy"] != {"v": 1, "ok": True}:
                fail("copy answered %s" % json.dumps(replies["copy"]))
            # The host has gone with the port; the clipboard owner it left behind serves the
            # value, marked as a secret for clipboard history tools.
            if clipboard(environment["DISPLAY"]) != COPIED_VALUE:
                fail("the clipboard does not hold the copied value")
            if "x-kde-passwordManagerHint" not in clipboard(environment["DISPLAY"], "TARGETS"):
                fail("the clipboard does not carry the secret hint")
        elif replies["copy"] != {"v": 1, "error": "Could not copy to the clipboard."}:
            fail("copy without a display answered %s" % json.dumps(replies["copy"]))
        print("browser end to end: %s" % json.dumps(replies))
        return 0
    finally:
        stop(browser)
        stop(xvfb)  # the clipboard owner leaves with its display
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
