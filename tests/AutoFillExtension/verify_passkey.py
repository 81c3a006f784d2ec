#!/usr/bin/env python3
"""Checks a passkey registration and a later assertion independently of our C++ code.

Input: a JSON file with base64url members "attestationObject", "credentialID", "relyingParty",
"authenticatorData", "clientDataHash", "signature" and the boolean "userVerified". It decodes
the attestation object with cbor2, takes the P-256 public key from its COSE key, and verifies
the assertion's signature over authenticatorData || clientDataHash with the cryptography
package. Prints "ok" and exits 0 when everything holds; otherwise names the first fault.
"""
import base64
import hashlib
import json
import struct
import sys

import cbor2
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def fail(message):
    print(message)
    sys.exit(1)


def main(path):
    data = json.load(open(path))
    rp_hash = hashlib.sha256(data["relyingParty"].encode()).digest()

    attestation = cbor2.loads(b64url(data["attestationObject"]))
    if attestation.get("fmt") != "none" or attestation.get("attStmt") != {}:
        fail("not a none attestation")
    auth = attestation["authData"]
    if auth[:32] != rp_hash:
        fail("the attestation's relying-party hash is wrong")
    flags = auth[32]
    if not flags & 0x40:
        fail("no attested credential data")
    (length,) = struct.unpack(">H", auth[53:55])
    credential_id = auth[55:55 + length]
    if credential_id != b64url(data["credentialID"]):
        fail("the attested credential ID differs from the credential's")
    cose = cbor2.loads(auth[55 + length:])
    if cose.get(1) != 2 or cose.get(3) != -7 or cose.get(-1) != 1:
        fail("not an ES256 P-256 COSE key: %r" % cose)
    x, y = cose[-2], cose[-3]
    public_key = ec.EllipticCurvePublicNumbers(int.from_bytes(x, "big"), int.from_bytes(y, "big"),
                                               ec.SECP256R1()).public_key()

    authenticator_data = b64url(data["authenticatorData"])
    if authenticator_data[:32] != rp_hash:
        fail("the assertion's relying-party hash is wrong")
    if bool(authenticator_data[32] & 0x04) != data["userVerified"]:
        fail("the user-verified flag is wrong")
    if not authenticator_data[32] & 0x01:
        fail("the user-present flag is missing")
    try:
        public_key.verify(b64url(data["signature"]), authenticator_data + b64url(data["clientDataHash"]),
                          ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        fail("the assertion's signature does not verify against the attested key")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
