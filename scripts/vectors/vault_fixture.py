#!/usr/bin/python3
"""An account and a vault made independently of our C++ code, and a reader for vault items.

Everything here uses Python's hashlib/hmac and the `cryptography` package only, so that
the C++ tests compare the client's unlock and decryption against a second implementation.

  vault_fixture.py generate [OUTDIR]
        Writes the fixture (default OUTDIR: tests/data/vault-fixture):
          account.json   the account: e-mail as stored and as typed, master password, KDF
                         settings, and the expected master key, server hash, stretched key,
                         user key and protected user key (plus damaged variants of the latter)
          sync.json      a sync answer body: folders and ciphers of every kind, an item with
                         its own item key, a deleted item, an unsupported type, an
                         organisation item, passkeys, password history, custom fields
          expected.json  the decrypted vault this body must give: {"items": [...], "folders": [...]}
        The output is deterministic (IVs and keys come from fixed seeds): a re-run writes the
        same files. Before writing, the body is read back with the reader below and must give
        exactly the expected vault.

  vault_fixture.py decrypt-cipher USERKEY_B64 < cipher.json
        Decrypts one cipher document (a server answer or a create/update body; member names in
        camelCase or PascalCase, JSON null meaning absent) under the 64-byte user key given in
        standard base64, and prints the item in the format of expected.json (no folder name).
        Exit 1 with a message on standard error when the cipher does not decrypt.

  vault_fixture.py decrypt-sync USERKEY_B64 < sync.json
        Decrypts a whole sync body and prints {"items": [...], "folders": [...]}.

Item format (expected.json, decrypt-cipher): {"id", "name", "notes", "favorite", "folderName",
"folderId", "revisionDate", "customFields": [{"name", "value", "kind"}], "kind", and for the
kind "login" a "login" object {"username", "password", "totpSeed", "uris", "passkeys",
"passwordHistory": [{"password", "lastUsedDate"}]}, for "card" a "card" object with its six
members, for "identity" an "identity" object with its eighteen members. Absent values are
null. Dates are integer milliseconds since 1970-01-01T00:00:00Z; a cipher without a readable
revision date has -62135596800000 (0001-01-01T00:00:00Z). A passkey is {"credentialID" (hex),
"privateKeyDER" (base64url, no padding), "rpID", "rpName", "userHandle" (base64url or null),
"userName", "userDisplayName", "counter", "discoverable", "creationDate"}.

Reading rules: only authenticated strings (type 2) are accepted; deleted ciphers, types other
than 1 to 4 and ciphers of an organisation are passed over in a sync; folders without a name are
passed over; folders sort by name, case-insensitively with runs of digits compared by value
(a plain approximation of locale collation, enough for the names used here), stably.

Exit status 77 means the `cryptography` package is missing (a test then skips).
"""

import base64
import datetime
import hashlib
import hmac
import json
import os
import re
import sys
import unicodedata

try:
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import ec
except ImportError:  # pragma: no cover
    print("the python3 'cryptography' package is not installed", file=sys.stderr)
    sys.exit(77)

from vaultcrypto import (TEST_DATA, DecryptionError, b64, b64url, email_salt, member, open_enc_string,
                         server_auth_hash, stretch)
import vaultcrypto

DEFAULT_OUTPUT = os.path.join(TEST_DATA, "vault-fixture")

DISTANT_PAST_MS = -62135596800000

# ---------------------------------------------------------------------------------------------
# Primitives


def b64url_decode(text: str):
    """base64url as a stored passkey value is read: map the alphabet, pad, decode strictly."""
    mapped = text.replace("-", "+").replace("_", "/")
    mapped += "=" * ((4 - len(mapped) % 4) % 4)
    try:
        return base64.b64decode(mapped, validate=True)
    except Exception:
        return None


class Encryptor:
    """Makes encrypted strings with IVs from a fixed seed, so that output is reproducible."""

    def __init__(self, seed: bytes):
        self.seed = seed
        self.counter = 0

    def iv(self) -> bytes:
        self.counter += 1
        return hmac.new(self.seed, b"iv/%d" % self.counter, hashlib.sha256).digest()[:16]

    def enc(self, plaintext, key: bytes, with_mac: bool = True) -> str:
        if isinstance(plaintext, str):
            plaintext = plaintext.encode("utf-8")
        return vaultcrypto.enc_string(plaintext, key, self.iv(), with_mac)


def decrypt_text(text: str, key: bytes) -> str:
    try:
        return open_enc_string(text, key).decode("utf-8")
    except UnicodeDecodeError as error:
        raise DecryptionError("plaintext is not UTF-8") from error


def master_key(password: str, email: str, iterations: int) -> bytes:
    return vaultcrypto.master_key(password, email_salt(email), iterations)


def seeded_key(label: str) -> bytes:
    return hashlib.sha512(("corvanta vault fixture/" + label).encode("utf-8")).digest()


# ---------------------------------------------------------------------------------------------
# Reading (independent of the C++ client)

DATE_RE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$")
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def parse_server_date(text):
    """Milliseconds since 1970 of an RFC 3339 date-time with a zone, or None."""
    if text is None:
        return None
    match = DATE_RE.match(text)
    if not match:
        return None
    year, month, day, hour, minute, second = (int(match.group(i)) for i in range(1, 7))
    fraction = match.group(7) or ""
    zone = match.group(8)
    try:
        moment = datetime.datetime(year, month, day, hour, minute, second, tzinfo=datetime.timezone.utc)
    except ValueError:
        return None
    offset = 0
    if zone != "Z":
        sign = 1 if zone[0] == "+" else -1
        hours, minutes = int(zone[1:3]), int(zone[4:6])
        if hours > 23 or minutes > 59:
            return None
        offset = sign * (hours * 60 + minutes) * 60 * 1000
    millis = int((fraction + "000")[:3]) if fraction else 0
    delta = moment - EPOCH
    return (delta.days * 86400 + delta.seconds) * 1000 + millis - offset


def decrypted_member(document, key, item_key):
    text = member(document, key)
    return None if text is None else decrypt_text(text, item_key)


UUID_RE = re.compile(r"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$")
COUNTER_RE = re.compile(r"^[+-]?[0-9]+$")


def is_p256_private_key(der: bytes) -> bool:
    try:
        key = serialization.load_der_private_key(der, password=None)
    except Exception:
        return False
    return isinstance(key, ec.EllipticCurvePrivateKey) and isinstance(key.curve, ec.SECP256R1)


def stored_counter(text) -> int:
    if text is None or not COUNTER_RE.match(text):
        return 0
    value = int(text)
    if value < 0 or value > 0xFFFFFFFF:
        return 0
    return value


def decode_stored_passkey(entry, item_key):
    texts = {}
    for key in ("credentialId", "keyValue", "rpId", "rpName", "userHandle", "userName", "userDisplayName",
                "counter", "discoverable"):
        texts[key] = decrypted_member(entry, key, item_key)
    creation = member(entry, "creationDate")
    if not texts["rpId"]:
        return None
    credential = texts["credentialId"]
    if credential is None or not UUID_RE.match(credential):
        return None
    if texts["keyValue"] is None:
        return None
    der = b64url_decode(texts["keyValue"])
    if der is None or not is_p256_private_key(der):
        return None
    handle = None
    if texts["userHandle"] is not None:
        decoded = b64url_decode(texts["userHandle"])
        handle = None if decoded is None else b64url(decoded)
    return {
        "credentialID": credential.replace("-", "").lower(),
        "privateKeyDER": b64url(der),
        "rpID": texts["rpId"],
        "rpName": texts["rpName"],
        "userHandle": handle,
        "userName": texts["userName"],
        "userDisplayName": texts["userDisplayName"],
        "counter": stored_counter(texts["counter"]),
        "discoverable": texts["discoverable"] is not None and texts["discoverable"].lower() == "true",
        "creationDate": parse_server_date(creation),
    }


KINDS = {1: "login", 2: "secureNote", 3: "card", 4: "identity"}
FIELD_KINDS = {0: "text", 1: "hidden", 2: "boolean"}
CARD_MEMBERS = ["cardholderName", "brand", "number", "expMonth", "expYear", "code"]
IDENTITY_MEMBERS = ["title", "firstName", "middleName", "lastName", "address1", "address2", "address3", "city",
                    "state", "postalCode", "country", "company", "email", "phone", "ssn", "username",
                    "passportNumber", "licenseNumber"]


def decrypt_cipher(cipher, user_key: bytes, folder_names: dict):
    protected_item_key = member(cipher, "key")
    item_key = user_key
    if protected_item_key is not None:
        item_key = open_enc_string(protected_item_key, user_key)
        if len(item_key) != 64:
            raise DecryptionError("item key is not 64 bytes")
    kind = KINDS.get(member(cipher, "type"))
    if kind is None:
        raise DecryptionError(f"unsupported cipher type {member(cipher, 'type')}")
    item = {"id": member(cipher, "id")}
    content = None
    if kind == "login":
        login = member(cipher, "login")
        content = {
            "username": decrypted_member(login, "username", item_key),
            "password": decrypted_member(login, "password", item_key),
            "totpSeed": decrypted_member(login, "totp", item_key),
            "uris": [],
            "passkeys": [],
            "passwordHistory": [],
        }
        for uri in member(login, "uris") or []:
            if member(uri, "uri") is not None:
                content["uris"].append(decrypted_member(uri, "uri", item_key))
        for entry in member(login, "fido2Credentials") or []:
            passkey = decode_stored_passkey(entry, item_key)
            if passkey is not None:
                content["passkeys"].append(passkey)
        for entry in member(cipher, "passwordHistory") or []:
            if member(entry, "password") is None:
                continue
            try:
                password = decrypted_member(entry, "password", item_key)
            except DecryptionError:
                continue
            content["passwordHistory"].append(
                {"password": password, "lastUsedDate": parse_server_date(member(entry, "lastUsedDate"))})
    elif kind == "card":
        card = member(cipher, "card")
        content = {name: decrypted_member(card, name, item_key) for name in CARD_MEMBERS}
    elif kind == "identity":
        identity = member(cipher, "identity")
        content = {name: decrypted_member(identity, name, item_key) for name in IDENTITY_MEMBERS}
    fields = []
    for field in member(cipher, "fields") or []:
        field_kind = FIELD_KINDS.get(member(field, "type"))
        if field_kind is None:
            continue
        name = decrypted_member(field, "name", item_key)
        value = decrypted_member(field, "value", item_key)
        fields.append({"name": name, "value": value, "kind": field_kind})
    name = decrypted_member(cipher, "name", item_key)
    item["name"] = "" if name is None else name
    item["notes"] = decrypted_member(cipher, "notes", item_key)
    item["favorite"] = bool(member(cipher, "favorite") or False)
    folder_id = member(cipher, "folderId")
    item["folderName"] = folder_names.get(folder_id) if folder_id is not None else None
    item["folderId"] = folder_id
    revision = parse_server_date(member(cipher, "revisionDate"))
    item["revisionDate"] = DISTANT_PAST_MS if revision is None else revision
    item["customFields"] = fields
    item["kind"] = kind
    if content is not None:
        item[kind] = content
    return item


def natural_key(name: str):
    """Case-insensitive, accents as a later tie-break, runs of digits by their value."""
    def runs(text):
        out = []
        for run in re.findall(r"\d+|\D+", text):
            out.append((0, int(run), "") if run.isdigit() else (1, 0, run))
        return out
    folded = name.casefold()
    unaccented = "".join(c for c in unicodedata.normalize("NFD", folded) if not unicodedata.combining(c))
    return (runs(unaccented), runs(unicodedata.normalize("NFD", folded)))


def decrypt_sync(sync, user_key: bytes):
    folders = []
    names = {}
    for folder in member(sync, "folders") or []:
        if member(folder, "name") is None:
            continue
        name = decrypted_member(folder, "name", user_key)
        names[member(folder, "id")] = name
        folders.append({"id": member(folder, "id"), "name": name})
    items = []
    for cipher in member(sync, "ciphers") or []:
        if member(cipher, "deletedDate") is not None:
            continue
        if member(cipher, "type") not in KINDS:
            continue
        if member(cipher, "organizationId"):
            continue  # encrypted under an organisation key this client never holds
        items.append(decrypt_cipher(cipher, user_key, names))
    folders.sort(key=lambda folder: natural_key(folder["name"]))  # sort() is stable
    return {"items": items, "folders": folders}


# ---------------------------------------------------------------------------------------------
# The fixture

EMAIL = "fixture.user@example.com"
TYPED_EMAIL = "  Fixture.User@Example.COM \n"
PASSWORD = "Tr0ub4dor & 3 \u00fcn\u00efc\u00f6d\u00e9 "  # the trailing space belongs to it
ITERATIONS = 5000

USER_KEY = seeded_key("user key")
ITEM_KEY = seeded_key("item key")
ORG_KEY = seeded_key("organisation key")
OTHER_KEY = seeded_key("some other key")


def fid(n: int) -> str:
    return f"f0000000-0000-4000-8000-{n:012d}"


def cid(n: int) -> str:
    return f"c0000000-0000-4000-8000-{n:012d}"


def passkey_private_key(label: str, curve) -> bytes:
    scalar = int.from_bytes(hashlib.sha256(("corvanta vault fixture/" + label).encode()).digest(), "big")
    key = ec.derive_private_key(scalar % (2 ** 200) + 1, curve)
    return key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def build(e: Encryptor):
    """Returns (account, sync, expected)."""
    u = USER_KEY

    def enc(text, key=u):
        return e.enc(text, key)

    mk = master_key(PASSWORD, TYPED_EMAIL, ITERATIONS)
    stretched = stretch(mk)
    account = {
        "comment": "Generated by scripts/vectors/vault_fixture.py with hashlib and the cryptography package.",
        "email": EMAIL,
        "typedEmail": TYPED_EMAIL,
        "password": PASSWORD,
        "kdf": 0,
        "kdfIterations": ITERATIONS,
        "masterKey": mk.hex(),
        "masterPasswordHash": server_auth_hash(mk, PASSWORD),
        "stretchedKey": stretched.hex(),
        "userKey": b64(USER_KEY),
        "protectedUserKey": e.enc(USER_KEY, stretched),
        # Damaged forms of the protected user key, each under the right stretched key.
        "protectedUserKeyType0": e.enc(USER_KEY, stretched, with_mac=False),
        "protectedUserKey32Bytes": e.enc(USER_KEY[:32], stretched),
        # The password without its trailing space gives another master key and hash.
        "trimmedPasswordHash": server_auth_hash(master_key(PASSWORD.rstrip(), TYPED_EMAIL, ITERATIONS),
                                                PASSWORD.rstrip()),
    }

    # Folders in server order. One has no name; two share an id (the later name wins);
    # two differ only in case (server order kept); digit runs compare by value.
    folder_plan = [
        (fid(1), "Work 10"),
        (fid(2), "work 9"),
        (fid(3), "Archive"),
        (fid(4), None),
        (fid(5), "Shared"),
        (fid(6), "\u00c9ducation"),
        (fid(7), "shared"),
        (fid(1), "Work 10 (renamed)"),
        (fid(8), "100 Tools"),
        (fid(9), "20 Tools"),
    ]
    folders = []
    folder_names = {}
    for folder_id, name in folder_plan:
        document = {"id": folder_id, "revisionDate": "2024-01-02T03:04:05.678Z", "object": "folder"}
        if name is not None:
            document["name"] = enc(name)
            folder_names[folder_id] = name
        folders.append(document)
    expected_folders = [{"id": fid(9), "name": "20 Tools"}, {"id": fid(8), "name": "100 Tools"},
                        {"id": fid(3), "name": "Archive"}, {"id": fid(6), "name": "\u00c9ducation"},
                        {"id": fid(5), "name": "Shared"}, {"id": fid(7), "name": "shared"},
                        {"id": fid(2), "name": "work 9"}, {"id": fid(1), "name": "Work 10"},
                        {"id": fid(1), "name": "Work 10 (renamed)"}]

    ciphers = []
    items = []

    def empty_login():
        return {"username": None, "password": None, "totpSeed": None, "uris": [], "passkeys": [],
                "passwordHistory": []}

    # 1. A full login under the user key.
    ciphers.append({
        "id": cid(1), "organizationId": None, "folderId": fid(2), "type": 1, "reprompt": 0,
        "name": enc("Caf\u00e9 \u2615 \u65e5\u672c"), "notes": enc("Line one\nLine two\u2014with a dash"),
        "favorite": True, "key": None,
        "login": {
            "username": enc("alice@example.com"), "password": enc("s3cr3t P@ss \U0001F511"),
            "totp": enc("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example"),
            "passwordRevisionDate": None,
            "uris": [
                {"uri": enc("https://example.com/login"), "match": None},
                {"uri": None, "match": 0},
                {"uri": enc("androidapp://com.example"), "match": 3},
            ],
            "fido2Credentials": [
                {  # a credential id in base64url instead of UUID text: unusable, passed over
                    "credentialId": enc(b64url(bytes(range(16)))), "keyType": enc("public-key"),
                    "keyAlgorithm": enc("ECDSA"), "keyCurve": enc("P-256"),
                    "keyValue": enc(b64url(passkey_private_key("unusable", ec.SECP256R1()))),
                    "rpId": enc("example.com"), "counter": enc("0"), "discoverable": enc("true"),
                    "creationDate": "2024-02-03T04:05:06.789Z",
                },
                {  # a P-384 key: unusable, passed over
                    "credentialId": enc("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"),
                    "keyValue": enc(b64url(passkey_private_key("p384", ec.SECP384R1()))),
                    "rpId": enc("example.com"), "counter": enc("1"), "discoverable": enc("false"),
                },
            ],
        },
        "fields": [
            {"name": enc("PIN"), "value": enc("1234"), "type": 1, "linkedId": None},
            {"name": enc("Linked"), "value": None, "type": 3, "linkedId": 100},
            {"name": enc("Note"), "value": enc("plain text"), "type": 0, "linkedId": None},
            {"name": enc("No type"), "value": enc("x")},
            {"name": enc("Enabled"), "value": enc("TRUE"), "type": 2, "linkedId": None},
            {"name": None, "value": enc(""), "type": 0},
            {"name": enc("Future"), "value": enc("y"), "type": 7},
        ],
        "passwordHistory": [
            {"password": enc("old password 1"), "lastUsedDate": "2023-11-12T13:14:15.1234567Z"},
            {"password": e.enc("type zero", u, with_mac=False), "lastUsedDate": "2023-10-01T00:00:00Z"},
            {"password": enc("under another key", OTHER_KEY), "lastUsedDate": "2023-09-01T00:00:00Z"},
            {"password": e.enc(b"\xff\xfe not utf-8", u), "lastUsedDate": "2023-08-01T00:00:00Z"},
            {"password": None, "lastUsedDate": "2023-07-01T00:00:00Z"},
            {"password": enc("old password 2"), "lastUsedDate": "last tuesday"},
            {"password": enc("old password 3"), "lastUsedDate": "2023-06-01T02:00:00+02:00"},
        ],
        "revisionDate": "2024-05-06T07:08:09.1234567Z", "creationDate": "2020-01-01T00:00:00Z",
        "deletedDate": None, "attachments": None, "collectionIds": [], "edit": True, "viewPassword": True,
        "object": "cipherDetails",
    })
    items.append({
        "id": cid(1), "name": "Caf\u00e9 \u2615 \u65e5\u672c", "notes": "Line one\nLine two\u2014with a dash",
        "favorite": True, "folderName": "work 9", "folderId": fid(2),
        "revisionDate": parse_server_date("2024-05-06T07:08:09.123Z"),
        "customFields": [
            {"name": "PIN", "value": "1234", "kind": "hidden"},
            {"name": "Note", "value": "plain text", "kind": "text"},
            {"name": "Enabled", "value": "TRUE", "kind": "boolean"},
            {"name": None, "value": "", "kind": "text"},
        ],
        "kind": "login",
        "login": {
            "username": "alice@example.com", "password": "s3cr3t P@ss \U0001F511",
            "totpSeed": "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example",
            "uris": ["https://example.com/login", "androidapp://com.example"],
            "passkeys": [],
            "passwordHistory": [
                {"password": "old password 1", "lastUsedDate": parse_server_date("2023-11-12T13:14:15.123Z")},
                {"password": "old password 2", "lastUsedDate": None},
                {"password": "old password 3", "lastUsedDate": parse_server_date("2023-06-01T00:00:00Z")},
            ],
        },
    })

    # 2. A login with its own item key and a real passkey, in the folder whose id is used twice.
    ik = ITEM_KEY
    passkey_der = passkey_private_key("passkey", ec.SECP256R1())
    user_handle = hashlib.sha256(b"fixture user handle").digest()
    ciphers.append({
        "id": cid(2), "folderId": fid(1), "type": 1, "name": enc("Passkey site", ik),
        "favorite": False, "key": enc(ITEM_KEY),
        "login": {
            "username": enc("bob", ik), "password": None, "totp": None,
            "uris": [{"uri": enc("https://passkeys.example", ik), "match": None}],
            "fido2Credentials": [{
                "credentialId": enc("A1B2C3D4-E5F6-4789-9ABC-DEF012345678", ik),
                "keyType": enc("public-key", ik), "keyAlgorithm": enc("ECDSA", ik), "keyCurve": enc("P-256", ik),
                "keyValue": enc(b64url(passkey_der), ik),
                "rpId": enc("passkeys.example", ik), "rpName": enc("Passkeys Example", ik),
                "userHandle": enc(b64url(user_handle), ik), "userName": enc("bob@passkeys.example", ik),
                "userDisplayName": enc("Bob B\u00f6b", ik), "counter": enc("+7", ik),
                "discoverable": enc("True", ik), "creationDate": "2024-03-04T05:06:07.890Z",
            }, {  # usable, with a user handle that is not base64url and the odd counter text
                "credentialId": enc("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", ik),
                "keyValue": enc(b64url(passkey_der), ik),
                "rpId": enc("second.example", ik), "userHandle": enc("not base64url!", ik),
                "counter": enc("4294967296", ik), "discoverable": enc(" true", ik), "rpName": enc("", ik),
                "creationDate": "not a date",
            }],
        },
        "passwordHistory": None,
        "revisionDate": "2024-05-06T07:08:10Z",
    })
    items.append({
        "id": cid(2), "name": "Passkey site", "notes": None, "favorite": False,
        "folderName": "Work 10 (renamed)", "folderId": fid(1),
        "revisionDate": parse_server_date("2024-05-06T07:08:10Z"), "customFields": [], "kind": "login",
        "login": {
            "username": "bob", "password": None, "totpSeed": None, "uris": ["https://passkeys.example"],
            "passkeys": [{
                "credentialID": "a1b2c3d4e5f647899abcdef012345678", "privateKeyDER": b64url(passkey_der),
                "rpID": "passkeys.example", "rpName": "Passkeys Example", "userHandle": b64url(user_handle),
                "userName": "bob@passkeys.example", "userDisplayName": "Bob B\u00f6b", "counter": 7,
                "discoverable": True, "creationDate": parse_server_date("2024-03-04T05:06:07.890Z"),
            }, {
                "credentialID": "0f1e2d3c4b5a49688776a5b4c3d2e1f0", "privateKeyDER": b64url(passkey_der),
                "rpID": "second.example", "rpName": "", "userHandle": None, "userName": None,
                "userDisplayName": None, "counter": 0, "discoverable": False, "creationDate": None,
            }],
            "passwordHistory": [],
        },
    })

    # 3. A secure note in the folder without a name, without a revision date.
    ciphers.append({
        "id": cid(3), "folderId": fid(4), "type": 2, "name": enc("Wi-Fi"),
        "notes": enc("SSID: home\nKey: 0123456789"), "secureNote": {"type": 0}, "favorite": False,
        "login": None, "card": None, "identity": None,
    })
    items.append({
        "id": cid(3), "name": "Wi-Fi", "notes": "SSID: home\nKey: 0123456789", "favorite": False,
        "folderName": None, "folderId": fid(4), "revisionDate": DISTANT_PAST_MS, "customFields": [],
        "kind": "secureNote",
    })

    # 4. A card in a folder that does not exist, with a password history that cards drop.
    card = {"cardholderName": "Alice Example", "brand": "Visa", "number": "4111 1111 1111 1234",
            "expMonth": "7", "expYear": "2031", "code": "123"}
    ciphers.append({
        "id": cid(4), "folderId": "no-such-folder", "type": 3, "name": enc("Visa"), "favorite": True,
        "card": {k: enc(v) for k, v in card.items()},
        "passwordHistory": [{"password": enc("not for cards"), "lastUsedDate": None}],
        "revisionDate": "2023-01-02T03:04:05Z",
    })
    items.append({
        "id": cid(4), "name": "Visa", "notes": None, "favorite": True, "folderName": None,
        "folderId": "no-such-folder", "revisionDate": parse_server_date("2023-01-02T03:04:05Z"),
        "customFields": [], "kind": "card", "card": card,
    })

    # 5. An identity with every member, in PascalCase member names as some servers send.
    identity = {name: f"{name} value" for name in IDENTITY_MEMBERS}
    identity.update({"firstName": "J\u00fcrgen", "lastName": "M\u00fcller-\u0141\u00f3d\u017a", "country": "DE"})
    ciphers.append({
        "Id": cid(5), "FolderId": fid(3), "Type": 4, "Name": enc("Passport"), "Favorite": False,
        "Identity": {name[:1].upper() + name[1:]: enc(value) for name, value in identity.items()},
        "Fields": [{"Name": enc("Hair"), "Value": enc("brown"), "Type": 0}],
        "RevisionDate": "2022-12-31T23:59:59.999Z",
    })
    items.append({
        "id": cid(5), "name": "Passport", "notes": None, "favorite": False, "folderName": "Archive",
        "folderId": fid(3), "revisionDate": parse_server_date("2022-12-31T23:59:59.999Z"),
        "customFields": [{"name": "Hair", "value": "brown", "kind": "text"}], "kind": "identity",
        "identity": identity,
    })

    # 6. A deleted item whose members would not even decrypt: passed over.
    ciphers.append({
        "id": cid(6), "type": 1, "name": enc("in the trash", OTHER_KEY), "login": {"password": "garbage"},
        "deletedDate": "2024-04-01T00:00:00Z", "revisionDate": "2024-04-01T00:00:00Z",
    })

    # 7. A type this client does not know (a kind added after the eight it reads): passed over.
    ciphers.append({
        "id": cid(7), "type": 9, "name": "not an encrypted string", "sshKey": {"privateKey": enc("ssh")},
        "revisionDate": "2024-04-02T00:00:00Z",
    })

    # 8. An organisation's item, encrypted under the organisation's key: passed over.
    ciphers.append({
        "id": cid(8), "organizationId": "0a000000-0000-4000-8000-000000000001", "type": 1,
        "name": enc("Team login", ORG_KEY), "key": enc(ITEM_KEY, ORG_KEY),
        "login": {"username": enc("team", ORG_KEY)}, "collectionIds": ["0b000000-0000-4000-8000-000000000001"],
        "revisionDate": "2024-04-03T00:00:00Z",
    })

    # 9. A login without a login member, still with its password history; no name.
    ciphers.append({
        "id": cid(9), "type": 1, "passwordHistory": [{"password": enc("kept anyway"),
                                                      "lastUsedDate": "2021-05-05T05:05:05.5Z"}],
        "revisionDate": "2021-05-05T05:05:05.5Z",
    })
    items.append({
        "id": cid(9), "name": "", "notes": None, "favorite": False, "folderName": None, "folderId": None,
        "revisionDate": parse_server_date("2021-05-05T05:05:05.500Z"), "customFields": [], "kind": "login",
        "login": dict(empty_login(), passwordHistory=[
            {"password": "kept anyway", "lastUsedDate": parse_server_date("2021-05-05T05:05:05.500Z")}]),
    })

    # 10. A card without a card member, and 11. an identity without an identity member.
    ciphers.append({"id": cid(10), "type": 3, "name": enc("Empty card"), "revisionDate": "unreadable"})
    items.append({
        "id": cid(10), "name": "Empty card", "notes": None, "favorite": False, "folderName": None,
        "folderId": None, "revisionDate": DISTANT_PAST_MS, "customFields": [], "kind": "card",
        "card": {name: None for name in CARD_MEMBERS},
    })
    ciphers.append({"id": cid(11), "type": 4, "name": enc("Empty identity"), "folderId": fid(7),
                    "revisionDate": "2020-02-29T12:00:00.000+01:00"})
    items.append({
        "id": cid(11), "name": "Empty identity", "notes": None, "favorite": False, "folderName": "shared",
        "folderId": fid(7), "revisionDate": parse_server_date("2020-02-29T11:00:00Z"), "customFields": [],
        "kind": "identity", "identity": {name: None for name in IDENTITY_MEMBERS},
    })

    sync = {
        "object": "sync",
        "profile": {"id": "p0000000-0000-4000-8000-000000000001", "email": EMAIL,
                    "key": account["protectedUserKey"], "name": "Fixture User", "object": "profile"},
        "folders": folders,
        "collections": [],
        "ciphers": ciphers,
        "domains": None,
        "policies": [],
        "sends": [],
        "unmodelledMember": {"kept": ["as", "sent"]},
    }
    expected = {"items": items, "folders": expected_folders}
    return account, sync, expected


def write_json(path: str, value) -> None:
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2, ensure_ascii=False)
        f.write("\n")


def generate(output: str) -> int:
    account, sync, expected = build(Encryptor(b"corvanta vault fixture IVs"))
    # The body must read back as expected, and the account must open its own user key.
    actual = decrypt_sync(sync, base64.b64decode(account["userKey"]))
    if actual != expected:
        print("the fixture does not read back as expected:", file=sys.stderr)
        print(json.dumps(actual, indent=1, ensure_ascii=False), file=sys.stderr)
        return 1
    stretched = bytes.fromhex(account["stretchedKey"])
    assert open_enc_string(account["protectedUserKey"], stretched) == base64.b64decode(account["userKey"])
    os.makedirs(output, exist_ok=True)
    write_json(os.path.join(output, "account.json"), account)
    write_json(os.path.join(output, "sync.json"), sync)
    write_json(os.path.join(output, "expected.json"), expected)
    return 0


def user_key_argument(text: str) -> bytes:
    key = base64.b64decode(text, validate=True)
    if len(key) != 64:
        raise SystemExit("the user key must be 64 bytes in standard base64")
    return key


def main(argv: list) -> int:
    if len(argv) >= 2 and argv[1] == "generate":
        return generate(argv[2] if len(argv) > 2 else DEFAULT_OUTPUT)
    if len(argv) == 3 and argv[1] in ("decrypt-cipher", "decrypt-sync"):
        key = user_key_argument(argv[2])
        document = json.load(sys.stdin)
        try:
            if argv[1] == "decrypt-cipher":
                result = decrypt_cipher(document, key, {})
            else:
                result = decrypt_sync(document, key)
        except DecryptionError as error:
            print(f"does not decrypt: {error}", file=sys.stderr)
            return 1
        json.dump(result, sys.stdout, indent=2, ensure_ascii=False)
        sys.stdout.write("\n")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
