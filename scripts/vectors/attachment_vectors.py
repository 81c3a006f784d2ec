#!/usr/bin/python3
"""Independent reference vectors for the encrypted bodies of an item's files.

Made with Python's hmac and the `cryptography` package, not with our C++ code, so that the
C++ tests compare against a second implementation. A body is one buffer: the type byte 2,
the 16-byte IV, the 32-byte HMAC-SHA256 (under the MAC half of the file key, over the IV
followed by the ciphertext), then the AES-256-CBC ciphertext with PKCS#7 padding. Each file
key is itself stored as an encrypted string under the item key, and the file name too.

  attachment_vectors.py [OUTPUT]   write the vectors (default: tests/data/attachment-vectors.json)

Every random input comes from a fixed seed, so running it again writes the same file.
Exit status 77 means the `cryptography` package is missing.
"""

import hashlib
import hmac
import json
import os
import random
import sys

try:
    import cryptography  # noqa: F401  (vaultcrypto needs it)
except ImportError:  # pragma: no cover
    print("the python3 'cryptography' package is not installed", file=sys.stderr)
    sys.exit(77)

from vaultcrypto import TEST_DATA, aes_cbc, b64
import vaultcrypto

DEFAULT_OUTPUT = os.path.join(TEST_DATA, "attachment-vectors.json")


def body(plaintext: bytes, key: bytes, iv: bytes) -> bytes:
    ct = aes_cbc(True, plaintext, key[:32], iv)
    mac = hmac.new(key[32:], iv + ct, hashlib.sha256).digest()
    return bytes([2]) + iv + mac + ct


def generate(output: str) -> None:
    rng = random.Random(65)
    draw = lambda n: bytes(rng.getrandbits(8) for _ in range(n))  # noqa: E731
    item_key = draw(64)
    files = []
    # Lengths around the block size and across the chunk sizes a reader may use.
    for length in (0, 1, 15, 16, 17, 4096, 65536 + 3, 140000):
        file_key = draw(64)
        plaintext = draw(length)
        files.append({
            "fileName": vaultcrypto.enc_string(f"file-{length}.bin".encode(), item_key, draw(16)),
            "plainName": f"file-{length}.bin",
            "key": vaultcrypto.enc_string(file_key, item_key, draw(16)),
            "fileKey": file_key.hex(),
            "body": b64(body(plaintext, file_key, draw(16))),
            "plaintextSha256": hashlib.sha256(plaintext).hexdigest(),
            "plaintextLength": length,
        })
    # An old file without a key of its own: its body is under the item key itself.
    old = draw(1000)
    files.append({
        "fileName": vaultcrypto.enc_string(b"old.txt", item_key, draw(16)),
        "plainName": "old.txt",
        "fileKey": item_key.hex(),
        "body": b64(body(old, item_key, draw(16))),
        "plaintextSha256": hashlib.sha256(old).hexdigest(),
        "plaintextLength": len(old),
    })
    # Bodies that must be refused: each with the key it claims.
    refusals = []
    key = draw(64)
    good = body(draw(100), key, draw(16))
    damaged_mac = bytearray(good)
    damaged_mac[20] ^= 1
    damaged_ct = bytearray(good)
    damaged_ct[-1] ^= 0x80
    # A MAC that matches a ciphertext whose padding is wrong: refused after the MAC.
    iv = draw(16)
    enc = aes_cbc(True, draw(32), key[:32], iv)[:32]  # the padding block cut off
    bad_padding = bytes([2]) + iv + hmac.new(key[32:], iv + enc, hashlib.sha256).digest() + enc
    refusals += [
        {"why": "a changed MAC", "body": b64(bytes(damaged_mac))},
        {"why": "a changed ciphertext", "body": b64(bytes(damaged_ct))},
        {"why": "type byte 0", "body": b64(bytes([0]) + good[1:])},
        {"why": "type byte 1", "body": b64(bytes([1]) + good[1:])},
        {"why": "a header only", "body": b64(good[:49])},
        {"why": "a cut header", "body": b64(good[:30])},
        {"why": "nothing", "body": ""},
        {"why": "a ciphertext cut inside a block", "body": b64(good[:-5])},
        {"why": "a ciphertext one block short", "body": b64(good[:-16])},
        {"why": "padding that is not PKCS#7", "body": b64(bad_padding)},
        {"why": "another key", "body": b64(body(draw(40), draw(64), draw(16)))},
    ]
    document = {
        "itemKey": item_key.hex(),
        "files": files,
        "refusalKey": key.hex(),
        "refusals": refusals,
    }
    with open(output, "w", encoding="utf-8") as out:
        json.dump(document, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    generate(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT)
