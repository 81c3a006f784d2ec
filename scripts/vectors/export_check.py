#!/usr/bin/python3
"""Independent reader of the vault backup file, to check files the library writes.

    export_check.py envelope ENVELOPE.json PLAIN.json
        Reads the password-protected envelope with the password taken from the
        environment variable EXPORT_CHECK_PASSWORD (never from the command line, so it
        does not show in process listings). Checks the envelope's members and layout
        (every "/" escaped, keys sorted, no null), derives the envelope key from the
        password and the salt's base64 text (PBKDF2-HMAC-SHA256, then HKDF-Expand
        "enc"/"mac"), verifies the MAC of the validation value and of the data, decrypts
        the validation value (an upper-case UUID) and the data, and requires the data to
        be exactly the bytes of PLAIN.json. It also requires that a key derived from the
        16 decoded salt bytes does NOT open the data: the salt is the text.

    export_check.py plain PLAIN.json
        Checks a plain export's layout: a JSON object with "encrypted" false and the
        lists "folders" and "items", keys of every object in ascending order, no null
        anywhere, and no escaped "/".

    export_check.py plain-from-sync SYNC.json PLAIN.json
        Builds the plain export of the sync body SYNC.json on its own, with the 64-byte
        user key taken in standard base64 from the environment variable
        EXPORT_CHECK_USER_KEY, and requires PLAIN.json (checked as by "plain") to hold
        exactly that document: the same members with the same JSON kinds and values, in
        the same order of lists. Members are read as the server sends them: under their
        camelCase name, else the name with a capital first letter, null meaning absent.
        A password-history entry whose password cannot be read (type 0, a wrong MAC,
        not UTF-8) is left out, as the export leaves it out; an entry without a
        password is kept.

Exit status: 0 when every check passes, 1 when one fails (a wrong password fails the
MAC check), 2 for a usage error, 77 when python3-cryptography is missing.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import sys

try:
    import cryptography  # noqa: F401  (vaultcrypto needs it)
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit(77)

from vaultcrypto import CheckFailed, opened, pbkdf2_sha256, require, stretch, strict_b64
import vaultcrypto


def load_checked(raw, label):
    """Parses JSON text, refusing null anywhere and keys out of ascending order."""

    def pairs_hook(pairs):
        keys = [key for key, _ in pairs]
        require(keys == sorted(keys), f"{label}: keys out of order: {keys}")
        require(len(set(keys)) == len(keys), f"{label}: duplicate keys: {keys}")
        return dict(pairs)

    try:
        document = json.loads(raw.decode("utf-8"), object_pairs_hook=pairs_hook)
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise CheckFailed(f"{label}: not JSON: {error}") from None

    def no_null(value, path):
        require(value is not None, f"{label}: null at {path}")
        if isinstance(value, dict):
            for key, member in value.items():
                no_null(member, f"{path}.{key}")
        elif isinstance(value, list):
            for index, element in enumerate(value):
                no_null(element, f"{path}[{index}]")

    no_null(document, "<root>")
    return document


def stretched_key(password_bytes, salt_bytes, iterations):
    """The 64-byte key of the envelope: PBKDF2-HMAC-SHA256, then HKDF-Expand "enc"/"mac"."""
    return stretch(pbkdf2_sha256(password_bytes, salt_bytes, iterations))


def open_enc_string(text, key, what):
    """The plaintext of an authenticated (type 2) string; a MAC mismatch means a wrong
    password or a damaged file."""
    require(isinstance(text, str), f"{what} is not text")
    return opened(text, key, what)


def mac_verifies(text, key):
    pieces = text[2:].split("|")
    iv, ciphertext, mac = (base64.b64decode(p) for p in pieces)
    return hmac.compare_digest(hmac.new(key[32:], iv + ciphertext, hashlib.sha256).digest(), mac)


ENVELOPE_KEYS = ["data", "encKeyValidation_DO_NOT_EDIT", "encrypted", "kdfIterations", "kdfType",
                 "passwordProtected", "salt"]
UUID_UPPER = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")


def check_envelope(envelope_path, plain_path):
    password = os.environ.get("EXPORT_CHECK_PASSWORD")
    if password is None:
        print("EXPORT_CHECK_PASSWORD is not set", file=sys.stderr)
        sys.exit(2)
    with open(envelope_path, "rb") as handle:
        raw = handle.read()
    with open(plain_path, "rb") as handle:
        plain = handle.read()

    # Every solidus of the envelope is written escaped.
    for index, byte in enumerate(raw):
        if byte == ord("/"):
            require(index > 0 and raw[index - 1] == ord("\\"), f"unescaped '/' at byte {index}")

    envelope = load_checked(raw, "envelope")
    require(isinstance(envelope, dict), "envelope is not an object")
    require(list(envelope.keys()) == ENVELOPE_KEYS, f"envelope keys: {list(envelope.keys())}")
    require(envelope["encrypted"] is True, "encrypted is not true")
    require(envelope["passwordProtected"] is True, "passwordProtected is not true")
    require(type(envelope["kdfType"]) is int and envelope["kdfType"] == 0, "kdfType is not 0")
    require(type(envelope["kdfIterations"]) is int and envelope["kdfIterations"] == 600000,
            "kdfIterations is not 600000")

    salt_text = envelope["salt"]
    require(isinstance(salt_text, str) and len(salt_text) == 24 and salt_text.endswith("=="),
            "salt is not 24 base64 characters ending in '=='")
    salt_bytes = strict_b64(salt_text, "salt")
    require(len(salt_bytes) == 16, f"salt decodes to {len(salt_bytes)} bytes")

    key = stretched_key(password.encode("utf-8"), salt_text.encode("utf-8"), 600000)

    validation = open_enc_string(envelope["encKeyValidation_DO_NOT_EDIT"], key, "encKeyValidation_DO_NOT_EDIT")
    try:
        validation_text = validation.decode("utf-8")
    except UnicodeDecodeError:
        raise CheckFailed("validation value is not UTF-8") from None
    require(UUID_UPPER.match(validation_text) is not None,
            f"validation value is not an upper-case random UUID: {validation_text!r}")

    data = open_enc_string(envelope["data"], key, "data")
    require(data == plain, f"data decrypts to {len(data)} bytes that differ from the plain export ({len(plain)} bytes)")

    # The salt is the text, not the bytes it encodes.
    wrong_key = stretched_key(password.encode("utf-8"), salt_bytes, 600000)
    require(not mac_verifies(envelope["data"], wrong_key), "a key from the decoded salt bytes opens the data")


def check_plain(plain_path):
    with open(plain_path, "rb") as handle:
        raw = handle.read()
    require(b"\\/" not in raw, "plain export escapes '/'")
    document = load_checked(raw, "plain export")
    require(isinstance(document, dict), "plain export is not an object")
    require(list(document.keys()) == ["encrypted", "folders", "items"], f"root keys: {list(document.keys())}")
    require(document["encrypted"] is False, "encrypted is not false")
    require(isinstance(document["folders"], list) and isinstance(document["items"], list),
            "folders and items are not lists")


# ---------------------------------------------------------------------------------
# The plain export, built independently from a sync body

PASSKEY_MEMBERS = ["credentialId", "keyType", "keyAlgorithm", "keyCurve", "keyValue", "rpId", "rpName",
                   "userHandle", "userName", "userDisplayName", "counter", "discoverable"]
CARD_MEMBERS = ["cardholderName", "brand", "number", "expMonth", "expYear", "code"]
# The later kinds: type, the cipher's member and that member's names.
LATER_KINDS = {
    5: ("sshKey", ["privateKey", "publicKey", "keyFingerprint"]),
    6: ("bankAccount", ["bankName", "nameOnAccount", "accountType", "accountNumber", "routingNumber",
                        "branchNumber", "pin", "swiftCode", "iban", "bankContactPhone"]),
    7: ("driversLicense", ["firstName", "middleName", "lastName", "dateOfBirth", "licenseNumber", "issuingCountry",
                           "issuingState", "issueDate", "issuingAuthority", "expirationDate", "licenseClass"]),
    8: ("passport", ["surname", "givenName", "dateOfBirth", "sex", "birthPlace", "nationality", "passportNumber",
                     "passportType", "issuingCountry", "issuingAuthority", "issueDate", "expirationDate",
                     "nationalIdentificationNumber"]),
}
IDENTITY_MEMBERS = ["title", "firstName", "middleName", "lastName", "address1", "address2", "address3", "city",
                    "state", "postalCode", "country", "company", "email", "phone", "ssn", "username",
                    "passportNumber", "licenseNumber"]


def member(record, name):
    """The first of name / Name whose value is not null, else None."""
    require(isinstance(record, dict), f"expected an object for {name}")
    return vaultcrypto.member(record, name)


def decrypt_text(text, key, what):
    try:
        return open_enc_string(text, key, what).decode("utf-8")
    except UnicodeDecodeError:
        raise CheckFailed(f"{what} is not UTF-8") from None


def put_decrypted(out, record, names, key, what):
    for name in names:
        value = member(record, name)
        if value is not None:
            out[name] = decrypt_text(value, key, f"{what}.{name}")


def put_copied(out, record, names):
    for name in names:
        value = member(record, name)
        if value is not None:
            out[name] = value


def export_cipher(cipher, user_key, what):
    key = user_key
    if member(cipher, "key") is not None:
        raw = open_enc_string(member(cipher, "key"), user_key, f"{what}.key")
        require(len(raw) == 64, f"{what}: item key of {len(raw)} bytes")
        key = raw
    item = {"id": member(cipher, "id"), "type": member(cipher, "type"),
            "reprompt": member(cipher, "reprompt") if member(cipher, "reprompt") is not None else 0,
            "favorite": member(cipher, "favorite") if member(cipher, "favorite") is not None else False}
    put_copied(item, cipher, ["folderId", "revisionDate", "creationDate", "archivedDate"])
    put_decrypted(item, cipher, ["name", "notes"], key, what)
    login = member(cipher, "login")
    if login is not None:
        out = {}
        uris = member(login, "uris")
        if uris is not None:
            out["uris"] = []
            for index, uri in enumerate(uris):
                entry = {}
                put_copied(entry, uri, ["match"])
                put_decrypted(entry, uri, ["uri"], key, f"{what}.uris[{index}]")
                out["uris"].append(entry)
        put_decrypted(out, login, ["username", "password", "totp"], key, f"{what}.login")
        passkeys = member(login, "fido2Credentials")
        if passkeys is not None:
            out["fido2Credentials"] = []
            for index, passkey in enumerate(passkeys):
                entry = {}
                put_decrypted(entry, passkey, PASSKEY_MEMBERS, key, f"{what}.fido2Credentials[{index}]")
                put_copied(entry, passkey, ["creationDate"])
                out["fido2Credentials"].append(entry)
        item["login"] = out
    for name, names in [("card", CARD_MEMBERS), ("identity", IDENTITY_MEMBERS)] + list(LATER_KINDS.values()):
        record = member(cipher, name)
        if record is not None:
            item[name] = {}
            put_decrypted(item[name], record, names, key, f"{what}.{name}")
    fields = member(cipher, "fields")
    if fields is not None:
        item["fields"] = []
        for index, field in enumerate(fields):
            entry = {}
            put_decrypted(entry, field, ["name", "value"], key, f"{what}.fields[{index}]")
            put_copied(entry, field, ["type", "linkedId"])
            item["fields"].append(entry)
    history = member(cipher, "passwordHistory")
    if history is not None:
        item["passwordHistory"] = []
        for index, entry in enumerate(history):
            out = {}
            # An entry whose password cannot be read (an obsolete type-0 string, a MAC that
            # does not verify, text that is not UTF-8) is passed over, as the export does:
            # an old password nobody can read must not keep the user from a backup. Only
            # the history is this lenient; every other member must open.
            try:
                put_decrypted(out, entry, ["password"], key, f"{what}.passwordHistory[{index}]")
            except CheckFailed:
                continue
            put_copied(out, entry, ["lastUsedDate"])
            item["passwordHistory"].append(out)
    if item["type"] == 2:
        item["secureNote"] = {"type": 0}
    return item


def in_newer_stored_form(cipher):
    typed = ["login", "card", "identity", "secureNote"] + [name for name, _ in LATER_KINDS.values()]
    data = member(cipher, "data")
    if any(member(cipher, name) is not None for name in typed) or not isinstance(data, str):
        return False
    try:
        parsed = json.loads(data)
    except json.JSONDecodeError:
        return False
    return isinstance(parsed, dict) and "format_version" in parsed


def export_from_sync(sync, user_key):
    folders = []
    for index, folder in enumerate(member(sync, "folders") or []):
        name = member(folder, "name")
        if name is not None:
            folders.append({"id": member(folder, "id"), "name": decrypt_text(name, user_key, f"folders[{index}]")})
    items = []
    for index, cipher in enumerate(member(sync, "ciphers") or []):
        kind = member(cipher, "type")
        if member(cipher, "deletedDate") is not None or member(cipher, "organizationId") is not None:
            continue
        if type(kind) is not int or kind not in range(1, 9):
            continue
        # A later kind without its own member, or an item kept only in a newer server's
        # stored form, is one the vault cannot show: it is not in the backup.
        if kind in LATER_KINDS and member(cipher, LATER_KINDS[kind][0]) is None:
            continue
        if in_newer_stored_form(cipher):
            continue
        items.append(export_cipher(cipher, user_key, f"ciphers[{index}]"))
    return {"encrypted": False, "folders": folders, "items": items}


def require_same(expected, actual, path):
    require(type(expected) is type(actual),
            f"{path}: expected {type(expected).__name__} {expected!r}, found {type(actual).__name__} {actual!r}")
    if isinstance(expected, dict):
        require(sorted(expected) == sorted(actual), f"{path}: members {sorted(expected)} != {sorted(actual)}")
        for name in expected:
            require_same(expected[name], actual[name], f"{path}.{name}")
    elif isinstance(expected, list):
        require(len(expected) == len(actual), f"{path}: {len(expected)} entries expected, {len(actual)} found")
        for index, (left, right) in enumerate(zip(expected, actual)):
            require_same(left, right, f"{path}[{index}]")
    else:
        require(expected == actual, f"{path}: expected {expected!r}, found {actual!r}")


def check_plain_from_sync(sync_path, plain_path):
    user_key_text = os.environ.get("EXPORT_CHECK_USER_KEY")
    if user_key_text is None:
        print("EXPORT_CHECK_USER_KEY is not set", file=sys.stderr)
        sys.exit(2)
    user_key = strict_b64(user_key_text, "user key")
    require(len(user_key) == 64, "the user key is not 64 bytes")
    with open(sync_path, "rb") as handle:
        sync = json.loads(handle.read().decode("utf-8"))
    expected = export_from_sync(sync, user_key)
    check_plain(plain_path)
    with open(plain_path, "rb") as handle:
        actual = json.loads(handle.read().decode("utf-8"))
    require_same(expected, actual, "<root>")


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "envelope":
            check_envelope(argv[2], argv[3])
        elif len(argv) == 3 and argv[1] == "plain":
            check_plain(argv[2])
        elif len(argv) == 4 and argv[1] == "plain-from-sync":
            check_plain_from_sync(argv[2], argv[3])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except CheckFailed as failure:
        print(f"export_check: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
