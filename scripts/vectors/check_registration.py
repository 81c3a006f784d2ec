#!/usr/bin/python3
"""Independent check of a new account's key material with python's `cryptography` and `hashlib`.

Usage:
  check_registration.py keypair PUBLIC_SPKI_DER_FILE   < PKCS#8 private key as hexadecimal
  check_registration.py request REQUEST_JSON_FILE      < JSON: {"email", "password", "userKey" (hex),
                                                                "kdfIterations", "token"?, "organizationUserId"?}

The secrets come on standard input so that nothing secret is written to disk. Exits 0 when
every check passes; otherwise prints what failed to standard error and exits 1.
"""

import json
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

from vaultcrypto import CheckFailed, email_salt, master_key, opened, require, server_auth_hash, stretch, strict_b64

RSA_BITS = 2048


def check_public_key(spki_der):
    key = serialization.load_der_public_key(spki_der)
    require(isinstance(key, rsa.RSAPublicKey), "public key is not RSA")
    require(key.key_size == RSA_BITS, f"public key has {key.key_size} bits")
    again = key.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    require(again == spki_der, "public key is not the canonical DER SubjectPublicKeyInfo")
    return key


def check_private_key(pkcs8_der, public_key):
    key = serialization.load_der_private_key(pkcs8_der, password=None)
    require(isinstance(key, rsa.RSAPrivateKey), "private key is not RSA")
    require(key.key_size == RSA_BITS, f"private key has {key.key_size} bits")
    again = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                              serialization.NoEncryption())
    require(again == pkcs8_der, "private key is not the canonical unencrypted DER PKCS#8 PrivateKeyInfo")
    require(key.public_key().public_numbers() == public_key.public_numbers(),
            "private key does not belong to the public key")


def check_keypair(spki_path):
    with open(spki_path, "rb") as f:
        spki = f.read()
    pkcs8 = bytes.fromhex(sys.stdin.read().strip())
    check_private_key(pkcs8, check_public_key(spki))


def check_request(body_path):
    with open(body_path, "rb") as f:
        body = json.loads(f.read().decode("utf-8"))
    given = json.load(sys.stdin)
    password = given["password"]
    user_key = bytes.fromhex(given["userKey"])
    iterations = given["kdfIterations"]

    expected_members = ["email", "masterPasswordHash", "key", "keys", "kdf", "kdfIterations"]
    for optional in ("token", "organizationUserId"):
        if given.get(optional) is not None:
            expected_members.append(optional)
    require(sorted(body) == sorted(expected_members), f"request members are {sorted(body)}")
    require(sorted(body["keys"]) == ["encryptedPrivateKey", "publicKey"], f"keys members are {sorted(body['keys'])}")
    for optional in ("token", "organizationUserId"):
        if given.get(optional) is not None:
            require(body[optional] == given[optional], f"{optional} is {body[optional]!r}")

    email = email_salt(given["email"])
    require(body["email"] == email, f"email is {body['email']!r}, expected {email!r}")
    require(body["kdf"] == 0 and type(body["kdf"]) is int, "kdf is not the number 0")
    require(body["kdfIterations"] == iterations and type(body["kdfIterations"]) is int, "kdfIterations differs")

    key = master_key(password, email, iterations)
    require(body["masterPasswordHash"] == server_auth_hash(key, password), "masterPasswordHash differs")

    opened_user_key = opened(body["key"], stretch(key), "key")
    require(len(opened_user_key) == 64, f"protected user key holds {len(opened_user_key)} bytes")
    require(opened_user_key == user_key, "protected user key does not open to the user key")

    public_key = check_public_key(strict_b64(body["keys"]["publicKey"], "publicKey"))
    pkcs8 = opened(body["keys"]["encryptedPrivateKey"], user_key, "encryptedPrivateKey")
    check_private_key(pkcs8, public_key)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("keypair", "request"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        if argv[1] == "keypair":
            check_keypair(argv[2])
        else:
            check_request(argv[2])
    except CheckFailed as failure:
        print(f"check_registration: {failure}", file=sys.stderr)
        return 1
    except Exception as error:  # a key that does not load at all is a failed check too
        print(f"check_registration: {type(error).__name__}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
