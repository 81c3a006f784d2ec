"""What the independent vector scripts share: the vault's key derivation and its encrypted
strings, made and read with Python's hashlib/hmac and the `cryptography` package only, never
with our C++ code; member reading as the server spells members; and the small helpers of the
scripts that check files.

Importing this module needs the `cryptography` package; each script decides what its absence
means (most exit with status 77, so that the test that runs them skips).
"""

import base64
import binascii
import hashlib
import hmac
import os

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

# Where the generated data is committed.
TEST_DATA = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data"))

# ---------------------------------------------------------------------------------------------
# Encodings


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def b64url(data: bytes) -> str:
    """base64url without padding."""
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


# ---------------------------------------------------------------------------------------------
# Key derivation


def email_salt(email: str) -> str:
    # Unicode white space and line breaks trimmed at both ends, then the Unicode default
    # lower-case mapping (str.lower is locale-independent).
    return email.strip().lower()


def pbkdf2_sha256(secret: bytes, salt: bytes, iterations: int) -> bytes:
    return hashlib.pbkdf2_hmac("sha256", secret, salt, iterations, 32)


def master_key(password: str, salt: str, iterations: int) -> bytes:
    """The master key of a password under a salt (the normalised e-mail, see email_salt)."""
    return pbkdf2_sha256(password.encode("utf-8"), salt.encode("utf-8"), iterations)


def server_auth_hash(key: bytes, password: str) -> str:
    return b64(pbkdf2_sha256(key, password.encode("utf-8"), 1))


def hkdf_expand(prk: bytes, info: bytes) -> bytes:
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=info).derive(prk)


def stretch(key: bytes) -> bytes:
    """The 64-byte stretched key: HKDF-Expand "enc" then "mac"."""
    return hkdf_expand(key, b"enc") + hkdf_expand(key, b"mac")


# ---------------------------------------------------------------------------------------------
# Encrypted strings: "2." IV "|" ciphertext "|" MAC under a 64-byte key (encryption half, then
# MAC half), or "0." IV "|" ciphertext without a MAC.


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


def enc_string(plaintext: bytes, key: bytes, iv: bytes, with_mac: bool = True) -> str:
    """An encrypted string of `plaintext` under the 64-byte `key` with the given IV."""
    ct = aes_cbc(True, plaintext, key[:32], iv)
    if not with_mac:
        return "0." + b64(iv) + "|" + b64(ct)
    mac = hmac.new(key[32:], iv + ct, hashlib.sha256).digest()
    return "2." + b64(iv) + "|" + b64(ct) + "|" + b64(mac)


class DecryptionError(ValueError):
    pass


def open_enc_string(text: str, key: bytes) -> bytes:
    """The plaintext of an authenticated (type 2) string under the 64-byte `key`: the MAC is
    checked first, in constant time, then AES-256-CBC. Text that is no such string raises
    DecryptionError (what is not text at all raises the error of its kind)."""
    type_text, dot, rest = text.partition(".")
    if not dot:
        raise DecryptionError("missing type prefix")
    if type_text != "2":
        raise DecryptionError(f"unsupported type {type_text}")
    pieces = rest.split("|")
    if len(pieces) != 3:
        raise DecryptionError(f"expected 3 parts, got {len(pieces)}")
    try:
        iv, ct, mac = (base64.b64decode(piece, validate=True) for piece in pieces)
    except (binascii.Error, ValueError) as error:
        raise DecryptionError(f"invalid base64: {error}") from None
    if len(iv) != 16:
        raise DecryptionError(f"IV is {len(iv)} bytes, not 16")
    if len(mac) != 32:
        raise DecryptionError(f"MAC is {len(mac)} bytes, not 32")
    expected = hmac.new(key[32:], iv + ct, hashlib.sha256).digest()
    if not hmac.compare_digest(expected, mac):
        raise DecryptionError("MAC mismatch")
    try:
        return aes_cbc(False, ct, key[:32], iv)
    except Exception as error:
        raise DecryptionError(f"AES failed: {error}") from None


# ---------------------------------------------------------------------------------------------
# Server records


def member(record, key):
    """The member under its camelCase name, else its capitalised name; JSON null is absent,
    and so is any member of what is not an object."""
    if not isinstance(record, dict):
        return None
    for candidate in (key, key[:1].upper() + key[1:]):
        value = record.get(candidate)
        if value is not None:
            return value
    return None


# ---------------------------------------------------------------------------------------------
# Checking files


class CheckFailed(Exception):
    pass


def require(condition, message):
    if not condition:
        raise CheckFailed(message)


def strict_b64(text, what):
    """Standard base64 with padding and nothing else in it."""
    try:
        return base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError) as error:
        raise CheckFailed(f"{what} is not strict base64: {error}") from None


def opened(text, key: bytes, what) -> bytes:
    """open_enc_string for a check: a string that does not open fails the check, named."""
    try:
        return open_enc_string(text, key)
    except DecryptionError as error:
        raise CheckFailed(f"{what}: {error}") from None
