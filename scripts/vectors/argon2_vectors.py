#!/usr/bin/python3
"""Argon2id master-key vectors made with python3-argon2 (the reference implementation's
bindings), for the C++ key derivation tests.

The master key is Argon2id version 0x13 of the master password's UTF-8 bytes, salted with
the SHA-256 digest of the salt text's UTF-8 bytes (the normalised e-mail), t passes,
m MiB, p lanes, 32 bytes. Each vector carries the call that made it. Inputs are fixed, so
the file is reproducible byte for byte.

  argon2_vectors.py [OUTPUT]   write the vectors (default: tests/data/argon2-vectors.json)
"""

import hashlib
import json
import os
import sys

from argon2.low_level import Type, hash_secret_raw

from vaultcrypto import TEST_DATA

DEFAULT_OUTPUT = os.path.join(TEST_DATA, "argon2-vectors.json")

# password, salt text, passes, memory in MiB, lanes: the smallest and the common settings,
# lanes that do not divide the memory evenly, and the largest accepted pass count.
CASES = [
    ("correct horse battery staple", "alice@example.com", 2, 15, 1),
    ("correct horse battery staple", "alice@example.com", 3, 64, 4),
    ("p\u00e4ssw\u00f6rd \U0001F511", "\u00e4nne@beispiel.de", 2, 16, 3),
    ("", "x@y.z", 10, 15, 16),
    ("pw ", "user@example.com", 4, 32, 2),
]


def main(argv: list) -> int:
    output = argv[1] if len(argv) > 1 else DEFAULT_OUTPUT
    table = []
    for password, salt, passes, memory, lanes in CASES:
        digest = hashlib.sha256(salt.encode("utf-8")).digest()
        key = hash_secret_raw(secret=password.encode("utf-8"), salt=digest, time_cost=passes,
                              memory_cost=memory * 1024, parallelism=lanes, hash_len=32, type=Type.ID,
                              version=19)
        command = (f"hash_secret_raw(secret={password.encode('utf-8')!r}, "
                   f"salt=sha256({salt.encode('utf-8')!r}).digest(), time_cost={passes}, "
                   f"memory_cost={memory * 1024}, parallelism={lanes}, hash_len=32, type=Type.ID, version=19)")
        table.append({"command": command, "password": password, "salt": salt, "iterations": passes,
                      "memory": memory, "parallelism": lanes, "key": key.hex()})
    with open(output, "w", encoding="utf-8") as f:
        json.dump({"generator": "scripts/vectors/argon2_vectors.py (argon2.low_level.hash_secret_raw)",
                   "argon2id": table}, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print(f"wrote {len(table)} vectors to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
