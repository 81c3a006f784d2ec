#!/usr/bin/python3
"""An item that asks for the master password shows its password in the real program only after
the master password was typed again.

    reprompt_reveal.py CORVANTA DEMO_SERVER

The demo server's distinct-secrets account marks its login "Bank" to ask for the master
password. The program logs in and selects it: the password is nowhere in the accessibility tree.
"Reveal Password" opens the prompt ("Confirm your master password to see this item's
secrets."); a wrong password reads "Incorrect master password." and still shows nothing; the
account's master password shows the password. Another item and back: it is hidden again.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import sys

import login_pages
from login_pages import corvanta_ui

ITEM = "Bank"
SENTENCE = "Confirm your master password to see this item's secrets."
INCORRECT = "Incorrect master password."


def shows(window, secret):
    return any(secret in node.name for node in window.nodes())


def answer(window, password):
    field = corvanta_ui.wait_for(window, "the prompt's master-password field",
                                 lambda: window.find("text", "Master password"))
    window.click(field)
    window.type_into("text", "Master password", password)
    window.key("Return")


def reveal_after_the_master_password(binary, server):
    demo = server.demo
    secret = demo["secrets"][f"{ITEM} password"]

    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            window.wait_for_screen("login")
            corvanta_ui.log_in(window, demo["serverURL"], demo["email"], demo["password"])
            window.wait_for_screen("browser", timeout=120)
            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: window.select_item(ITEM))
            reveal = corvanta_ui.wait_for(window, "the button Reveal Password",
                                          lambda: window.find("push button", "Reveal Password"))
            if shows(window, secret):
                raise corvanta_ui.UiError("the password shows before anything was asked")
            window.click(reveal)
            corvanta_ui.wait_for(window, "the prompt's sentence", lambda: window.find("label", SENTENCE))

            answer(window, "not the master password")
            corvanta_ui.wait_for(window, f"the refusal {INCORRECT!r}", lambda: window.find("label", INCORRECT),
                                 timeout=120)
            if shows(window, secret):
                raise corvanta_ui.UiError("the password shows after a wrong master password")
            print("a wrong master password shows nothing")

            answer(window, demo["password"])
            corvanta_ui.wait_for(window, "the revealed password", lambda: shows(window, secret), timeout=120)
            if window.find("label", SENTENCE) is not None:
                raise corvanta_ui.UiError("the prompt is still open: " + window.describe())
            print("the master password shows the password")

            # Another item and back: the confirmation went with the selection.
            corvanta_ui.wait_for(window, "the row Mail", lambda: window.select_item("Mail"))
            corvanta_ui.wait_for(window, f"the row {ITEM}", lambda: window.select_item(ITEM))
            corvanta_ui.wait_for(window, "the button Reveal Password",
                                 lambda: window.find("push button", "Reveal Password"))
            if shows(window, secret):
                raise corvanta_ui.UiError("the password shows again without a question after another item")
            print("selected again, it asks again")

    return corvanta_ui.on_own_display(scenario)


def inner(binary, demo_server):
    status = login_pages.with_demo_server(demo_server, ("--distinct-secrets",),
                                          lambda server: reveal_after_the_master_password(binary, server))
    if status == 0:
        print("the item's password showed only after the master password")
    return status


if __name__ == "__main__":
    sys.exit(login_pages.in_own_session(__doc__, __file__, (), inner))
