#!/usr/bin/python3
"""Independent check of a new account's key material with python's `cryptography` and `hashlib`.

Usage:
  check_registration.py keypair PUBLIC_SPKI_DER_FILE   < PKCS#8 private key as hexadecimal
  check_registration.py request REQUEST_JSON_FILE      < JSON: {"email", "password", "userKey" (hex),
                                                                "kdfIterations", "token"?, "organizationUserId"?}

The secrets come on standard input so that nothing secret is written to disk. Exits 0 when
every check passes; otherwise prints what failed to standard error and exits 1.
"""

import base64
import binascii
import hashlib
import hmac
import json
import sys

from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

RSA_BITS = 2048


class CheckFailed(Exception):
    pass


def require(condition, what):
    if not condition:
        raise CheckFailed(what)


def strict_b64(text, what):
    try:
        return base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError) as error:
        raise CheckFailed(f"{what} is not strict base64: {error}")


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


def decrypt_enc_string(text, enc_key, mac_key, what):
    type_part, dot, rest = text.partition(".")
    require(dot == "." and type_part == "2", f"{what} is not an encrypted string of type 2")
    pieces = rest.split("|")
    require(len(pieces) == 3, f"{what} has {len(pieces)} pieces")
    iv, ciphertext, mac = (strict_b64(piece, what) for piece in pieces)
    require(len(iv) == 16 and len(mac) == 32, f"{what} has a bad IV or MAC length")
    expected = hmac.new(mac_key, iv + ciphertext, hashlib.sha256).digest()
    require(hmac.compare_digest(expected, mac), f"{what}: MAC does not verify")
    decryptor = Cipher(algorithms.AES(enc_key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(ciphertext) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def hkdf_expand(prk, info):
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=info).derive(prk)


def check_keypair(spki_path):
    with open(spki_path, "rb") as f:
        spki = f.read()
    pkcs8 = bytes.fromhex(sys.stdin.read().strip())
    check_private_key(pkcs8, check_public_key(spki))


def check_request(body_path):
    with open(body_path, "rb") as f:
        body = json.loads(f.read().decode("utf-8"))
    given = json.load(sys.stdin)
    password = given["password"].encode("utf-8")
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

    email = given["email"].strip().lower()
    require(body["email"] == email, f"email is {body['email']!r}, expected {email!r}")
    require(body["kdf"] == 0 and type(body["kdf"]) is int, "kdf is not the number 0")
    require(body["kdfIterations"] == iterations and type(body["kdfIterations"]) is int, "kdfIterations differs")

    master_key = hashlib.pbkdf2_hmac("sha256", password, email.encode("utf-8"), iterations, 32)
    server_hash = base64.b64encode(hashlib.pbkdf2_hmac("sha256", master_key, password, 1, 32)).decode("ascii")
    require(body["masterPasswordHash"] == server_hash, "masterPasswordHash differs")

    stretched_enc = hkdf_expand(master_key, b"enc")
    stretched_mac = hkdf_expand(master_key, b"mac")
    opened_user_key = decrypt_enc_string(body["key"], stretched_enc, stretched_mac, "key")
    require(len(opened_user_key) == 64, f"protected user key holds {len(opened_user_key)} bytes")
    require(opened_user_key == user_key, "protected user key does not open to the user key")

    public_key = check_public_key(strict_b64(body["keys"]["publicKey"], "publicKey"))
    pkcs8 = decrypt_enc_string(body["keys"]["encryptedPrivateKey"], user_key[:32], user_key[32:],
                               "encryptedPrivateKey")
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
