#!/usr/bin/python3
"""Writes the fixed P-256 (and other) private keys the passkey tests load.

Keys are derived from fixed scalars so that a re-run writes the same files.
Each key file holds the DER bytes as base64url without padding, the form a
stored passkey's "keyValue" uses. Public coordinates are written as hex.
Run: /usr/bin/python3 scripts/vectors/passkey_keys.py tests/data/passkey
"""
import hashlib
import os
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519

from vaultcrypto import b64url


def scalar(label: str, counter: int) -> int:
    return int.from_bytes(hashlib.sha256(f"{label}/{counter}".encode()).digest(), "big")


def p256_key_where(label, accept):
    counter = 0
    while True:
        key = ec.derive_private_key(scalar(label, counter), ec.SECP256R1())
        numbers = key.public_key().public_numbers()
        if accept(numbers.x, numbers.y):
            return key
        counter += 1


def pkcs8(key) -> bytes:
    return key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def coordinates(key) -> str:
    n = key.public_key().public_numbers()
    return (n.x.to_bytes(32, "big") + n.y.to_bytes(32, "big")).hex()


def main(folder: str) -> None:
    os.makedirs(folder, exist_ok=True)

    def write(name: str, text: str) -> None:
        with open(os.path.join(folder, name), "w") as f:
            f.write(text + "\n")

    plain = p256_key_where("corvanta passkey test key", lambda x, y: True)
    # Coordinates with a leading zero byte show that the COSE key keeps 32 bytes.
    short_x = p256_key_where("corvanta passkey short x", lambda x, y: x < 1 << 248)
    short_y = p256_key_where("corvanta passkey short y", lambda x, y: y < 1 << 248)
    other = p256_key_where("corvanta passkey other key", lambda x, y: True)

    for name, key in (("p256", plain), ("p256-short-x", short_x), ("p256-short-y", short_y)):
        write(f"{name}.pkcs8.b64u", b64url(pkcs8(key)))
        write(f"{name}.public.hex", coordinates(key))

    # The SEC1 ECPrivateKey form with the named curve.
    write("p256.sec1.b64u", b64url(plain.private_bytes(
        serialization.Encoding.DER, serialization.PrivateFormat.TraditionalOpenSSL,
        serialization.NoEncryption())))

    # A PKCS#8 key whose embedded public key belongs to another private key.
    der = pkcs8(plain)
    other_point = other.public_key().public_bytes(serialization.Encoding.X962,
                                                  serialization.PublicFormat.UncompressedPoint)
    assert der.endswith(plain.public_key().public_bytes(
        serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint))
    write("p256-mismatched-public.pkcs8.b64u", b64url(der[:-65] + other_point))

    # Keys of other kinds that a passkey must refuse.
    p384 = ec.derive_private_key(scalar("corvanta passkey p384", 0) % (1 << 380), ec.SECP384R1())
    write("p384.pkcs8.b64u", b64url(pkcs8(p384)))
    ed = ed25519.Ed25519PrivateKey.from_private_bytes(hashlib.sha256(b"corvanta passkey ed25519").digest())
    write("ed25519.pkcs8.b64u", b64url(pkcs8(ed)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/passkey")
