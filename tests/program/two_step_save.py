#!/usr/bin/python3
"""A save through the editor's prompt of a two-step account, in the real program.

    two_step_save.py CORVANTA DEMO_SERVER [--items-as-one-text]

The demo server's account has two-step login (--two-step): an authenticator app, whose base32
secret the server prints, and e-mail codes. The program logs in with the authenticator's code
(computed by oathtool) and "Remember me" left unticked, locks, and unlocks with the master
password: that unlock runs no grant, so the server mails nothing. The item "GitHub" is opened
in the editor, renamed and saved: the prompt asks for the master password, then shows
"Two-step login" with the authenticator's line; the code typed there lets the save through, the
editor closes, the browser lists the new name, and the server's mailbox stayed empty.

With --items-as-one-text the demo server keeps each item as one JSON text, sends it as "data"
and stores a written "data" in place of the item's members: the new name must still be what
the server answers and syncs.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import os
import sys

import login_pages
from login_pages import corvanta_ui

NEW_NAME = "GitHub saved after two steps"
ONE_TEXT = "--items-as-one-text"
# Carries the option into the test's own session, which starts this file again.
ONE_TEXT_VARIABLE = "CORVANTA_TEST_ITEMS_AS_ONE_TEXT"


def press(window, name):
    button = corvanta_ui.wait_for(window, f"button {name}", lambda: window.find("push button", name))
    window.click(button)


def save_through_the_prompt(window, demo):
    window.key("ctrl+shift+l")
    window.wait_for_screen("lock")
    window.type_into("text", "Master password", demo["password"])
    window.key("Return")
    window.wait_for_screen("browser", timeout=120)
    corvanta_ui.wait_for(window, "the row GitHub", lambda: window.select_item("GitHub"))
    press(window, "Edit")
    name = corvanta_ui.wait_for(window, "the editor's Name field", lambda: window.find("text", "Name"))
    window.triple_click(name)
    window.type_into("text", "Name", NEW_NAME)
    press(window, "Save")
    corvanta_ui.wait_for(window, "the master-password prompt", lambda: window.find("label", "Master Password"))
    window.type_into("text", "Master password", demo["password"])
    press(window, "Continue")
    corvanta_ui.wait_for(window, "the two-step prompt", lambda: window.find("label", corvanta_ui.TWO_STEP_HEADING),
                         timeout=120)
    if window.find("label", corvanta_ui.AUTHENTICATOR_LINE) is None:
        raise corvanta_ui.UiError("the prompt does not name the authenticator app: " + window.describe())
    if window.find("check box", "Remember me") is None:
        raise corvanta_ui.UiError("no Remember me in the prompt: " + window.describe())
    window.type_into("text", "Verification code", corvanta_ui.authenticator_code(demo["totpSecret"]))
    press(window, "Continue")
    corvanta_ui.wait_for(window, "the editor to close", lambda: window.find("text", "Verification code") is None and
                         window.find("push button", "Save") is None, timeout=120)
    corvanta_ui.wait_for(window, "the new name in the browser", lambda: any(
        node.name.startswith(NEW_NAME) for node in window.nodes()), timeout=60)


def save_with_two_steps(binary, server):
    def answer(window):
        corvanta_ui.answer_authenticator(window, server.demo["totpSecret"])

    def scenario(log):
        with corvanta_ui.CorvantaWindow(binary, log=log) as window:
            if not login_pages.log_in_and_look(window, server.demo, corvanta_ui.TWO_STEP_HEADING, answer):
                raise corvanta_ui.UiError("the first login was not asked for a second step")
            save_through_the_prompt(window, server.demo)
        # The demo server prints each code it mails: none may have gone out.
        mail = server.next_mail(timeout=0.5)
        if mail is not None:
            raise corvanta_ui.UiError(f"the server mailed a code nobody asked for, to {mail['to']!r}")

    return corvanta_ui.on_own_display(scenario)


def inner(binary, demo_server):
    one_text = os.environ.get(ONE_TEXT_VARIABLE) == "1"
    options = ("--two-step", ONE_TEXT) if one_text else ("--two-step",)
    status = login_pages.with_demo_server(demo_server, options, lambda server: save_with_two_steps(binary, server))
    if status == 0:
        print("a two-step account's save asked for the password and the authenticator's code in the editor's prompt" +
              (", and reached a server that keeps each item as one text" if one_text else ""))
    return status


if __name__ == "__main__":
    if ONE_TEXT in sys.argv[3:]:
        sys.argv.remove(ONE_TEXT)
        os.environ[ONE_TEXT_VARIABLE] = "1"
    sys.exit(login_pages.in_own_session(__doc__, __file__, ("oathtool",), inner))
