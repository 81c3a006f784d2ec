#!/usr/bin/python3
"""PBKDF2-HMAC-SHA256 vectors made with Python's hashlib, for the C++ key derivation tests.

The cases cross the lengths where an implementation can go wrong: passwords around the
64-byte HMAC block (longer ones are hashed first), salts around the 55/64-byte padding
edges of the first block, outputs of less than one, exactly one and several 32-byte
blocks, and iteration counts from 1 up. Inputs are deterministic, so the file is
reproducible byte for byte.

  pbkdf2_vectors.py [OUTPUT]   write the vectors (default: tests/data/pbkdf2-vectors.json)
"""

import hashlib
import json
import os
import sys

from vaultcrypto import TEST_DATA

DEFAULT_OUTPUT = os.path.join(TEST_DATA, "pbkdf2-vectors.json")


def pattern(length: int, seed: int) -> bytes:
    """Deterministic bytes over the whole 0-255 range (not only text)."""
    return bytes((seed * 31 + i * 197 + (i * i) % 251) % 256 for i in range(length))


PASSWORD_LENGTHS = [0, 1, 31, 32, 63, 64, 65, 127, 128, 200]
SALT_LENGTHS = [0, 1, 16, 55, 56, 63, 64, 65, 119, 120, 200]
KEY_LENGTHS = [1, 16, 31, 32, 33, 63, 64, 65, 100]
ITERATIONS = [1, 2, 3, 17, 64, 1000]


def cases():
    number = 0
    # Every password length with every salt length, cycling through iterations and key lengths.
    for p in PASSWORD_LENGTHS:
        for s in SALT_LENGTHS:
            iterations = ITERATIONS[number % len(ITERATIONS)]
            key_length = KEY_LENGTHS[number % len(KEY_LENGTHS)]
            yield pattern(p, number), pattern(s, number + 7), iterations, key_length
            number += 1
    # Texts as users type them: UTF-8 passwords and lower-cased e-mail salts.
    for password, salt, iterations in [
        ("correct horse battery staple", "alice@example.com", 100000),
        ("p\u00e4ssw\u00f6rd \U0001F511", "\u00e4nne@beispiel.de", 10000),
        ("", "x@y.z", 1),
    ]:
        yield password.encode("utf-8"), salt.encode("utf-8"), iterations, 32


def main(argv: list) -> int:
    output = argv[1] if len(argv) > 1 else DEFAULT_OUTPUT
    table = []
    for password, salt, iterations, key_length in cases():
        key = hashlib.pbkdf2_hmac("sha256", password, salt, iterations, key_length)
        table.append({"password": password.hex(), "salt": salt.hex(), "iterations": iterations,
                      "key": key.hex()})
    with open(output, "w", encoding="utf-8") as f:
        json.dump({"generator": "scripts/vectors/pbkdf2_vectors.py (hashlib.pbkdf2_hmac)", "pbkdf2Sha256": table},
                  f, indent=1)
        f.write("\n")
    print(f"wrote {len(table)} vectors to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
