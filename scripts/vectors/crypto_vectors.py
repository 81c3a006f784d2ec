#!/usr/bin/python3
"""Independent reference vectors for the vault's key derivation and encrypted strings.

Made with Python's hashlib/hmac and the `cryptography` package, not with our C++ code,
so that the C++ tests compare against a second implementation.

  crypto_vectors.py generate [OUTPUT]   write the vectors (default: tests/data/crypto-vectors.json)
  crypto_vectors.py verify INPUT        check encrypted strings made by the C++ code:
                                        INPUT is a JSON list of {"key", "encString", "plaintext"}
                                        (key and plaintext in hex); exit 0 when every one
                                        authenticates and decrypts to its plaintext

Exit status 77 means the `cryptography` package is missing (the test then skips).
"""

import base64
import hashlib
import hmac
import json
import os
import sys

try:
    from cryptography.hazmat.primitives import hashes, padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand
except ImportError:  # pragma: no cover
    print("the python3 'cryptography' package is not installed", file=sys.stderr)
    sys.exit(77)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEFAULT_OUTPUT = os.path.join(ROOT, "tests", "data", "crypto-vectors.json")


def email_salt(email: str) -> str:
    # Trim Unicode white space and line breaks at both ends, then the Unicode default
    # lower-case mapping (str.lower is locale-independent).
    return email.strip().lower()


def master_key(password: str, salt: str, iterations: int) -> bytes:
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt.encode("utf-8"), iterations, 32)


def server_auth_hash(key: bytes, password: str) -> str:
    return base64.b64encode(hashlib.pbkdf2_hmac("sha256", key, password.encode("utf-8"), 1, 32)).decode("ascii")


def hkdf_expand(prk: bytes, info: bytes) -> bytes:
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=info).derive(prk)


def aes_cbc(encrypt: bool, data: bytes, key: bytes, iv: bytes) -> bytes:
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    if encrypt:
        padder = padding.PKCS7(128).padder()
        padded = padder.update(data) + padder.finalize()
        op = cipher.encryptor()
        return op.update(padded) + op.finalize()
    op = cipher.decryptor()
    padded = op.update(data) + op.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def enc_string(plaintext: bytes, key: bytes, with_mac: bool = True) -> str:
    enc_key, mac_key = key[:32], key[32:]
    iv = os.urandom(16)
    ct = aes_cbc(True, plaintext, enc_key, iv)
    b64 = lambda b: base64.b64encode(b).decode("ascii")
    if not with_mac:
        return "0." + b64(iv) + "|" + b64(ct)
    mac = hmac.new(mac_key, iv + ct, hashlib.sha256).digest()
    return "2." + b64(iv) + "|" + b64(ct) + "|" + b64(mac)


def decrypt_enc_string(text: str, key: bytes) -> bytes:
    enc_key, mac_key = key[:32], key[32:]
    type_text, rest = text.split(".", 1)
    pieces = rest.split("|")
    if type_text != "2" or len(pieces) != 3:
        raise ValueError("not a type-2 string with three pieces")
    iv, ct, mac = (base64.b64decode(p, validate=True) for p in pieces)
    if len(iv) != 16 or len(mac) != 32:
        raise ValueError("unexpected IV or MAC length")
    expected = hmac.new(mac_key, iv + ct, hashlib.sha256).digest()
    if not hmac.compare_digest(expected, mac):
        raise ValueError("MAC does not verify")
    return aes_cbc(False, ct, enc_key, iv)


MASTER_KEY_CASES = [
    # password, e-mail as typed, iterations
    ("correct horse battery staple", "  Alice.Example@Example.COM \n", 600000),
    ("p@ssw0rd ", "\tBob@Example.org\r\n", 5000),
    ("p@ssw0rd", "bob@example.org", 5000),
    ("p\u00e4ssw\u00f6rd \U0001F511", "\u00c4NNE@BEISPIEL.DE", 1),
    ("", "x@y.z", 100),
    ("  leading and trailing  ", "\u2003CAROL@EXAMPLE.NET\u00a0", 2),
]

ENC_STRING_PLAINTEXTS = [
    b"",
    b"hunter2",
    b"exactly sixteen!",
    "N\u00f6tes with \u00fcmlauts and an emoji \U0001F600, spanning several AES blocks.".encode("utf-8"),
    bytes(range(64)),
]


def generate(output: str) -> None:
    key = bytes((i * 7 + 3) % 256 for i in range(64))
    master_keys = []
    for password, email, iterations in MASTER_KEY_CASES:
        salt = email_salt(email)
        mk = master_key(password, salt, iterations)
        master_keys.append({
            "password": password,
            "email": email,
            "salt": salt,
            "iterations": iterations,
            "masterKey": mk.hex(),
            "serverAuthHash": server_auth_hash(mk, password),
            "stretchedEncKey": hkdf_expand(mk, b"enc").hex(),
            "stretchedMacKey": hkdf_expand(mk, b"mac").hex(),
        })
    enc_strings = []
    for plaintext in ENC_STRING_PLAINTEXTS:
        text = enc_string(plaintext, key)
        assert decrypt_enc_string(text, key) == plaintext
        enc_strings.append({"encString": text, "plaintext": plaintext.hex()})
    # A user key wrapped with a stretched master key, as the protected user key is.
    stretched = bytes.fromhex(master_keys[0]["stretchedEncKey"]) + bytes.fromhex(master_keys[0]["stretchedMacKey"])
    enc_strings.append({"encString": enc_string(key, stretched), "plaintext": key.hex(), "key": stretched.hex()})
    type0 = [{"encString": enc_string(p, key, with_mac=False), "plaintext": p.hex()} for p in ENC_STRING_PLAINTEXTS[:3]]
    document = {
        "comment": "Generated by scripts/vectors/crypto_vectors.py with hashlib and the cryptography package.",
        "masterKeys": master_keys,
        "symmetricKey": key.hex(),
        "encStrings": enc_strings,
        "type0EncStrings": type0,
    }
    with open(output, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2, ensure_ascii=True)
        f.write("\n")


def verify(path: str) -> int:
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    if not entries:
        print("no entries to verify", file=sys.stderr)
        return 1
    failures = 0
    for index, entry in enumerate(entries):
        try:
            plaintext = decrypt_enc_string(entry["encString"], bytes.fromhex(entry["key"]))
            if plaintext != bytes.fromhex(entry["plaintext"]):
                raise ValueError("plaintext differs")
        except Exception as error:  # report and keep checking the rest
            print(f"entry {index}: {error}", file=sys.stderr)
            failures += 1
    return 1 if failures else 0


def main(argv: list) -> int:
    if len(argv) >= 2 and argv[1] == "generate":
        generate(argv[2] if len(argv) > 2 else DEFAULT_OUTPUT)
        return 0
    if len(argv) == 3 and argv[1] == "verify":
        return verify(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
