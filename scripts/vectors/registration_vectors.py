#!/usr/bin/python3
"""Writes tests/data/registration/vectors.json: for a few e-mail and password pairs, the values
a new account's registration must carry, computed with python's hashlib and `cryptography`.

  normalizedEmail     the e-mail trimmed of white space at both ends and lower-cased
  masterKey           PBKDF2-HMAC-SHA256(password, normalizedEmail, iterations, 32 bytes), hex
  masterPasswordHash  base64 of PBKDF2-HMAC-SHA256(masterKey, password, 1, 32 bytes)
  stretchedEncKey     HKDF-Expand-SHA256(masterKey, "enc", 32), hex
  stretchedMacKey     HKDF-Expand-SHA256(masterKey, "mac", 32), hex

Run from the repository root: /usr/bin/python3 scripts/vectors/registration_vectors.py
"""

import base64
import hashlib
import json
import os

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

CASES = [
    ("alice@example.com", "correct horse battery staple", 5000),
    ("  Alice@Example.COM \n", "correct horse battery staple", 5000),
    ("\u00a0\tBOB.Smith@Example.org\u2003\r\n", "p\u00e4ssw\u00f6rd with trailing space ", 1),
    ("\u00c4NNE@EXAMPLE.DE", "\u5bc6\u7801-\U0001f511", 600000),
]


def expand(prk, info):
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=info).derive(prk)


def vector(email, password, iterations):
    normalized = email.strip().lower()
    password_bytes = password.encode("utf-8")
    master_key = hashlib.pbkdf2_hmac("sha256", password_bytes, normalized.encode("utf-8"), iterations, 32)
    server_hash = hashlib.pbkdf2_hmac("sha256", master_key, password_bytes, 1, 32)
    return {
        "email": email,
        "password": password,
        "iterations": iterations,
        "normalizedEmail": normalized,
        "masterKey": master_key.hex(),
        "masterPasswordHash": base64.b64encode(server_hash).decode("ascii"),
        "stretchedEncKey": expand(master_key, b"enc").hex(),
        "stretchedMacKey": expand(master_key, b"mac").hex(),
    }


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = os.path.join(root, "tests", "data", "registration", "vectors.json")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        json.dump([vector(*case) for case in CASES], f, indent=2, ensure_ascii=True)
        f.write("\n")


if __name__ == "__main__":
    main()
