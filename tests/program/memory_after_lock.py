#!/usr/bin/python3
"""The real program after a lock: no copy of a vault secret stays anywhere it could be read.

    memory_after_lock.py CORVANTA DEMO-SERVER [--round NAME ...] [--jobs N] [--explain] [--pause SECONDS]

The demo server (corvanta-demo-server --distinct-secrets --organization) serves an account
whose every secret is random, distinct and long, shared logins included, and that shares items
through organisations; it also gives the account's RSA private key and the organisations' keys. Each round starts the built program afresh, as the
test's own child (so that it may read the program's memory), on an X display, a D-Bus
session, a HOME and runtime folders of its own, with freed memory of every size overwritten
(MALLOC_PERTURB_, no thread cache): only live copies are left to find. The round logs in,
does one thing that puts secrets on the screen, then locks, and for up to 5 s looks for:

  - every secret and the master password, in UTF-8 and in UTF-16LE, and the 32 bytes of
    the master key derived from it, in every writable mapping of the process (a thread's
    stack included, that of a thread that ended too); so too each organisation key's two
    halves, and the account's private key: its PKCS#8 DER, and its private exponent and
    first prime as the DER holds them (big-endian) and as OpenSSL's numbers hold them
    (little-endian);
  - every secret in the PRIMARY and CLIPBOARD selections;
  - any accessible control that is not on the allow-list of what a locked program may show
    (the lock screen and the menus), and any accessible text that holds a secret.

Rounds (the dialogs are modal, so one thing at a time), each locked by the lock shortcut
(Ctrl+Shift+L) and, in a round of its own, by a screen saver's ActiveChanged(true) on the
round's session bus:

  reveal        the Mail login's secrets revealed in the item detail
  large-type    its password shown in large type
  codes         the one-time codes list
  editor        the Mail login open in the editor
  generator     the quick-access panel (File > Quick Access, Ctrl+Shift+A) left on its
                generator page
  generated     on that page, the generated password copied by hand (a triple click and
                Ctrl+C), regenerated and the new one copied too: the round looks for both
                generated passwords as well, which it reads from CLIPBOARD
  selection     the revealed password selected with the mouse (a triple click)
  master-password  the vault locked, the master password typed again on the lock screen,
                revealed and selected there (a triple click, then Ctrl+A), and the vault
                unlocked with it
  unlock        the vault locked and unlocked with the master password on the lock screen,
                as a person does (the key is derived anew)
  refused-login the login first refused (a wrong master password), then logged in with the
                right one
  reprompt      the Bank login, which asks for the master password, revealed after the master
                password was typed into its prompt
  shared        the shared login whose password its organisation hides shown in the detail
                ("Hidden by Family"), then a shared login of the same organisation opened
                and its password revealed

A failure names the round, the secret (never its value), where the copy was found (the
mapping and its form, or the selection, or the control) and a few addresses to look at.
--explain adds the bytes around each copy (every secret in them replaced by its name): a
malloc chunk's size word, a string's header or the markup around it tell whose copy it is.
--pause keeps a failed round's program running that many seconds for a debugger (its pid
is printed). Exits 77 (skipped) only when a tool it needs is missing.
"""

import argparse
import base64
import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import corvanta_ui  # noqa: E402

SKIP = 77
ACTIONS = ("reveal", "large-type", "codes", "editor", "generator", "generated", "selection", "master-password",
           "unlock", "refused-login", "reprompt", "shared")
LOCKS = ("shortcut", "screen-saver")
ROUNDS = [f"{action}/{lock}" for lock in LOCKS for action in ACTIONS]
SETTLE_SECONDS = 5
ITEM = "Mail"  # the login with a password, a seed and a text and a hidden field
REPROMPT_ITEM = "Bank"  # the login that asks for the master password
HIDDEN_ITEM = "Kids tablet"  # a shared login whose password Family hides from the person
SHARED_ITEM = "Streaming"  # a shared login of Family the person may see
MASTER = "master password"  # the name the account's master password is reported by
MASTER_KEY = "master key"  # the name the key derived from it is reported by

# What a locked program may still offer through the accessibility tree: the lock screen's
# controls and the menus. Every other control that acts (a button, a list row, a field) is
# reported, whatever its name.
ALLOWED_CONTROLS = {
    # the lock screen
    ("password text", "Master password"),
    ("text", "Master password"),
    ("push button", "Reveal Master password"),
    ("push button", "Unlock"),
    ("push button", "Unlock with system password"),
    ("push button", "Log Out"),
    # the menus
    ("menu bar", ""),
    ("menu", "File"),
    ("menu item", "File"),
    ("menu item", "Quick Access"),
    ("menu item", "Back Up Vault…"),
    ("menu item", "Settings…"),
    ("menu item", "Quit"),
    # an unnamed button (a text field's own clear or show action) names no value
    ("push button", ""),
}
# In the quick-access panel (its window is named "Corvanta"), also its locked page and its
# other pages' fixed controls, which act on no vault value (the generator makes new passwords;
# its "Copy Password" is allowed there only, not in the item detail).
PANEL_TITLE = "Corvanta"
ALLOWED_PANEL_CONTROLS = ALLOWED_CONTROLS | {
    ("push button", "Unlock to Generate"),
    ("push button", "Open Corvanta"),
    ("text", "Search"),
    ("push button", "Generate"),
    ("push button", "Lock"),
    ("push button", "Back"),
    ("text", "Generated password"),
    ("push button", "Regenerate"),
    ("check box", "Password"),
    ("check box", "Passphrase"),
    ("push button", "Decrease"),
    ("push button", "Increase"),
    ("check box", "Numbers"),
    ("check box", "Symbols"),
    ("check box", "Capitalize"),
    ("check box", "Include number"),
    ("push button", "Copy Password"),
}
# The account's names and user names: not secret, but no business of a locked program's.
VAULT_TEXTS = {"Mail", "Bank", "Visa", "Travel identity", "alex.mail", "alex.bank", "Family router", HIDDEN_ITEM,
               SHARED_ITEM, "Build server", "shared-user", "Shared logins", "Engineering"}
# Roles that only lay out or label: they act on nothing.
PASSIVE_ROLES = {"application", "frame", "window", "dialog", "filler", "panel", "label", "static", "separator",
                 "icon", "image", "scroll pane", "viewport", "scroll bar", "layered pane", "root pane",
                 "redundant object", "unknown", "section", "heading", "status bar", "tool tip", "page tab list",
                 "split pane", "grouping", "form", "canvas"}


class RoundFailure(Exception):
    """The round could not get to its lock (the program did not do what the step waited for)."""


# --- memory ------------------------------------------------------------------------------

def writable_mappings(pid):
    """(start, end, description) of every writable mapping of the process."""
    found = []
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
        for line in maps:
            fields = line.split(None, 5)
            start, end = (int(part, 16) for part in fields[0].split("-"))
            if "w" not in fields[1]:
                continue
            name = fields[5].strip() if len(fields) > 5 else ""
            found.append((start, end, f"{fields[0]} {fields[1]} {name or '[anonymous]'}"))
    return found


def read_range(memory, start, end):
    """The bytes of [start, end); a part that cannot be read (a guard page) reads as zeros."""
    try:
        return os.pread(memory, end - start, start)
    except OSError:
        pieces = []
        for page in range(start, end, 4096):
            try:
                pieces.append(os.pread(memory, min(4096, end - page), page))
            except OSError:
                pieces.append(bytes(min(4096, end - page)))
        return b"".join(pieces)


def needles(secrets):
    """(secret name, form, bytes) for every text secret in UTF-8 and UTF-16LE, and every
    secret given as bytes as it is."""
    found = []
    for name, value in secrets.items():
        if isinstance(value, bytes):
            found.append((name, "bytes", value))
        else:
            found += [(name, form, value.encode(encoding))
                      for form, encoding in (("UTF-8", "utf-8"), ("UTF-16LE", "utf-16-le"))]
    return found


def account_keys(demo):
    """{name: bytes} of the keys the demo server gives: each organisation key's halves (an
    encryption key and a MAC key, which need not be kept side by side), and the account's
    private key as its DER, and its private exponent and first prime in both byte orders
    (a 64-byte run of each: enough to be unmistakable)."""
    from cryptography.hazmat.primitives.serialization import load_der_private_key

    found = {}
    for name, text in demo["keys"].items():
        value = base64.b64decode(text)
        if name == "private key":
            numbers = load_der_private_key(value, password=None).private_numbers()
            found["private key (DER)"] = value
            for label, number in (("private exponent", numbers.d), ("first prime", numbers.p)):
                size = (number.bit_length() + 7) // 8
                found[f"private key's {label} (big-endian)"] = number.to_bytes(size, "big")[64:128]
                found[f"private key's {label} (little-endian)"] = number.to_bytes(size, "little")[64:128]
        else:
            found[f"{name} (encryption half)"] = value[:32]
            found[f"{name} (MAC half)"] = value[32:]
    return found


def master_key(demo):
    """The demo account's master key: PBKDF2-HMAC-SHA256 of the master password with the
    trimmed, lower-cased e-mail as the salt, 600,000 rounds, as the demo server registers it."""
    return hashlib.pbkdf2_hmac("sha256", demo["password"].encode("utf-8"),
                               demo["email"].strip().lower().encode("utf-8"), 600000, 32)


def scan_memory(pid, secrets):
    """{(secret name, form, mapping): [addresses]} of every copy in a writable mapping."""
    wanted = needles(secrets)
    longest = max(len(needle) for _, _, needle in wanted)
    found = {}
    chunk = 32 << 20
    try:
        memory = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
    except PermissionError as error:
        # Only a parent (or root) may read a child's memory, and only while the child stays
        # dumpable (it never calls prctl(PR_SET_DUMPABLE, 0)).
        raise RoundFailure(f"cannot read the program's memory ({error}): is it still dumpable, and does "
                           "/proc/sys/kernel/yama/ptrace_scope allow a parent to read its child?") from error
    try:
        for start, end, description in writable_mappings(pid):
            for base in range(start, end, chunk):
                data = read_range(memory, base, min(end, base + chunk + longest))
                for name, form, needle in wanted:
                    at = data.find(needle)
                    while at >= 0:
                        if at < chunk:  # the overlap's hits belong to the next chunk
                            found.setdefault((name, form, description), []).append(base + at)
                        at = data.find(needle, at + 1)
    finally:
        os.close(memory)
    return found


# --- selections and the accessibility tree ------------------------------------------------

def selection_text(selection):
    """What the selection ("primary" or "clipboard") holds as text; None when its owner did
    not answer within 3 s."""
    try:
        result = subprocess.run(["xclip", "-o", "-selection", selection], capture_output=True, timeout=3,
                                check=False)
    except subprocess.TimeoutExpired:
        return None
    return result.stdout.decode("utf-8", errors="replace")


def selection_holders(secrets):
    """["PRIMARY holds <name>", ...] for every secret either selection holds."""
    findings = []
    for selection in ("primary", "clipboard"):
        text = selection_text(selection)
        if text is None:
            findings.append(f"{selection.upper()}: its owner did not answer within 3 s")
            continue
        findings += [f"{selection.upper()} holds {name}" for name, value in secrets.items() if value in text]
    return findings


def accessible_findings(window, secrets):
    """What the accessibility tree still offers: controls off the allow-list, texts holding a secret."""
    Atspi = window._atspi
    application = window._application()
    if application is None:
        return ["the program shows nothing in the accessibility tree"]
    findings = []

    def texts_of(node):
        texts = [node.get_name() or "", node.get_description() or ""]
        try:
            text = node.get_text_iface()
            if text is not None:
                texts.append(text.get_text(0, text.get_character_count()) or "")
        except Exception:
            pass
        return texts

    def walk(node, depth, path, allowed_controls):
        if node is None or depth > 40:
            return
        try:
            role = node.get_role_name()
            name = node.get_name() or ""
            states = node.get_state_set()
            showing = states.contains(Atspi.StateType.SHOWING)
            action = node.get_action_iface()
            acts = action is not None and action.get_n_actions() > 0
            children = [node.get_child_at_index(index) for index in range(node.get_child_count())]
            texts = texts_of(node)
        except Exception:  # a widget destroyed while we walked
            return
        # A name that is itself a leaked secret is reported by the secret's name only.
        shown_name = "<a secret>" if any(value in (name or "") for value in secrets.values()) else name
        where = f"{role} {shown_name!r}" + ("" if showing else " (hidden)") + f" in {path}"
        for secret, value in secrets.items():
            if any(value in text for text in texts):
                findings.append(f"accessible {where} shows {secret}")
        if any(text in VAULT_TEXTS for text in texts):
            findings.append(f"accessible {where} shows an item's name or user name")
        allowed = (role, name) in allowed_controls or role in PASSIVE_ROLES
        if (acts or role in corvanta_ui.TEXT_ROLES) and not allowed:
            findings.append(f"accessible control {where} remains")
        for child in children:
            walk(child, depth + 1, f"{path} > {role} {name!r}", allowed_controls)

    for index in range(application.get_child_count()):
        top = application.get_child_at_index(index)
        try:
            title = top.get_name() or ""
            label = f"{top.get_role_name()} {title!r}"
        except Exception:
            continue
        walk(top, 0, label, ALLOWED_PANEL_CONTROLS if title == PANEL_TITLE else ALLOWED_CONTROLS)
    return findings


# --- one round ---------------------------------------------------------------------------

def wait_until(what, test, timeout=20):
    """The first true value of test(); RoundFailure saying `what` (a text, or a function that
    gives it when the wait failed) when none came within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(0.2)
    raise RoundFailure(f"{what() if callable(what) else what} within {timeout} s")


def find_node(window, test):
    for node in window.nodes():
        if test(node):
            return node
    return None


def open_item(window, item=ITEM):
    if not wait_until(f"no row named {item}", lambda: window.select_item(item)):
        raise RoundFailure(f"no row named {item}")
    wait_until(f"the detail of {item} shows no password row",
               lambda: find_node(window, lambda n: n.name == "Reveal Password"))


def click_named(window, role, name, timeout=20):
    node = wait_until(lambda: f"no {role} {name!r} showed (the program shows: {window.describe()})",
                      lambda: window.find(role, name), timeout)
    window.click(node)


def reveal_password(window, secrets):
    open_item(window)
    click_named(window, "push button", "Reveal Password")
    return wait_until("the revealed password does not show",
                      lambda: find_node(window, lambda n: n.name == secrets[f"{ITEM} password"]))


def popup_at(window, x, y):
    """(left, top, width, height) of the program's small window that opened at (x, y), if any."""
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(window.process.pid), ""],
                            capture_output=True, text=True, check=False).stdout.split()
    for identifier in listed:
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", identifier], capture_output=True,
                               text=True, check=False).stdout
        geometry = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        try:
            left, top = int(geometry["X"]), int(geometry["Y"])
            width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        except (KeyError, ValueError):
            continue
        if abs(left - x) <= 8 and abs(top - y) <= 8 and height < 200:
            return left, top, width, height
    return None


def open_generator(window):
    window.key("ctrl+shift+a")
    wait_until("the quick-access panel shows no focused search field", lambda: window.is_focused("text", "Search"))
    click_named(window, "push button", "Generate")
    wait_until("the quick-access panel shows no generator page", lambda: window.find("push button", "Back"))


def copy_generated(window, before):
    """Copies the shown generated password by hand (a triple click on it, then Ctrl+C) and
    returns it as CLIPBOARD holds it, once that is no longer `before`."""
    value = wait_until("the generator page shows no generated password",
                       lambda: find_node(window, lambda n: n.name == "Generated password"))
    window.triple_click(value)
    window.key("ctrl+c")

    def copied():
        text = (selection_text("clipboard") or "").strip()
        return text if len(text) >= 12 and text != before else None

    return wait_until("Ctrl+C on the selected generated password put no new value on CLIPBOARD", copied, 10)


def act(window, action, secrets):
    """Puts the round's secrets on the screen, and waits until they show. A round that makes
    secrets of its own adds them to `secrets`."""
    if action == "reveal":
        open_item(window)
        for node in [n for n in window.nodes() if n.name.startswith("Reveal ")]:
            window.click(node)
        wait_until("the revealed password does not show",
                   lambda: find_node(window, lambda n: n.name == secrets[f"{ITEM} password"]))
    elif action == "large-type":
        open_item(window)
        caption = wait_until("no Password caption", lambda: find_node(
            window, lambda n: n.role == "label" and n.name == "Password"))
        x, y = caption.centre()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"], check=True)
        # The row's menu ("Copy", "Show in Large Type") is not in the accessibility tree: its
        # window is found at the click and its lower item clicked.
        left, top, width, height = wait_until("no menu opened at the click", lambda: popup_at(window, x, y), 10)
        subprocess.run(["xdotool", "mousemove", "--sync", str(left + width // 2), str(top + height * 3 // 4),
                        "click", "1"], check=True)
        wait_until("the large type window shows no Done button", lambda: window.find("push button", "Done"))
    elif action == "codes":
        window.click(wait_until("no Codes entry in the sidebar", lambda: find_node(
            window, lambda n: n.name == "Codes" and n.role in ("list item", "table cell", "tree item"))))
        wait_until("the codes list shows no one-time code", lambda: find_node(
            window, lambda n: n.name.startswith(ITEM) and n.role in ("list item", "table cell", "tree item")))
    elif action == "editor":
        open_item(window)
        click_named(window, "push button", "Edit")
        wait_until("the editor shows no Save button", lambda: window.find("push button", "Save"))
    elif action == "generator":
        open_generator(window)
    elif action == "generated":
        open_generator(window)
        secrets["generated password"] = copy_generated(window, None)
        click_named(window, "push button", "Regenerate")
        secrets["regenerated password"] = copy_generated(window, secrets["generated password"])
    elif action == "selection":
        value = reveal_password(window, secrets)
        window.triple_click(value)
        wait_until("a triple click on the revealed password did not select it into PRIMARY",
                   lambda: f"PRIMARY holds {ITEM} password" in selection_holders(secrets), timeout=10)
    elif action == "reprompt":
        if not wait_until(f"no row named {REPROMPT_ITEM}", lambda: window.select_item(REPROMPT_ITEM)):
            raise RoundFailure(f"no row named {REPROMPT_ITEM}")
        click_named(window, "push button", "Reveal Password")
        wait_until("the master-password prompt did not open", lambda: window.find("text", "Master password"))
        window.type_into("text", "Master password", secrets[MASTER])
        window.key("Return")
        wait_until("the password of the item that asks for the master password does not show",
                   lambda: find_node(window, lambda n: n.name == secrets[f"{REPROMPT_ITEM} password"]), timeout=120)
    elif action == "unlock":
        lock(window, "shortcut")
        window.wait_for_screen("lock")
        window.type_into("text", "Master password", secrets[MASTER])
        window.key("Return")
        window.wait_for_screen("browser", timeout=120)
    elif action == "shared":
        if not wait_until(f"no row named {HIDDEN_ITEM}", lambda: window.select_item(HIDDEN_ITEM)):
            raise RoundFailure(f"no row named {HIDDEN_ITEM}")
        wait_until(f"the detail of {HIDDEN_ITEM} does not say its password is hidden by Family",
                   lambda: find_node(window, lambda n: n.name == "Hidden by Family"))
        open_item(window, SHARED_ITEM)
        click_named(window, "push button", "Reveal Password")
        wait_until(f"the revealed password of {SHARED_ITEM} does not show",
                   lambda: find_node(window, lambda n: n.name == secrets[f"{SHARED_ITEM} password"]))
    elif action == "master-password":
        lock(window, "shortcut")
        window.wait_for_screen("lock")
        window.type_into("text", "Master password", secrets[MASTER])
        click_named(window, "push button", "Reveal Master password")
        wait_until("the eye button did not reveal the master password",
                   lambda: window.find("push button", "Hide Master password"))
        window.triple_click(window.find("text", "Master password"))
        window.key("ctrl+a")
        time.sleep(0.5)
        window.key("Return")
        window.wait_for_screen("browser", timeout=120)


def lock(window, how):
    if how == "shortcut":
        window.key("ctrl+shift+l")
    else:
        subprocess.run(["gdbus", "emit", "--session", "--object-path", "/org/freedesktop/ScreenSaver", "--signal",
                        "org.freedesktop.ScreenSaver.ActiveChanged", "true"], check=True,
                       stdout=subprocess.DEVNULL)


def neighbourhood(pid, address, secrets, before=96, after=96):
    """The bytes around a copy as hex and text lines, every secret in them replaced by its
    name: what sits next to a copy (a message header, a string's length, a malloc chunk's
    size word) tells whose it is."""
    memory = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
    try:
        data = os.pread(memory, before + after, address - before)
    except OSError:
        return "        (unreadable)"
    finally:
        os.close(memory)
    for name, form, needle in needles(secrets):
        encoding = "utf-16-le" if form == "UTF-16LE" else "utf-8"
        data = data.replace(needle, (f"<{name}>".encode(encoding) + b"#" * len(needle))[:len(needle)])
    lines = []
    for offset in range(0, len(data), 16):
        row = data[offset:offset + 16]
        text = "".join(chr(byte) if 32 <= byte < 127 else "." for byte in row)
        lines.append(f"        {address - before + offset:#x}: {row.hex(' '):<47}  {text}")
    return "\n".join(lines)


def check_after_lock(window, secrets, keys, explain=False):
    """The findings of one look, grouped: memory, selections, accessibility, screen. `keys`:
    secrets as bytes, looked for in memory only."""
    pid = window.process.pid
    findings = []
    if window.screen() != "lock":
        findings.append("screen: the main window shows no lock screen (the lock did not take)")
    for (name, form, mapping), addresses in sorted(scan_memory(pid, dict(secrets, **keys)).items()):
        shown = ", ".join(hex(a) for a in addresses[:4]) + (" …" if len(addresses) > 4 else "")
        findings.append(f"memory: {name} in {form}, {len(addresses)}x in {mapping} at {shown}")
        if explain:
            findings[-1] += "\n" + neighbourhood(pid, addresses[0], dict(secrets, **keys))
    findings += [f"selection: {finding}" for finding in selection_holders(secrets)]
    findings += [f"accessibility: {finding}" for finding in accessible_findings(window, secrets)]
    return findings


def redacted(findings, secrets):
    """The findings with every secret's value replaced by its name: a widget's name may be a
    revealed secret, and the test's output must never show one."""
    out = []
    for finding in findings:
        for name, value in secrets.items():
            finding = finding.replace(value, f"<{name}>")
        out.append(finding)
    return out


def every_secret(demo):
    """What every round looks for, and the output never shows: the items' secrets and the
    master password (typed on the login screen, and in one round on the lock screen too)."""
    return dict(demo["secrets"], **{MASTER: demo["password"]})


def run_round(name, demo, pause, explain):
    """Inside the round's own D-Bus session. Returns the round's findings (empty: clean), the
    secrets' values (the account's and those the round made) replaced by their names."""
    secrets = every_secret(demo)
    return redacted(look_after_round(name, demo, secrets, pause, explain), secrets)


def log_in(window, demo, password):
    """Fills the login screen and presses Return in the master password field."""
    for field, text in (("Server URL", demo["serverURL"]), ("Email", demo["email"]), ("Master password", password)):
        if not window.set_text(field, text):
            window.type_into("text", field, text)
    window.click(window.find("text", "Master password"))
    window.key("Return")


def look_after_round(name, demo, secrets, pause, explain):
    action, how = name.split("/")
    keys = dict(account_keys(demo), **{MASTER_KEY: master_key(demo)})
    launcher = corvanta_ui.start_accessibility_bus()
    log_path = os.path.join(os.environ["HOME"], "corvanta.log")
    env = dict(os.environ)
    env.update(MALLOC_PERTURB_="165", GLIBC_TUNABLES="glibc.malloc.tcache_count=0")
    try:
        with corvanta_ui.OwnDisplay(), open(log_path, "wb") as log:
            env["DISPLAY"] = os.environ["DISPLAY"]
            window = corvanta_ui.CorvantaWindow(demo["binary"], env=env, log=log)
            try:
                window.wait_for_screen("login")
                if action == "refused-login":
                    log_in(window, demo, "not " + demo["password"])
                    wait_until("the wrong master password was not refused",
                               lambda: window.screen() == "login"
                               and find_node(window, lambda n: "incorrect" in n.name.lower()), timeout=120)
                log_in(window, demo, demo["password"])
                window.wait_for_screen("browser", timeout=120)
                # The scan must see what an unlocked program holds, or its silence after the
                # lock means nothing.
                before = {found[0] for found in scan_memory(window.process.pid, dict(secrets, **keys))}
                if f"{ITEM} password" not in before:
                    raise RoundFailure(f"the unlocked program's memory shows no copy of the {ITEM} password: "
                                       "the scan cannot see the program's memory")
                if "Family key (encryption half)" not in before:
                    raise RoundFailure("the unlocked program's memory shows no copy of Family's key: the shared "
                                       "vault did not open, or the scan does not know how the key is kept")
                act(window, action, secrets)
                # The account's secrets are never copied: one on the clipboard now would be the
                # round's own doing. (The generated passwords are copied, and go with the lock.)
                if any(finding.startswith("CLIPBOARD holds") for finding in selection_holders(every_secret(demo))):
                    raise RoundFailure(f"the {action} step put a secret on the clipboard")
                time.sleep(0.5)  # let the screen settle as a person would see it
                lock(window, how)
                deadline = time.monotonic() + SETTLE_SECONDS
                while True:
                    findings = check_after_lock(window, secrets, keys)
                    if not findings or time.monotonic() >= deadline:
                        break
                    time.sleep(0.5)
                if findings and explain:
                    findings = check_after_lock(window, secrets, keys, explain=True)
                if findings and pause > 0:
                    print(f"round {name}: program pid {window.process.pid} kept for {pause} s", file=sys.stderr,
                          flush=True)
                    time.sleep(pause)
                return findings
            finally:
                window.close()
    except (corvanta_ui.UiError, RoundFailure) as error:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            said = log.read().strip()
        return [f"round did not reach its check: {error}" + (f"\nthe program said:\n{said}" if said else "")]
    finally:
        launcher.terminate()


# --- the whole test ----------------------------------------------------------------------

def private_environment(scratch):
    env = dict(os.environ)
    for name in ("home", "runtime", "data", "config", "cache"):
        os.makedirs(os.path.join(scratch, name), mode=0o700)
    env.update(HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"),
               XDG_DATA_HOME=os.path.join(scratch, "data"), XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               XDG_CACHE_HOME=os.path.join(scratch, "cache"),
               # No system bus: no real logind may lock (or fail to lock) a round.
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(scratch, "no-system-bus"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "MALLOC_PERTURB_", "GLIBC_TUNABLES"):
        env.pop(name, None)
    return env


def start_server(server):
    process = subprocess.Popen([server, "--distinct-secrets", "--organization"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, env={k: v for k, v in os.environ.items() if not k.startswith("CORVANTA_DEMO")})
    line = process.stdout.readline()
    if not line:
        process.kill()
        raise SystemExit("the demo server printed no line")
    demo = json.loads(line)
    secrets = demo["secrets"]
    short = [name for name, value in secrets.items() if len(value) < 12]
    nested = [(a, b) for a in secrets for b in secrets if a != b and secrets[a] in secrets[b]]
    if short or nested or len(secrets) < 11 or set(demo.get("keys", {})) != {"private key", "Family key", "Acme key"}:
        process.kill()
        raise SystemExit(f"the demo server's secrets are not long and distinct: {short} {nested}")
    return process, demo


def run_outer_round(name, demo, binary, pause, explain):
    with tempfile.TemporaryDirectory(prefix="corvanta-memtest-") as scratch:
        env = private_environment(scratch)
        command = ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__), "--inner", name,
                   "--pause", str(pause)] + (["--explain"] if explain else [])
        request = json.dumps(dict(demo, binary=binary))
        # The secrets go on standard input, never on a command line.
        # With --pause the round's messages (the kept program's pid) show at once.
        result = subprocess.run(command, env=env, input=request, stdout=subprocess.PIPE,
                                stderr=None if pause > 0 else subprocess.PIPE, text=True, timeout=240 + pause,
                                check=False)
        try:
            return json.loads(result.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return redacted([f"round ended with status {result.returncode} and no result; it said:\n{result.stderr}"],
                            every_secret(demo))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?")
    parser.add_argument("server", nargs="?")
    parser.add_argument("--round", action="append", choices=ROUNDS, help="run only these rounds")
    parser.add_argument("--jobs", type=int, default=4, help="rounds run at the same time")
    parser.add_argument("--pause", type=int, default=0,
                        help="keep a failed round's program running this many seconds (its pid is printed)")
    parser.add_argument("--explain", action="store_true",
                        help="show the (redacted) bytes around each copy found")
    parser.add_argument("--inner")
    arguments = parser.parse_args()
    if arguments.inner:
        demo = json.loads(sys.stdin.readline())
        print(json.dumps(run_round(arguments.inner, demo, arguments.pause, arguments.explain)))
        return 0

    missing = corvanta_ui.missing_tools()
    missing += [tool for tool in ("dbus-run-session", "xclip") if shutil.which(tool) is None]
    try:
        import cryptography  # noqa: F401  (reads the private key's numbers)
    except ImportError:
        missing.append("python3-cryptography")
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP
    for path in (arguments.binary, arguments.server):
        if path is None or not os.access(path, os.X_OK):
            print(f"no program at {path}", file=sys.stderr)
            return 1

    server, demo = start_server(arguments.server)
    rounds = arguments.round or ROUNDS
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
            results = dict(zip(rounds, pool.map(
                lambda name: run_outer_round(name, demo, arguments.binary, arguments.pause, arguments.explain),
                rounds)))
    finally:
        server.stdin.close()
        server.wait(10)
    failed = 0
    for name in rounds:
        findings = results[name]
        if findings:
            failed += 1
            print(f"FAIL round {name}:")
            for finding in findings:
                print("    " + finding)
        else:
            print(f"ok   round {name}: nothing left after the lock")
    # The secrets' values never reach the output: every finding names them.
    print(f"{failed} of {len(rounds)} rounds left secrets after the lock" if failed else "every round clean")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
