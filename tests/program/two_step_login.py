#!/usr/bin/python3
"""A two-step login through the real program, remembered across a log-out.

    two_step_login.py CORVANTA DEMO_SERVER

The demo server's account has two-step login (--two-step): an authenticator app, whose base32
secret the server prints, and e-mail codes. The program logs in with the demo account's master
password; the server asks for a second step, so the page "Two-step login" shows with the
authenticator's line; "Remember me" is ticked, the authenticator's current code (computed by
oathtool from the secret) typed into "Verification code" and Return pressed: the vault opens.
Then the vault is locked and "Log Out" pressed, the program ends, starts again, and the same
login opens the vault without asking: the server remembers this device.

Runs in a D-Bus session and keyring of its own (scripts/with-secret-service.sh) with an X
display of its own. Exits 77 (skipped) only when a tool it needs is missing.
"""

import sys

import login_pages
from login_pages import corvanta_ui


def answer(window, server):
    corvanta_ui.answer_authenticator(window, server.demo["totpSecret"], remember=True)


TEST = login_pages.PageTest(
    usage=__doc__, path=__file__, server_options=("--two-step",), heading=corvanta_ui.TWO_STEP_HEADING,
    answer=answer, tools=("oathtool",),
    not_asked="the first login was not asked for a second step",
    asked_again="after Remember me, a log-out and a restart the login was asked again",
    passed="a two-step login passed with the authenticator's code, and was remembered after a log-out and a restart")

if __name__ == "__main__":
    sys.exit(login_pages.main(TEST))
