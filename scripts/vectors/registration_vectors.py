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

import json
import os

from vaultcrypto import TEST_DATA, email_salt, hkdf_expand, master_key, server_auth_hash

CASES = [
    ("alice@example.com", "correct horse battery staple", 5000),
    ("  Alice@Example.COM \n", "correct horse battery staple", 5000),
    ("\u00a0\tBOB.Smith@Example.org\u2003\r\n", "p\u00e4ssw\u00f6rd with trailing space ", 1),
    ("\u00c4NNE@EXAMPLE.DE", "\u5bc6\u7801-\U0001f511", 600000),
]


def vector(email, password, iterations):
    normalized = email_salt(email)
    key = master_key(password, normalized, iterations)
    return {
        "email": email,
        "password": password,
        "iterations": iterations,
        "normalizedEmail": normalized,
        "masterKey": key.hex(),
        "masterPasswordHash": server_auth_hash(key, password),
        "stretchedEncKey": hkdf_expand(key, b"enc").hex(),
        "stretchedMacKey": hkdf_expand(key, b"mac").hex(),
    }


def main():
    out = os.path.join(TEST_DATA, "registration", "vectors.json")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        json.dump([vector(*case) for case in CASES], f, indent=2, ensure_ascii=True)
        f.write("\n")


if __name__ == "__main__":
    main()
