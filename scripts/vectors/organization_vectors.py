#!/usr/bin/python3
"""Shared items made independently of our C++ code: the account's RSA key pair, organisation
keys encrypted to it, and a sync body with organisations, collections, policies and shared
items, made with Python's hashlib/hmac and the `cryptography` package only.

Writes tests/data/organization/:
  keys.json      the user key; the account's private key (PKCS#8 DER, base64) and the same key
                 encrypted under the user key (a type-2 string); organisation-key strings with
                 what they must open to: {"name", "encString", "key" (base64 of 64 bytes) or
                 null and "error" (the case the client must report)}
  sync.json      a sync answer body (camelCase) whose profile carries the private key and the
                 memberships (confirmed, waiting, suspended, with a damaged key), with
                 collections, policies, personal and shared ciphers
  expected.json  what the client must read from it: the items it shows (id, name, password,
                 organisation id and name, collection ids, rights), the collections it lists,
                 the policies that apply and the lines it shows for what it could not open

RSA keys and OAEP paddings are random, so a re-run writes other (equally valid) files.
Run from the repository root: /usr/bin/python3 scripts/vectors/organization_vectors.py
Exit status 77 means the `cryptography` package is missing.
"""

import json
import os
import sys

try:
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding, rsa

    import vaultcrypto
except ImportError:  # pragma: no cover
    sys.exit(77)

OUT = os.path.join(vaultcrypto.TEST_DATA, "organization")


def oaep(digest):
    return padding.OAEP(mgf=padding.MGF1(algorithm=digest), algorithm=digest, label=None)


class Maker:
    def __init__(self):
        self.count = 0

    def enc(self, plaintext, key: bytes) -> str:
        if isinstance(plaintext, str):
            plaintext = plaintext.encode("utf-8")
        return vaultcrypto.enc_string(plaintext, key, os.urandom(16))


def rsa_string(public_key, plaintext: bytes, type_number: int) -> str:
    digest = hashes.SHA1() if type_number == 4 else hashes.SHA256()
    return f"{type_number}." + vaultcrypto.b64(public_key.encrypt(plaintext, oaep(digest)))


def org_id(n: int) -> str:
    return f"0a000000-0000-4000-8000-{n:012d}"


def col_id(n: int) -> str:
    return f"0c000000-0000-4000-8000-{n:012d}"


def cipher_id(n: int) -> str:
    return f"0e000000-0000-4000-8000-{n:012d}"


def main() -> int:
    m = Maker()
    user_key = os.urandom(64)
    private = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    public = private.public_key()
    other_public = rsa.generate_private_key(public_exponent=65537, key_size=2048).public_key()
    der = private.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    encrypted_private = m.enc(der, user_key)

    key_a, key_b, key_d, key_64 = (os.urandom(64) for _ in range(4))
    org_key_cases = [
        {"name": "type 4: OAEP with SHA-1", "encString": rsa_string(public, key_a, 4),
         "key": vaultcrypto.b64(key_a), "error": None},
        {"name": "type 3: OAEP with SHA-256", "encString": rsa_string(public, key_64, 3),
         "key": vaultcrypto.b64(key_64), "error": None},
        {"name": "type 4 made with SHA-256", "encString": "4." + rsa_string(public, key_64, 3)[2:],
         "key": None, "error": "invalidEncString"},
        {"name": "type 4 to another key", "encString": rsa_string(other_public, key_64, 4),
         "key": None, "error": "invalidEncString"},
        {"name": "type 4 holding 32 bytes", "encString": rsa_string(public, key_64[:32], 4),
         "key": None, "error": "invalidKeyLength"},
        {"name": "type 4 cut short", "encString": rsa_string(public, key_64, 4)[:200],
         "key": None, "error": "invalidEncString"},
        {"name": "type 5", "encString": "5." + rsa_string(public, key_64, 4)[2:],
         "key": None, "error": "unsupportedEncType"},
        {"name": "type 6", "encString": "6." + rsa_string(public, key_64, 4)[2:] + "|" + vaultcrypto.b64(b"m" * 32),
         "key": None, "error": "unsupportedEncType"},
        {"name": "type 2", "encString": m.enc(key_64, user_key), "key": None, "error": "unsupportedEncType"},
        {"name": "no type", "encString": vaultcrypto.b64(key_64), "key": None, "error": "invalidEncString"},
    ]
    keys = {
        "userKey": vaultcrypto.b64(user_key),
        "privateKeyPkcs8": vaultcrypto.b64(der),
        "encryptedPrivateKey": encrypted_private,
        "orgKeys": org_key_cases,
    }

    # Memberships: A (confirmed), B (confirmed, "enabled" absent), C (waiting, named only in
    # organizationsNew), D (suspended), E (a key that holds 32 bytes).
    A, B, C, D, E, UNKNOWN = (org_id(n) for n in range(1, 7))
    organizations = [
        {"id": A, "name": "Family", "key": rsa_string(public, key_a, 4), "status": 2, "type": 2, "enabled": True},
        {"id": B, "name": "Acme", "key": rsa_string(public, key_b, 4), "status": 2, "type": 2},
        {"id": D, "name": "Dormant", "key": rsa_string(public, key_d, 4), "status": 2, "type": 2,
         "enabled": False},
        {"id": E, "name": "Broken", "key": rsa_string(public, key_64[:32], 4), "status": 2, "type": 2,
         "enabled": True},
    ]
    organizations_new = [
        {"id": A, "name": "Family", "key": rsa_string(public, key_a, 4), "status": 2},
        {"id": C, "name": "Waiting Club", "key": None, "status": 1},
    ]
    collections = [
        {"id": col_id(1), "organizationId": A, "name": m.enc("Shared logins", key_a), "type": 0,
         "readOnly": False, "hidePasswords": False, "manage": True},
        {"id": col_id(2), "organizationId": A, "name": m.enc("Kids", key_a), "type": 0,
         "readOnly": True, "hidePasswords": True, "manage": False},
        {"id": col_id(3), "organizationId": B, "name": m.enc("Engineering", key_b), "type": 0,
         "readOnly": False, "hidePasswords": True, "manage": False},
        {"id": col_id(4), "organizationId": B, "name": m.enc("My items", key_b), "type": 1,
         "readOnly": False, "hidePasswords": False, "manage": False},
        # Of an organisation that cannot be opened: not listed.
        {"id": col_id(5), "organizationId": D, "name": m.enc("Archive", key_d), "type": 0,
         "readOnly": False, "hidePasswords": False, "manage": False},
    ]
    policies = [
        {"id": "p1", "organizationId": A, "type": 5, "enabled": True, "data": None},
        {"id": "p2", "organizationId": B, "type": 10, "enabled": False, "data": None},
        {"id": "p3", "organizationId": D, "type": 10, "enabled": True, "data": None},
        {"id": "p4", "organizationId": B, "type": 1, "enabled": True, "data": {"minLength": 12}},
    ]

    def login(n, name, password, key, **extra):
        record = {"id": cipher_id(n), "type": 1, "name": m.enc(name, key),
                  "login": {"username": m.enc("user" + str(n), key), "password": m.enc(password, key)},
                  "revisionDate": "2026-01-02T03:04:05.000Z", "favorite": False}
        record.update(extra)
        return record

    item_key = os.urandom(64)
    broken_name = login(8, "x", "x", key_a, organizationId=A, collectionIds=[col_id(1)])
    broken_name["name"] = m.enc("not under the organisation's key", os.urandom(64))
    ciphers = [
        login(1, "Personal mail", "personal-pw", user_key),
        login(2, "Family router", "router-pw", key_a, organizationId=A, collectionIds=[col_id(1)],
              edit=True, viewPassword=True),
        dict(login(3, "Kids tablet", "tablet-pw", item_key, organizationId=A, collectionIds=[col_id(2)],
                   edit=False, viewPassword=False, permissions={"delete": False, "restore": False}),
             key=m.enc(item_key, key_a)),
        login(4, "Build server", "build-pw", key_b, organizationId=B, collectionIds=[col_id(3), col_id(4)],
              permissions={"delete": True, "restore": False}),
        login(5, "Dormant item", "x", key_d, organizationId=D, collectionIds=[col_id(5)]),
        login(6, "Broken item", "x", key_64, organizationId=E, collectionIds=[]),
        login(7, "Waiting item", "x", os.urandom(64), organizationId=C, collectionIds=[]),
        broken_name,
        login(9, "Unknown organisation", "x", os.urandom(64), organizationId=UNKNOWN, collectionIds=[]),
        dict(login(10, "Item key under the user key", "x", item_key, organizationId=B, collectionIds=[col_id(3)]),
             key=m.enc(item_key, user_key)),
        login(11, "Read-only editor", "ro-pw", key_a, organizationId=A, collectionIds=[col_id(1), col_id(2)],
              edit=False, viewPassword=True),
    ]
    sync = {
        "object": "sync",
        "profile": {"id": "u1", "email": "owner@example.com", "privateKey": encrypted_private,
                    "organizations": organizations, "organizationsNew": organizations_new},
        "folders": [],
        "collections": collections,
        "policies": policies,
        "ciphers": ciphers,
    }

    def shown(n, name, password, org=None, org_name=None, collections=(), edit=True, view=True, delete=None,
              restore=None):
        return {"id": cipher_id(n), "name": name, "password": password, "organizationId": org,
                "organizationName": org_name, "collectionIds": list(collections), "canEdit": edit,
                "canViewSecrets": view, "canDelete": edit if delete is None else delete,
                "canRestore": edit if restore is None else restore}

    expected = {
        "items": [
            shown(1, "Personal mail", "personal-pw"),
            shown(2, "Family router", "router-pw", A, "Family", [col_id(1)]),
            shown(3, "Kids tablet", "tablet-pw", A, "Family", [col_id(2)], edit=False, view=False, delete=False,
                  restore=False),
            shown(4, "Build server", "build-pw", B, "Acme", [col_id(3), col_id(4)], delete=True, restore=False),
            shown(11, "Read-only editor", "ro-pw", A, "Family", [col_id(1), col_id(2)], edit=False),
        ],
        "organizations": [{"id": B, "name": "Acme"}, {"id": A, "name": "Family"}],
        "collections": [
            {"id": col_id(3), "organizationId": B, "name": "Engineering", "type": 0, "readOnly": False,
             "hidePasswords": True, "manage": False},
            {"id": col_id(4), "organizationId": B, "name": "My items", "type": 1, "readOnly": False,
             "hidePasswords": False, "manage": False},
            {"id": col_id(2), "organizationId": A, "name": "Kids", "type": 0, "readOnly": True,
             "hidePasswords": True, "manage": False},
            {"id": col_id(1), "organizationId": A, "name": "Shared logins", "type": 0, "readOnly": False,
             "hidePasswords": False, "manage": True},
        ],
        "policies": [{"organizationId": A, "type": 5}, {"organizationId": B, "type": 1}],
        "notices": [
            "Shared items of Broken could not be opened.",
            "Dormant is suspended; its shared items are not available.",
            "Waiting Club: waiting for an administrator to confirm you.",
            "3 shared items could not be opened.",
        ],
    }

    # The committed key opens what it must, with this package's own reading.
    reread = serialization.load_der_private_key(vaultcrypto.open_enc_string(encrypted_private, user_key), None)
    for case in org_key_cases:
        if case["key"] is not None:
            digest = hashes.SHA1() if case["encString"].startswith("4.") else hashes.SHA256()
            opened = reread.decrypt(vaultcrypto.base64.b64decode(case["encString"][2:]), oaep(digest))
            assert vaultcrypto.b64(opened) == case["key"], case["name"]

    os.makedirs(OUT, exist_ok=True)
    for name, value in (("keys.json", keys), ("sync.json", sync), ("expected.json", expected)):
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as out:
            json.dump(value, out, indent=2, ensure_ascii=False)
            out.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
