#!/usr/bin/python3
"""An SSH key item's public key copied by the real program.

    ssh_key_copy.py CORVANTA DEMO_SERVER

The demo account holds the SSH key "Deploy key", made afresh by each demo server. The program
logs in and opens it; its detail shows the public key and the fingerprint. "Copy Public key"
must put the public key line on CLIPBOARD, and nothing else; ssh-keygen must read that line as
an Ed25519 key whose SHA-256 fingerprint is the one the detail shows. The private key is shown
concealed: nothing of it reaches the accessibility tree.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import subprocess
import sys
import tempfile

import login_pages
from login_pages import corvanta_ui

ITEM = "Deploy key"


def clipboard():
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=10, check=False)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None


def value_after(window, caption):
    """The text of the label that follows the detail's caption `caption`."""
    nodes = window.nodes()
    for index, node in enumerate(nodes[:-1]):
        if node.role == "label" and node.name == caption and nodes[index + 1].role == "label":
            return nodes[index + 1].name
    return None


def fingerprint_of(public_key):
    """ssh-keygen's fingerprint line of a public key line: "256 SHA256:... comment (ED25519)"."""
    with tempfile.NamedTemporaryFile("w", suffix=".pub") as file:
        file.write(public_key + "\n")
        file.flush()
        result = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", file.name], capture_output=True,
                                text=True, check=False)
    if result.returncode != 0:
        raise corvanta_ui.UiError(f"ssh-keygen does not read the copied public key: {result.stderr.strip()}")
    return result.stdout.split()


def copy_public_key(binary, server):
    def scenario(log):
        demo = server.demo
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            window.wait_for_screen("login")
            corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
            window.wait_for_screen("browser", timeout=120)
            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: window.select_item(ITEM))
            public_key = corvanta_ui.wait_for(window, "the detail's public key", lambda: value_after(window,
                                                                                                  "Public key"))
            fingerprint = value_after(window, "Fingerprint")
            if not public_key.startswith("ssh-ed25519 AAAA") or not (fingerprint or "").startswith("SHA256:"):
                raise corvanta_ui.UiError(f"the detail shows no Ed25519 public key and fingerprint: {window.describe()}")
            if window.find("push button", "Reveal Private key") is None:
                raise corvanta_ui.UiError("the private key is not shown concealed: " + window.describe())
            if any("PRIVATE KEY" in node.name for node in window.nodes()):
                raise corvanta_ui.UiError("the detail reads out the private key")
            window.click(corvanta_ui.wait_for(window, "the button Copy Public key",
                                              lambda: window.find("push button", "Copy Public key")))
            copied = corvanta_ui.wait_for(window, "the public key on CLIPBOARD",
                                          lambda: (lambda text: text if text else None)(clipboard()), timeout=20)
            if copied != public_key:
                raise corvanta_ui.UiError(f"CLIPBOARD holds {copied!r}, not the public key the detail shows")
            words = fingerprint_of(copied)
            if words[0] != "256" or words[1] != fingerprint or words[-1] != "(ED25519)":
                raise corvanta_ui.UiError(f"ssh-keygen reads the copied key as {' '.join(words)!r}, "
                                          f"the detail shows the fingerprint {fingerprint!r}")

    return corvanta_ui.on_own_display(scenario)


def inner(binary, demo_server):
    status = login_pages.with_demo_server(demo_server, (), lambda server: copy_public_key(binary, server))
    if status == 0:
        print("the SSH key's public key was copied as ssh-keygen reads it, with the fingerprint the detail shows")
    return status


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, ("xclip", "ssh-keygen"), inner))
