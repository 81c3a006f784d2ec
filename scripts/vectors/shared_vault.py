#!/usr/bin/env python3
"""Writes the test fixture's sync with organisations added, as a real server sends them, for
the screenshots of shared items: the account's RSA key pair (the private key under the user
key), Family and Acme whose keys are RSA-OAEP (SHA-1) encrypted to it, a membership still
waiting for its confirmation, collections (one read-only with hidden passwords), and three
shared logins (editable; read-only with its password hidden; read-only).

Usage: shared_vault.py SYNC_IN SYNC_OUT USER_KEY_BASE64
"""

import base64
import json
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vaultcrypto  # noqa: E402

FAMILY = "0a000000-0000-4000-8000-0000000000f1"
ACME = "0a000000-0000-4000-8000-0000000000f2"
WAITING = "0a000000-0000-4000-8000-0000000000f3"
SHARED_LOGINS = "0c000000-0000-4000-8000-0000000000f1"
KIDS = "0c000000-0000-4000-8000-0000000000f2"
ENGINEERING = "0c000000-0000-4000-8000-0000000000f3"


def enc(text, key):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return vaultcrypto.enc_string(data, key, os.urandom(16))


def login(template, cid, name, password, key, org, collections, edit, view, favorite=False):
    cipher = json.loads(json.dumps(template))
    cipher.update({
        "id": cid, "organizationId": org, "folderId": None, "name": enc(name, key), "notes": None,
        "favorite": favorite, "key": None, "collectionIds": collections, "edit": edit, "viewPassword": view,
        "passwordHistory": None, "attachments": None, "deletedDate": None,
        "fields": [{"name": enc("PIN", key), "value": enc("4321", key), "type": 1, "linkedId": None}],
    })
    cipher["login"] = {"username": enc("family@example.com", key), "password": enc(password, key), "totp": None,
                       "passwordRevisionDate": None, "fido2Credentials": None,
                       "uris": [{"uri": enc("https://router.example", key), "match": None}]}
    return cipher


def main(argv):
    sync_in, sync_out, user_key_b64 = argv[1:4]
    user_key = base64.b64decode(user_key_b64)
    sync = json.load(open(sync_in, encoding="utf-8"))
    private = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    der = private.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    public = private.public_key()
    oaep = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
    family_key, acme_key = os.urandom(64), os.urandom(64)

    def membership(oid, name, key, status):
        wrapped = "4." + vaultcrypto.b64(public.encrypt(key, oaep)) if key else None
        return {"id": oid, "name": name, "key": wrapped, "status": status, "type": 2, "enabled": True,
                "object": "profileOrganization"}

    profile = sync["profile"]
    profile["privateKey"] = enc(der, user_key)
    profile["organizations"] = [membership(FAMILY, "Family", family_key, 2), membership(ACME, "Acme", acme_key, 2),
                                membership(WAITING, "Waiting Club", None, 1)]

    def collection(cid, oid, name, key, read_only, hide):
        return {"id": cid, "organizationId": oid, "name": enc(name, key), "type": 0, "readOnly": read_only,
                "hidePasswords": hide, "manage": False, "object": "collectionDetails"}

    sync["collections"] = [collection(SHARED_LOGINS, FAMILY, "Shared logins", family_key, False, False),
                           collection(KIDS, FAMILY, "Kids", family_key, True, True),
                           collection(ENGINEERING, ACME, "Engineering", acme_key, True, False)]
    template = sync["ciphers"][0]
    sync["ciphers"] += [
        login(template, "0e000000-0000-4000-8000-0000000000f1", "Family router", "router-pw", family_key, FAMILY,
              [SHARED_LOGINS], True, True, favorite=True),
        login(template, "0e000000-0000-4000-8000-0000000000f2", "Kids tablet", "tablet-pw", family_key, FAMILY,
              [KIDS], False, False),
        login(template, "0e000000-0000-4000-8000-0000000000f3", "Build server", "build-pw", acme_key, ACME,
              [ENGINEERING], False, True),
    ]
    with open(sync_out, "w", encoding="utf-8") as out:
        json.dump(sync, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
