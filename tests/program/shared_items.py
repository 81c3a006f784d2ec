#!/usr/bin/python3
"""Items shared through organisations, in the real programs.

    shared_items.py CORVANTA DEMO_SERVER KRVHOST EXTENSION_ID

The demo server (--distinct-secrets --organization) serves an account that shares items through
"Family" (a writable collection "Shared logins" and a read-only one, "Kids", that hides
passwords) and "Acme" (a read-only collection), with a membership that waits, a suspended
organisation and one whose key is damaged; its line gives the shared logins' random secrets
and the organisations' keys. The real program logs in and:

  - lists every shared login, marked shared, and the sidebar's vaults and collections, and
    says under the list which organisations could not be opened and why; choosing a vault
    narrows the list to its items;
  - shows the login whose password Family hides as "Hidden by Family", with nothing to reveal
    or copy and no Edit, and the read-only login of Acme without Edit;
  - renames the editable "Family router": the server stores it under Family, in the same
    collection, and its new name and its kept password open under Family's key;
  - is refused on "Streaming" once an administrator made "Shared logins" read-only while its
    editor was open: the server's sentence shows, and the server still holds the old item.

Then the browser host (KRVHOST, started as the browser starts it for the product's extension
EXTENSION_ID, over the vault folder the program wrote) unlocks with the master password, lists
the shared logins for their website without any secret in the list, and fills the hidden
password of "Kids tablet".

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import base64
import json
import os
import struct
import subprocess
import sys

import login_pages
from login_pages import corvanta_ui

sys.path.insert(0, os.path.join(login_pages.SOURCE, "scripts", "vectors"))
try:
    import vaultcrypto  # opens the stored item with the cryptography package, not with our code
except ImportError:
    vaultcrypto = None

FAMILY = "0a000000-0000-4000-8000-000000000001"
SHARED_LOGINS = "0c000000-0000-4000-8000-000000000001"
EDITABLE = "0e000000-0000-4000-8000-000000000001"  # "Family router", in "Shared logins"
HIDDEN = "0e000000-0000-4000-8000-000000000002"  # "Kids tablet", in "Kids"
IN_TWO = "0e000000-0000-4000-8000-000000000003"  # "Streaming", in "Kids" and "Shared logins"
SHARED_ROWS = ("Build server", "Family router", "Kids tablet", "Streaming")
PERSONAL_ROWS = ("Bank", "Mail", "Travel documents", "Travel identity", "Visa")
SIDEBAR = ("Vaults", "Personal", "Acme", "Family", "Collections", "Engineering, Acme", "Kids, Family",
           "Shared logins, Family")
NOTICES = ("Shared items of Broken could not be opened.\n"
           "Dormant is suspended; its shared items are not available.\n"
           "Waiting Club: waiting for an administrator to confirm you.")
RENAMED = "Family router at home"
REFUSED_NAME = "Streaming for everyone"
REFUSAL = "You do not have permissions to edit this."
# Passed into the test's own session, which starts this file again with two arguments.
HOST_VARIABLE = "CORVANTA_TEST_KRVHOST"
EXTENSION_VARIABLE = "CORVANTA_TEST_EXTENSION_ID"


def press(window, name):
    window.click(corvanta_ui.wait_for(window, f"button {name}", lambda: window.find("push button", name)))


def rows(window):
    """The names of the item list's rows, as read out (name, then what the row adds)."""
    found, inside = [], False
    for node in window.nodes():
        if node.role == "list":
            inside = node.name == "Items"
        elif inside and node.role == "list item":
            found.append(node.name)
        elif inside:
            break
    return found


def item_names(listed):
    """The items' names of rows read out as rows() gives them, sorted."""
    return sorted(row.split(",")[0] for row in listed)


def secrets_shown(window, secrets):
    """The names of the secrets any showing widget reads out."""
    return sorted({name for node in window.nodes() for name, value in secrets.items() if value in node.name})


def check_lists(window):
    def every_item():
        found = rows(window)
        return found if item_names(found) == sorted(PERSONAL_ROWS + SHARED_ROWS) else None

    listed = corvanta_ui.wait_for(window, "every personal and shared item in the list", every_item)
    unmarked = [row for row in SHARED_ROWS if f"{row}, Shared, shared-user" not in listed]
    if unmarked:
        raise corvanta_ui.UiError(f"shared rows not marked shared: {unmarked}; the list reads {listed}")
    names = [node.name for node in window.nodes() if node.role == "list item"]
    missing = [entry for entry in SIDEBAR if entry not in names]
    if missing or names.index("Vaults") > names.index("Collections"):
        raise corvanta_ui.UiError(f"the sidebar lacks {missing} or is out of order: {names}")
    if window.find("label", NOTICES) is None:
        raise corvanta_ui.UiError("the organisations that could not be opened are not named under the list: " +
                                  window.describe())
    for vault, wanted in (("Family", ("Family router", "Kids tablet", "Streaming")),
                          ("Personal", PERSONAL_ROWS), ("All Items", PERSONAL_ROWS + SHARED_ROWS)):
        window.click(corvanta_ui.wait_for(window, f"the sidebar's {vault}", lambda v=vault: window.find("list item", v)))
        corvanta_ui.wait_for(window, f"only the items of {vault} in the list",
                             lambda w=wanted: item_names(rows(window)) == sorted(w))
    print("the list, the sidebar's vaults and collections and the organisations' lines show; a vault narrows the list")


def check_hidden_and_read_only(window, secrets):
    corvanta_ui.wait_for(window, "the row Kids tablet", lambda: window.select_item("Kids tablet"))
    corvanta_ui.wait_for(window, "the password hidden by Family", lambda: window.find("label", "Hidden by Family"))
    offered = [name for name in ("Reveal Password", "Copy Password", "Reveal PIN", "Copy PIN", "Edit")
               if window.find("push button", name)]
    if offered:
        raise corvanta_ui.UiError(f"the login whose password Family hides offers {offered}")
    corvanta_ui.wait_for(window, "the row Build server", lambda: window.select_item("Build server"))
    corvanta_ui.wait_for(window, "Acme's line in the detail", lambda: window.find("label", "Acme · Engineering"))
    if window.find("push button", "Edit"):
        raise corvanta_ui.UiError("Acme's read-only login offers Edit")
    shown = secrets_shown(window, secrets)
    if shown:
        raise corvanta_ui.UiError(f"the window reads out {shown}")
    print("the hidden password reads 'Hidden by Family' with nothing to reveal, copy or edit; "
          "the read-only login offers no Edit")


def open_editor(window, item):
    corvanta_ui.wait_for(window, f"the row {item}", lambda: window.select_item(item))
    corvanta_ui.wait_for(window, f"the detail of {item}", lambda: window.find("label", item))
    press(window, "Edit")
    corvanta_ui.wait_for(window, "the editor's Name field", lambda: window.find("text", "Name"))


def rename_and_save(window, name):
    window.type_into("text", "Name", name)
    press(window, "Save")


def stored(server, cipher_id):
    document = server.ask(f"cipher {cipher_id}").get("cipher")
    if not document:
        raise corvanta_ui.UiError(f"the server holds no item {cipher_id}")
    return document


def opened(text, key, what):
    try:
        return vaultcrypto.open_enc_string(text, key).decode("utf-8")
    except (vaultcrypto.DecryptionError, UnicodeDecodeError) as error:
        raise corvanta_ui.UiError(f"{what} does not open under Family's key: {error}") from None


def check_stored(server, cipher_id, name, password, family_key):
    """The server's item: still Family's, in its collections, its name and kept password under Family's key."""
    document = stored(server, cipher_id)
    if document.get("organizationId") != FAMILY:
        raise corvanta_ui.UiError(f"the stored item belongs to {document.get('organizationId')!r}, not Family")
    if document.get("key"):
        raise corvanta_ui.UiError("the stored item gained a key of its own")
    if opened(document["name"], family_key, "the stored name") != name:
        raise corvanta_ui.UiError(f"the server stores a name other than {name!r}")
    if opened(document["login"]["password"], family_key, "the stored password") != password:
        raise corvanta_ui.UiError("the server stores a password other than the one the item had")
    return document


def save_editable(window, server, secrets, family_key):
    before = stored(server, EDITABLE)
    open_editor(window, "Family router")
    rename_and_save(window, RENAMED)
    corvanta_ui.wait_for(window, "the editor to close", lambda: window.find("text", "Name") is None, timeout=120)
    corvanta_ui.wait_for(window, "the new name in the list", lambda: any(
        row.startswith(RENAMED + ",") for row in rows(window)), timeout=60)
    after = check_stored(server, EDITABLE, RENAMED, secrets["Family router password"], family_key)
    if after.get("collectionIds") != before.get("collectionIds") or after["revisionDate"] == before["revisionDate"]:
        raise corvanta_ui.UiError(f"the save moved the item to {after.get('collectionIds')} or did not reach it")
    print("the editable shared login was saved under Family's key, in its collection")


def refused_on_read_only(window, server, secrets, family_key):
    before = stored(server, IN_TWO)
    open_editor(window, "Streaming")
    # An administrator makes the writable collection read-only while the editor is open: the
    # program learns it only from the server's refusal.
    if server.ask(f"read-only {SHARED_LOGINS}") != {"readOnly": True}:
        raise corvanta_ui.UiError("the demo server did not make Shared logins read-only")
    rename_and_save(window, REFUSED_NAME)
    corvanta_ui.wait_for(window, "the server's refusal in the editor", lambda: any(
        REFUSAL in node.name for node in window.nodes()), timeout=120)
    if window.find("text", "Name") is None:
        raise corvanta_ui.UiError("the editor closed after the refusal")
    press(window, "OK")  # the alert "Could not save"
    corvanta_ui.wait_for(window, "the alert to close", lambda: window.find("label", REFUSAL) is None)
    press(window, "Cancel")
    corvanta_ui.wait_for(window, "the editor to close", lambda: window.find("text", "Name") is None)
    after = check_stored(server, IN_TWO, "Streaming", secrets["Streaming password"], family_key)
    if after["revisionDate"] != before["revisionDate"]:
        raise corvanta_ui.UiError("the refused save changed the stored item")
    if any(row.startswith(REFUSED_NAME) for row in rows(window)):
        raise corvanta_ui.UiError("the list shows the refused name")
    print("the save of a login made read-only meanwhile was refused with the server's sentence; nothing changed")


class Host:
    """The browser host as the browser starts it: the extension's origin as its argument,
    native-messaging frames (a 32-bit length in the machine's order, then JSON) both ways."""

    def __init__(self, binary, extension_id):
        self.process = subprocess.Popen([binary, f"chrome-extension://{extension_id}/"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def ask(self, request):
        body = json.dumps(request).encode()
        self.process.stdin.write(struct.pack("=I", len(body)) + body)
        self.process.stdin.flush()
        header = self.process.stdout.read(4)
        if len(header) != 4:
            raise corvanta_ui.UiError(f"the host ended without answering {request['type']!r}: "
                                      f"{self.process.stderr.read().decode(errors='replace')}")
        text = self.process.stdout.read(struct.unpack("=I", header)[0]).decode()
        return text, json.loads(text)

    def close(self):
        corvanta_ui.end_by_input(self.process, 10)


def fill_through_the_host(host_binary, extension_id, demo, secrets):
    host = Host(host_binary, extension_id)
    try:
        request = {"v": 1, "type": "unlockPassword", "password": demo["password"]}
        if host.ask(request)[1] != {"v": 1, "ok": True}:
            raise corvanta_ui.UiError("the host did not unlock the program's vault")
        text, listed = host.ask({"v": 1, "type": "list", "kind": "login", "host": "shared.example"})
        names = sorted(item["name"] for item in listed.get("items", []))
        if names != sorted(SHARED_ROWS):
            raise corvanta_ui.UiError(f"the host lists {names} for the shared website")
        leaked = [name for name, value in secrets.items() if value in text]
        if leaked:
            raise corvanta_ui.UiError(f"the host's list carries {leaked}")
        _, filled = host.ask({"v": 1, "type": "fill", "itemId": HIDDEN})
        fields = {field["key"]: field for field in filled.get("fields", [])}
        password = fields.get("password", {})
        if password.get("value") != secrets["Kids tablet password"] or password.get("secret") is not True:
            raise corvanta_ui.UiError(f"the host's fill of the hidden password answered the fields {sorted(fields)}")
        if fields.get("username", {}).get("value") != "shared-user":
            raise corvanta_ui.UiError("the host's fill gave no user name")
    finally:
        host.close()
    print("the browser host listed the shared logins without a secret and filled the hidden password")


def run(binary, server, host_binary, extension_id):
    demo = server.demo
    secrets = demo["secrets"]
    family_key = base64.b64decode(demo["keys"]["Family key"])

    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            window.wait_for_screen("login")
            corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
            window.wait_for_screen("browser", timeout=120)
            check_lists(window)
            check_hidden_and_read_only(window, secrets)
            fill_through_the_host(host_binary, extension_id, demo, secrets)
            save_editable(window, server, secrets, family_key)
            refused_on_read_only(window, server, secrets, family_key)

    return corvanta_ui.on_own_display(scenario)


def inner(binary, demo_server):
    host_binary, extension_id = os.environ[HOST_VARIABLE], os.environ[EXTENSION_VARIABLE]
    status = login_pages.with_demo_server(demo_server, ("--distinct-secrets", "--organization"),
                                          lambda server: run(binary, server, host_binary, extension_id))
    if status == 0:
        print("shared items show, fill, save under their organisation and are refused where it says so")
    return status


if __name__ == "__main__":
    if len(sys.argv) == 5:
        os.environ[HOST_VARIABLE] = os.path.abspath(sys.argv.pop(3))
        os.environ[EXTENSION_VARIABLE] = sys.argv.pop(3)
    if vaultcrypto is None:
        print("skipped: missing python3-cryptography (scripts/install-deps.sh installs it)")
        sys.exit(login_pages.SKIP)
    sys.exit(login_pages.in_own_session(__doc__, __file__, (), inner))
